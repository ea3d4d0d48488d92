#include "ImageFiles.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QIcon>
#include <QImageWriter>
#include <QPainter>
#include <QResource>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

// The program's own icon engine against Qt's: this test does not build the engine in as a
// plug-in, so QIcon(file) here is Qt's own.
class TestImageFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missedResourceReadOnceRegistered();
    void sameAsQt_data();
    void sameAsQt();
    void missingFileGivesNothing();
    void diskFileReadWhenAdded();
    void storedPngAsQtReadsIt_data();
    void storedPngAsQtReadsIt();
    void storedPngRefusesOtherFiles_data();
    void storedPngRefusesOtherFiles();
};

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int(seed >> 24) & 0x0F;
            image.setPixel(x, y,
                           qRgba((x * 7 + noise) & 0xFF, (y * 5) & 0xFF, ((x ^ y) * 3) & 0xFF,
                                 y % 3 == 0 ? 0xFF : (x * y + noise) & 0xFF));
        }
    }
    return image;
}

// An icon of the program's engine. The file goes to the engine before the icon wraps it:
// QIcon::addFile would find the empty engine null, drop it and make one of Qt's own.
QIcon ourIcon(const QString &path)
{
    auto *engine = new ImageFileIconEngine;
    engine->addFile(path, QSize(), QIcon::Normal, QIcon::Off);
    return QIcon(engine);
}

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= uchar(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type, 4) + data;
    return bigEndian(quint32(data.size())) + typed + bigEndian(crc32(typed));
}

// How a PNG file of an image can be laid out, written here byte by byte.
struct StoredLayout
{
    QVector<int> rowFilters = {0}; // row y takes rowFilters[y % size]
    int blockBytes = 65535;        // the most a stored block holds
    int idatChunks = 1;            // the zlib stream cut into this many IDAT chunks
    quint32 declaredHeight = 0;    // in the header, when not the image's
    bool lastBlockCompressed = false;
    bool wrongDataCheck = false;
};

// An 8-bit RGBA PNG of `image` whose zlib stream holds stored blocks only.
QByteArray storedPng(const QImage &image, const StoredLayout &layout = {})
{
    const int stride = image.width() * 4;
    QByteArray rows;
    QByteArray previous(stride, '\0');
    for (int y = 0; y < image.height(); ++y) {
        QByteArray raw(stride, '\0');
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            raw[4 * x] = char(qRed(pixel));
            raw[4 * x + 1] = char(qGreen(pixel));
            raw[4 * x + 2] = char(qBlue(pixel));
            raw[4 * x + 3] = char(qAlpha(pixel));
        }
        const int filter = layout.rowFilters[y % layout.rowFilters.size()];
        rows.append(char(filter));
        for (int i = 0; i < stride; ++i) {
            const int left = i >= 4 ? uchar(raw[i - 4]) : 0;
            const int up = uchar(previous[i]);
            const int upLeft = i >= 4 ? uchar(previous[i - 4]) : 0;
            int predicted = 0;
            if (filter == 1)
                predicted = left;
            else if (filter == 2)
                predicted = up;
            else if (filter == 3)
                predicted = (left + up) / 2;
            else if (filter == 4) {
                const int p = left + up - upLeft;
                const int pa = qAbs(p - left), pb = qAbs(p - up), pc = qAbs(p - upLeft);
                predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
            }
            rows.append(char(uchar(raw[i]) - predicted));
        }
        previous = raw;
    }

    QByteArray zlib("\x78\x01", 2);
    for (int at = 0; at < rows.size(); at += layout.blockBytes) {
        const int length = qMin(layout.blockBytes, rows.size() - at);
        const bool last = at + length >= rows.size();
        if (last && layout.lastBlockCompressed) {
            // A final block of fixed codes, as a compressing writer would end the stream.
            zlib.append(char(0x03));
            zlib.append(char(0x00));
            break;
        }
        zlib.append(char(last ? 1 : 0));
        zlib.append(char(length & 0xFF));
        zlib.append(char(length >> 8));
        zlib.append(char(~length & 0xFF));
        zlib.append(char((~length >> 8) & 0xFF));
        zlib.append(rows.mid(at, length));
    }
    quint32 a = 1, b = 0;
    for (const char c : rows) {
        a = (a + uchar(c)) % 65521;
        b = (b + a) % 65521;
    }
    zlib.append(bigEndian((b << 16 | a) ^ (layout.wrongDataCheck ? 1u : 0u)));

    QByteArray header = bigEndian(quint32(image.width()));
    header += bigEndian(layout.declaredHeight ? layout.declaredHeight : quint32(image.height()));
    header += QByteArray("\x08\x06\x00\x00\x00", 5);
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
    const int piece = (zlib.size() + layout.idatChunks - 1) / layout.idatChunks;
    for (int at = 0; at < zlib.size(); at += piece)
        png += pngChunk("IDAT", zlib.mid(at, piece));
    return png + pngChunk("IEND", {});
}

