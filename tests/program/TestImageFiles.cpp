/*
 * Checks the program's own image reading and icon painting against Qt's, which supplies the
 * expected result in each comparison. The pictures come from the :/image resource, which
 * initTestCase() registers before the data functions list it, and from PNG files that Qt's writer
 * makes in memory out of generated pixels. readImageFile() and ImageFileIconEngine are run over
 * the resource, readStoredPng() over the PNG files of both sources. For the refusals, one good PNG
 * is cut short or changed in a single byte, next to files of other kinds, and the reader must
 * return a null image.
 */
#include "ImageFiles.h"

#include <QBuffer>
#include <QDirIterator>
#include <QIcon>
#include <QImageWriter>
#include <QPainter>
#include <QtTest>

// The program's own icon engine against Qt's: this test does not build the engine in as a
// plug-in, so QIcon(file) here is Qt's own.
class TestImageFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameAsQt_data();
    void sameAsQt();
    void missingFileGivesNothing();
    void storedPngAsQtReadsIt_data();
    void storedPngAsQtReadsIt();
    void storedPngRefusesOtherFiles_data();
    void storedPngRefusesOtherFiles();
};

namespace {

// A file that can't be opened gives an empty array, which storedPngAsQtReadsIt() reports as a
// failure.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// For PNG, Qt turns the quality into a compression level: 100 stores the pixels uncompressed, the
// kind readStoredPng() takes, while 50 compresses them.
QByteArray pngBytes(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(quality);
    return writer.write(image) ? bytes : QByteArray();
}

// Pixels that make the PNG writer choose every kind of row filter.
QImage mixedPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // The fixed seed gives the same pixels in every run, so a failure can be repeated.
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The unsigned arithmetic wraps modulo 2^32, which the generator relies on.
            seed = seed * 1103515245u + 12345u;
            // Takes the noise, 0 to 15, from the top byte, because the low bits of such a
            // generator repeat after short periods.
            const int noise = int(seed >> 24) & 0x0F;
            // The masks keep each channel within 0 to 255: at x = 40, 280 + noise becomes 24 +
            // noise. Every third row is opaque, the others vary in alpha.
            image.setPixel(x, y,
                           qRgba((x * 7 + noise) & 0xFF, (y * 5) & 0xFF, ((x ^ y) * 3) & 0xFF,
                                 y % 3 == 0 ? 0xFF : (x * y + noise) & 0xFF));
        }
    }
    return image;
}

// Takes the array by value, so the caller's good file stays intact for the next row.
QByteArray withByte(QByteArray bytes, int at, char value)
{
    bytes[at] = value;
    return bytes;
}

} // namespace

void TestImageFiles::initTestCase()
{
    // A resource in a static library isn't registered by itself; this call makes :/image available
    // in either case.
    Q_INIT_RESOURCE(images);
}

void TestImageFiles::sameAsQt_data()
{
    QTest::addColumn<QString>("path");
    // Without the Subdirectories flag, the iterator lists just the direct entries of the folder.
    QDirIterator it(QStringLiteral(":/image"));
    while (it.hasNext()) {
        const QString path = it.next();
        QTest::newRow(qPrintable(path)) << path;
    }
}

