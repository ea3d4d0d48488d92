// SPDX-License-Identifier: MIT
// The window on a screen of twice the pixel density, started as the program starts: every
// icon is drawn from a picture made for that density, not stretched from the 1x one.
#include "Startup.h"
#include "Widget.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QtTest>

#include <memory>

class TestHighDpiIcons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pictures_data();
    void pictures();
    void windowIcons();

private:
    std::unique_ptr<Widget> m_window;
};

namespace {

QString doubleDensityName(const QString &path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

QImage argb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

void TestHighDpiIcons::initTestCase()
{
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    m_window = std::make_unique<Widget>(); // brings the image resources
}

void TestHighDpiIcons::pictures_data()
{
    QTest::addColumn<QString>("path");
    QDirIterator it(QStringLiteral(":/image"));
    int pictures = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(QLatin1String("@2x"))) {
            QTest::newRow(qPrintable(path)) << path;
            ++pictures;
        }
    }
    QVERIFY(pictures > 0);
}

void TestHighDpiIcons::pictures()
{
    QFETCH(QString, path);
    const QImage single(path);
    const QImage twice(doubleDensityName(path));
    QVERIFY(!single.isNull());
    QVERIFY2(!twice.isNull(), qPrintable(doubleDensityName(path)));
    QCOMPARE(twice.size(), single.size() * 2);
    QVERIFY(twice != single.scaled(twice.size()));

    // At its own size on this screen the icon is the @2x picture as it stands.
    const QPixmap pixmap = QIcon(path).pixmap(single.size());
    QCOMPARE(pixmap.devicePixelRatio(), 2.0);
    QCOMPARE(argb(pixmap.toImage()), argb(twice));
}

void TestHighDpiIcons::windowIcons()
{
    int withIcon = 0;
    for (const QAction *action : m_window->findChildren<QAction *>()) {
        if (action->icon().isNull())
            continue;
        ++withIcon;
        const QPixmap pixmap = action->icon().pixmap(QSize(16, 16));
        QVERIFY2(pixmap.devicePixelRatio() == 2.0, qPrintable(action->objectName()));
        QCOMPARE(pixmap.size(), QSize(32, 32));
        QVERIFY2(action->icon().availableSizes().contains(QSize(64, 64)),
                 qPrintable(action->objectName()));
    }
    QVERIFY(withIcon > 20);

    // The LCD's battery sign, a plain pixmap of 16 x 16.
    const QPixmap battery =
        m_window->findChild<QLabel *>(QStringLiteral("lcdFlagTop1"))->pixmap(Qt::ReturnByValue);
    QCOMPARE(battery.devicePixelRatio(), 2.0);
    QCOMPARE(argb(battery.toImage()), argb(QImage(QStringLiteral(":/image/xudianchi@2x.png"))));

    const QPixmap windowIcon = m_window->windowIcon().pixmap(QSize(64, 64));
    QCOMPARE(windowIcon.devicePixelRatio(), 2.0);
    QCOMPARE(argb(windowIcon.toImage()), argb(QImage(QStringLiteral(":/image/velmor@2x.ico"))));
}

int main(int argc, char *argv[])
{
    qputenv("QT_SCALE_FACTOR", "2");
    setApplicationAttributes();
    QApplication application(argc, argv);
    TestHighDpiIcons test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "TestHighDpiIcons.moc"