QByteArray withByte(QByteArray bytes, int at, char value)
{
    bytes[at] = value;
    return bytes;
}

} // namespace

void TestImageFiles::initTestCase()
{
    Q_INIT_RESOURCE(images);
}

void TestImageFiles::missedResourceReadOnceRegistered()
{
    // Before any other test reads the picture, so that nothing of it is kept yet.
    const QString path = QStringLiteral(":/image/about.png");
    Q_CLEANUP_RESOURCE(images);
    QVERIFY(readImageFile(path).isNull());
    Q_INIT_RESOURCE(images);
    QCOMPARE(readImageFile(path), QImage(path));
    QVERIFY(!readImageFile(path).isNull());
}

void TestImageFiles::sameAsQt_data()
{
    QTest::addColumn<QString>("path");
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
    QVERIFY(!expected.isNull());
    QCOMPARE(readImageFile(path), expected);

    const QIcon qt(path);
    const QIcon ours = ourIcon(path);
    QVERIFY(!ours.isNull());
    QCOMPARE(ours.availableSizes(), qt.availableSizes());
    for (const QIcon::Mode mode :
         {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
        for (const int side : {16, 24, 48, 200}) {
            const QSize size(side, side);
            QCOMPARE(ours.actualSize(size, mode), qt.actualSize(size, mode));
            QCOMPARE(ours.pixmap(size, mode).toImage(), qt.pixmap(size, mode).toImage());
            // Painted into a rectangle of another shape, as tool buttons and docks do.
            QImage oursPainted(side + 10, side, QImage::Format_ARGB32_Premultiplied);
            QImage qtPainted = oursPainted;
            oursPainted.fill(Qt::transparent);
            qtPainted.fill(Qt::transparent);
            {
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
    const QIcon ours = ourIcon(QStringLiteral(":/image/no-such.png"));
    QVERIFY(ours.isNull());
    QVERIFY(ours.availableSizes().isEmpty());
    QVERIFY(ours.pixmap(16).isNull());
}

void TestImageFiles::diskFileReadWhenAdded()
{
    // Only resources wait for the icon's first use: a file on disk is read as Qt reads it,
    // before the working folder changes or the file goes.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(mixedPicture(16, 16).save(dir.filePath(QStringLiteral("disk.png"))));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QIcon ours = ourIcon(QStringLiteral("disk.png"));
    const QIcon qt(QStringLiteral("disk.png"));
    QVERIFY(QDir::setCurrent(previous));
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("disk.png"))));
    QVERIFY(!ours.isNull());
    QCOMPARE(ours.availableSizes(), qt.availableSizes());
    QCOMPARE(ours.pixmap(16).toImage(), qt.pixmap(16).toImage());
}

void TestImageFiles::storedPngAsQtReadsIt_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Every picture the build renders is of the kind the direct reader takes.
    QDirIterator it(QStringLiteral(":/image"), {QStringLiteral("*.png")});
    while (it.hasNext()) {
        const QString path = it.next();
        QTest::newRow(qPrintable(path)) << fileBytes(path);
    }
    // As Qt's writer stores them, choosing its own row filters.
    QTest::newRow("1 x 1, Qt's writer") << pngBytes(mixedPicture(1, 1), 100);
    QTest::newRow("300 x 120, Qt's writer") << pngBytes(mixedPicture(300, 120), 100);
    const QImage picture = mixedPicture(37, 23);
    for (int filter = 0; filter <= 4; ++filter) {
        StoredLayout layout;
        layout.rowFilters = {filter};
        QTest::newRow(qPrintable(QStringLiteral("row filter %1").arg(filter)))
            << storedPng(picture, layout);
    }
    StoredLayout mixed;
    mixed.rowFilters = {4, 0, 3, 1, 2};
    QTest::newRow("every filter in turn") << storedPng(picture, mixed);
    StoredLayout pieces;
    pieces.rowFilters = {2, 4};
    pieces.blockBytes = 1000;
    pieces.idatChunks = 3;
    QTest::newRow("blocks and chunks cut anywhere") << storedPng(picture, pieces);
}

