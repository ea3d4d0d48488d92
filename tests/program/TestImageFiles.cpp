#include "ImageFiles.h"

#include <QDirIterator>
#include <QIcon>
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
};

void TestImageFiles::initTestCase()
{
    Q_INIT_RESOURCE(images);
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
    QIcon ours(new ImageFileIconEngine);
    ours.addFile(path);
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
    QIcon ours(new ImageFileIconEngine);
    ours.addFile(QStringLiteral(":/image/no-such.png"));
    QVERIFY(ours.availableSizes().isEmpty());
    QVERIFY(ours.pixmap(16).isNull());
}

QTEST_MAIN(TestImageFiles)
#include "TestImageFiles.moc"