void TestImageFiles::sameAsQt()
{
    QFETCH(QString, path);

    const QImage expected(path);
    // Needed because two null images compare equal, so a picture neither side can read would pass.
    QVERIFY(!expected.isNull());
    QCOMPARE(readImageFile(path), expected);

    const QIcon qt(path);
    // QIcon takes ownership of the engine, and addFile() then goes to it instead of Qt's default
    // engine.
    QIcon ours(new ImageFileIconEngine);
    ours.addFile(path);
    QVERIFY(!ours.isNull());
    QCOMPARE(ours.availableSizes(), qt.availableSizes());
    for (const QIcon::Mode mode :
         {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
        // QIcon doesn't enlarge pictures, so a side beyond the picture's own size also tests that
        // actualSize() stays smaller than asked.
        for (const int side : {16, 24, 48, 200}) {
            const QSize size(side, side);
            QCOMPARE(ours.actualSize(size, mode), qt.actualSize(size, mode));
            QCOMPARE(ours.pixmap(size, mode).toImage(), qt.pixmap(size, mode).toImage());
            // Painted into a rectangle of another shape, as tool buttons and docks do.
            QImage oursPainted(side + 10, side, QImage::Format_ARGB32_Premultiplied);
            QImage qtPainted = oursPainted;
            // A new QImage has undefined pixels. Both must start out the same, or the area around
            // the icon would differ.
            oursPainted.fill(Qt::transparent);
            qtPainted.fill(Qt::transparent);
            {
                // The inner block ends the painter before the image is compared.
                QPainter p(&oursPainted);
                ours.paint(&p, oursPainted.rect(), Qt::AlignCenter, mode);
            }
            {
                QPainter p(&qtPainted);
                qt.paint(&p, qtPainted.rect(), Qt::AlignCenter, mode);
            }
            QCOMPARE(oursPainted, qtPainted);
        }
    }
}

void TestImageFiles::missingFileGivesNothing()
{
    QVERIFY(readImageFile(QStringLiteral(":/image/no-such.png")).isNull());
    QIcon ours(new ImageFileIconEngine);
    ours.addFile(QStringLiteral(":/image/no-such.png"));
    // Compared with Qt and not with a fixed value, since what counts as a null icon here is Qt's
    // decision.
    QCOMPARE(ours.isNull(), QIcon(QStringLiteral(":/image/no-such.png")).isNull());
    QVERIFY(ours.availableSizes().isEmpty());
    QVERIFY(ours.pixmap(16).isNull());
}

// The 300 x 120 picture has 120 rows of 1 filter byte and 1200 pixel bytes, 144120 in all, so it
// needs at least three stored blocks.
void TestImageFiles::storedPngAsQtReadsIt_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Every picture the build renders is of the kind the direct reader takes.
    QDirIterator it(QStringLiteral(":/image"), {QStringLiteral("*.png")});
    while (it.hasNext()) {
        const QString path = it.next();
        QTest::newRow(qPrintable(path)) << fileBytes(path);
    }
    QTest::newRow("1 x 1") << pngBytes(mixedPicture(1, 1), 100);
    QTest::newRow("every row filter") << pngBytes(mixedPicture(61, 47), 100);
    // Stored blocks hold at most 65535 bytes each.
    QTest::newRow("several blocks") << pngBytes(mixedPicture(300, 120), 100);
}

void TestImageFiles::storedPngAsQtReadsIt()
{
    QFETCH(QByteArray, bytes);
    // Tells a failure to read or write the test's own file from a failure of the reader.
    QVERIFY(!bytes.isEmpty());
    const QImage expected = QImage::fromData(bytes, "png");
    QVERIFY(!expected.isNull());
    const QImage image = readStoredPng(bytes);
    QCOMPARE(image, expected);
    // Comparing images covers size, format and pixels but not the resolution, so that is checked
    // separately.
    QCOMPARE(image.dotsPerMeterX(), expected.dotsPerMeterX());
    QCOMPARE(image.dotsPerMeterY(), expected.dotsPerMeterY());
}

void TestImageFiles::storedPngRefusesOtherFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray stored = pngBytes(mixedPicture(20, 10), 100);
    // Chunk layout: signature 8, IHDR at 8 (data at 16), then pHYs, then IDAT.
    const int idat = stored.indexOf("IDAT") + 4;
    // indexOf() gives -1 if the text is missing, which would make idat 3. From here on, idat is
    // the index of the first data byte of that chunk.
    QVERIFY(idat > 4);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a PNG") << QByteArray("GIF89a and more bytes than a header");
    QTest::newRow("compressed") << pngBytes(mixedPicture(20, 10), 50);
    QTest::newRow("indexed colours")
        << pngBytes(mixedPicture(20, 10).convertToFormat(QImage::Format_Indexed8), 100);
    QTest::newRow("no alpha") << pngBytes(
        mixedPicture(20, 10).convertToFormat(QImage::Format_RGB32), 100);
    // In the IHDR data, width and height take 8 bytes, so the bit depth is at offset 8 and the
    // interlace method at offset 12.
    QTest::newRow("16 bits") << withByte(stored, 16 + 8, 16);
    QTest::newRow("interlaced") << withByte(stored, 16 + 12, 1);
    // The 20 x 10 picture holds 10 rows of 81 bytes, 810 in all, so 200 bytes end inside the
    // pixels.
    QTest::newRow("truncated in the pixels") << stored.left(idat + 200);
    // The closing IEND chunk is 12 bytes long: length, type and checksum, with no data.
    QTest::newRow("truncated before the end") << stored.left(stored.size() - 12);
    // The length stands 8 bytes before the data, highest byte first, so 0x7f there claims about 2
    // GB.
    QTest::newRow("chunk longer than the file") << withByte(stored, idat - 8, '\x7f');
    // Two zlib header bytes and the block's type byte come first, then its length and the
    // complement of that length; this overwrites the complement's low byte.
    QTest::newRow("block length check broken") << withByte(stored, idat + 2 + 3, 0);
    // The first byte after the 5-byte block header is the first row's filter type; PNG defines 0
    // to 4.
    QTest::newRow("unknown row filter") << withByte(stored, idat + 2 + 5, 5);
}

void TestImageFiles::storedPngRefusesOtherFiles()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(readStoredPng(bytes).isNull());
}

// QPixmap needs a GUI application, so the guiless main used by the other tests would not do.
QTEST_MAIN(TestImageFiles)
#include "TestImageFiles.moc"