void TestImageFiles::storedPngAsQtReadsIt()
{
    QFETCH(QByteArray, bytes);
    const QString resource = QString::fromLatin1(QTest::currentDataTag());
    // The program's pictures must reach the reader as they lie in the program's memory.
    if (resource.startsWith(QLatin1Char(':')))
        QCOMPARE(QResource(resource).compressionAlgorithm(), QResource::NoCompression);
    QVERIFY(!bytes.isEmpty());
    const QImage expected = QImage::fromData(bytes, "png");
    QVERIFY(!expected.isNull());
    const QImage image = readStoredPng(bytes);
    QCOMPARE(image, expected);
    QCOMPARE(image.dotsPerMeterX(), expected.dotsPerMeterX());
    QCOMPARE(image.dotsPerMeterY(), expected.dotsPerMeterY());
}

void TestImageFiles::storedPngRefusesOtherFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray stored = pngBytes(mixedPicture(20, 10), 100);
    // Chunk layout: signature 8, IHDR at 8 (data at 16), then pHYs, then IDAT.
    const int idat = stored.indexOf("IDAT") + 4;
    QVERIFY(idat > 4);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a PNG") << QByteArray("GIF89a and more bytes than a header");
    QTest::newRow("compressed") << pngBytes(mixedPicture(20, 10), 50);
    QTest::newRow("indexed colours")
        << pngBytes(mixedPicture(20, 10).convertToFormat(QImage::Format_Indexed8), 100);
    QTest::newRow("no alpha") << pngBytes(
        mixedPicture(20, 10).convertToFormat(QImage::Format_RGB32), 100);
    QTest::newRow("16 bits") << withByte(stored, 16 + 8, 16);
    QTest::newRow("interlaced") << withByte(stored, 16 + 12, 1);
    QTest::newRow("truncated in the pixels") << stored.left(idat + 200);
    QTest::newRow("truncated before the end") << stored.left(stored.size() - 12);
    QTest::newRow("chunk longer than the file") << withByte(stored, idat - 8, '\x7f');
    QTest::newRow("block length check broken") << withByte(stored, idat + 2 + 3, 0);
    QTest::newRow("unknown row filter") << withByte(stored, idat + 2 + 5, 5);
    const QImage picture = mixedPicture(20, 10);
    StoredLayout taller;
    taller.declaredHeight = 11;
    QTest::newRow("header taller than the pixels") << storedPng(picture, taller);
    StoredLayout huge;
    huge.declaredHeight = 0xFFFFFFFFu;
    QTest::newRow("header of four billion rows") << storedPng(picture, huge);
    StoredLayout compressedEnd;
    compressedEnd.blockBytes = 300;
    compressedEnd.lastBlockCompressed = true;
    QTest::newRow("a later block compressed") << storedPng(picture, compressedEnd);
    StoredLayout badCheck;
    badCheck.wrongDataCheck = true;
    QTest::newRow("data check wrong") << storedPng(picture, badCheck);
}

void TestImageFiles::storedPngRefusesOtherFiles()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(readStoredPng(bytes).isNull());
}

QTEST_MAIN(TestImageFiles)
#include "TestImageFiles.moc"
