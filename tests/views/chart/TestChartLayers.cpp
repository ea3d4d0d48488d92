// SPDX-License-Identifier: MIT
// The chart's kept pictures against drawing afresh: the background from the axes, the texts
// from their stamps and the frame from its copy must give the pixels the painter gives.
#include "ChartAxes.h"
#include "DMMChart.h"
#include "TextStamps.h"

#include <QPainter>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(ChartAxes)

namespace {

using Item = ChartAxes::Item;

const QSize layerSize(300, 240);

QImage whiteLayer()
{
    QImage image(layerSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The background as the painter draws it: the time axis, then the value axis, on white.
QImage paintedInOrder(const ChartAxes &axes)
{
    QImage image = whiteLayer();
    QPainter painter(&image);
    ChartAxes::paint(painter, axes.time);
    ChartAxes::paint(painter, axes.value);
    return image;
}

// Axes laid out as the chart lays them out, with the time axis `shift` pixels to the right and
// the value axis's labels ending in `unit`.
ChartAxes axesOf(int shift, const QString &unit = QString())
{
    ChartAxes axes;
    const int left = 60;
    const int bottom = 180;
    axes.time.push_back(Item::stroke(Item::Solid, QLine(left - 1, bottom + 1, 281, bottom + 1)));
    for (int i = 0; i < 3; ++i) {
        const int x = left + shift + 80 * i;
        axes.time.push_back(Item::stroke(Item::Solid, QLine(x, bottom, x, bottom + 5)));
        axes.time.push_back(Item::stroke(Item::Dotted, QLine(x, 20, x, bottom)));
    }
    for (int i = 0; i < 3; ++i) {
        const int x = left + shift + 80 * i;
        axes.time.push_back(Item::words(Item::Text, QRect(x - 30, bottom + 7, 60, 34),
                                        Qt::AlignHCenter | Qt::AlignVCenter,
                                        QStringLiteral("24-03-0%1\n10:0%1:00").arg(i + 1)));
    }
    axes.value.push_back(Item::stroke(Item::Solid, QLine(left - 1, 19, left - 1, bottom + 1)));
    for (int m = 0; m < 5; ++m) {
        const int y = bottom - 40 * m;
        axes.value.push_back(Item::stroke(Item::Solid, QLine(left - 5, y, left, y)));
        axes.value.push_back(Item::stroke(Item::Dotted, QLine(left, y, 281, y)));
        axes.value.push_back(Item::words(Item::Text, QRect(left - 47, y - 8, 40, 17),
                                         Qt::AlignCenter, QString::number(m * 2.5, 'f', 2) + unit));
    }
    axes.value.push_back(Item::words(Item::TurnedText, QRect(QPoint(4, 130), QSize(40, 17)),
                                     Qt::AlignCenter, QStringLiteral("Value")));
    axes.value.push_back(Item::words(Item::Text, QRect(left, 2, 220, 17), Qt::AlignCenter,
                                     QStringLiteral("DCV 3.3 V")));
    return axes;
}

// Ticks so close that their labels and the title run into each other.
ChartAxes crowdedValueAxis()
{
    ChartAxes axes = axesOf(5);
    for (int m = 0; m < 12; ++m) {
        axes.value.push_back(Item::words(Item::Text, QRect(2, 170 - 9 * m, 56, 17), Qt::AlignCenter,
                                         QStringLiteral("-%1.00k").arg(100 + 20 * m)));
    }
    axes.value.push_back(Item::words(Item::TurnedText, QRect(QPoint(10, 150), QSize(40, 17)),
                                     Qt::AlignCenter, QStringLiteral("Value")));
    return axes;
}

// Time labels moved onto value labels that run into each other: the order of drawing then
// decides about some of the pixels that three texts cover.
ChartAxes labelsOnValueTexts()
{
    ChartAxes axes = crowdedValueAxis();
    for (int m = 0; m < 12; ++m) {
        axes.time.push_back(Item::words(Item::Text, QRect(4 + m % 4, 165 - 9 * m, 50, 17),
                                        Qt::AlignCenter, QStringLiteral("%1:08:5%1").arg(m % 10)));
    }
    return axes;
}

// A frame drawn by QFrame on white, as under the chart's frame.
class WhiteFrame : public QFrame
{
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter(this).fillRect(rect(), Qt::white);
        QFrame::paintEvent(event);
    }
};

// A framed chart without points and a frame of the same look.
struct Frames
{
    std::unique_ptr<DMMChart> chart = std::make_unique<DMMChart>(nullptr);
    std::unique_ptr<QFrame> frame = std::make_unique<WhiteFrame>();

    Frames(int style, int lineWidth)
    {
        for (QFrame *each : {static_cast<QFrame *>(chart.get()), frame.get()}) {
            each->setFrameStyle(style);
            each->setLineWidth(lineWidth);
            each->resize(200, 150);
        }
    }
};

// Pixels of the edges, as wide as the frame, that differ between the two pictures.
int differingEdgePixels(const QImage &a, const QImage &b, int width)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const bool edge =
                x < width || y < width || x >= a.width() - width || y >= a.height() - width;
            differing += edge && a.pixel(x, y) != b.pixel(x, y);
        }
    }
    return differing;
}

} // namespace

class TestChartLayers : public QObject
{
    Q_OBJECT

private slots:
    void stampGivesTheTextsPixels_data();
    void stampGivesTheTextsPixels();
    void stampLeavesDrawnGroundAlone();
    void backgroundAsPaintedInOrder_data();
    void backgroundAsPaintedInOrder();
    void frameAsQFrameDrawsIt_data();
    void frameAsQFrameDrawsIt();
};

void TestChartLayers::stampGivesTheTextsPixels_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("turned");
    QTest::addColumn<bool>("stamped");

    const int centred = Qt::AlignCenter;
    const int twoLines = Qt::AlignHCenter | Qt::AlignVCenter;
    QTest::newRow("label") << QRect(40, 50, 75, 17) << centred << "-100.00k" << false << true;
    QTest::newRow("two lines") << QRect(100, 100, 70, 34) << twoLines << "24-03-01\n10:00:00.000"
                               << false << true;
    QTest::newRow("a little wider than its rectangle")
        << QRect(40, 50, 60, 17) << centred << "-100.00k" << false << true;
    QTest::newRow("cut to its rectangle")
        << QRect(60, 50, 10, 17) << centred << "Date and time of the reading" << false << true;
    // Beyond the room its stamp has around the rectangle: drawn instead.
    QTest::newRow("not cut, far wider")
        << QRect(60, 50, 10, 17) << int(Qt::AlignCenter | Qt::TextDontClip)
        << "Date and time of the reading" << false << false;
    QTest::newRow("turned") << QRect(30, 150, 47, 17) << centred << "Value" << true << true;
    // The painter rounds glyph positions left of the layer another way than right of it.
    QTest::newRow("reaching left of the layer")
        << QRect(12, 50, 60, 17) << centred << "230.00" << false << false;
    QTest::newRow("reaching above the layer")
        << QRect(40, 5, 60, 17) << centred << "230.00" << false << false;
    QTest::newRow("cut by the bottom edge")
        << QRect(100, 230, 70, 34) << twoLines << "24-03-01\n10:00:00" << false << true;
    QTest::newRow("nothing to draw") << QRect(40, 50, 0, 17) << centred << "" << false << true;
}

void TestChartLayers::stampGivesTheTextsPixels()
{
    QFETCH(QRect, rect);
    QFETCH(int, flags);
    QFETCH(QString, text);
    QFETCH(bool, turned);
    QFETCH(bool, stamped);

    ChartAxes::Item item = Item::words(turned ? Item::TurnedText : Item::Text, rect, flags, text);
    const QImage expected = paintedInOrder(ChartAxes{{}, {item}});
    TextStamps stamps(Qt::white);
    // Twice: made, then taken from the stamps already made.
    for (int round = 0; round < 2; ++round) {
        QImage layer = whiteLayer();
        QCOMPARE(stamps.stamp(layer, AxesLayers::layerFont(), rect, flags, text, turned), stamped);
        QCOMPARE(layer, stamped ? expected : whiteLayer());
    }
}

void TestChartLayers::stampLeavesDrawnGroundAlone()
{
    const QRect rect(40, 50, 75, 17);
    TextStamps stamps(Qt::white);
    QImage layer = whiteLayer();
    layer.setPixel(rect.center(), qRgb(0, 0, 0));
    const QImage before = layer.copy();
    QVERIFY(!stamps.stamp(layer, AxesLayers::layerFont(), rect, Qt::AlignCenter,
                          QStringLiteral("230.00")));
    QCOMPARE(layer, before);
    // Away from that pixel the same text is stamped.
    QVERIFY(stamps.stamp(layer, AxesLayers::layerFont(), rect.translated(0, 60), Qt::AlignCenter,
                         QStringLiteral("230.00")));
    QVERIFY(layer != before);
}

void TestChartLayers::backgroundAsPaintedInOrder_data()
{
    QTest::addColumn<ChartAxes>("before");
    QTest::addColumn<ChartAxes>("axes");

    QTest::newRow("first paint") << ChartAxes() << axesOf(0);
    QTest::newRow("the same axes") << axesOf(0) << axesOf(0);
    QTest::newRow("time axis moved") << axesOf(0) << axesOf(1);
    QTest::newRow("value axis changed") << axesOf(0) << axesOf(0, QStringLiteral("m"));
    QTest::newRow("both changed") << axesOf(3) << axesOf(0, QStringLiteral("k"));
    QTest::newRow("time labels on value texts") << axesOf(0) << labelsOnValueTexts();
    QTest::newRow("and away again") << labelsOnValueTexts() << axesOf(0);
    QTest::newRow("value texts over each other") << axesOf(0) << crowdedValueAxis();
}

void TestChartLayers::backgroundAsPaintedInOrder()
{
    QFETCH(ChartAxes, before);
    QFETCH(ChartAxes, axes);

    AxesLayers layers(Qt::white);
    layers.draw(before, layerSize);
    QCOMPARE(layers.draw(axes, layerSize), paintedInOrder(axes));
    // A layer of another size is drawn anew.
    const QImage smaller = layers.draw(axes, QSize(200, 200));
    QCOMPARE(smaller.size(), QSize(200, 200));
    QCOMPARE(layers.draw(axes, layerSize), paintedInOrder(axes));
}

void TestChartLayers::frameAsQFrameDrawsIt_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("lineWidth");

    QTest::newRow("styled panel") << int(QFrame::StyledPanel | QFrame::Plain) << 1;
    QTest::newRow("box, sunken, wide") << int(QFrame::Box | QFrame::Sunken) << 3;
    QTest::newRow("no frame") << int(QFrame::NoFrame) << 1;
}

void TestChartLayers::frameAsQFrameDrawsIt()
{
    QFETCH(int, style);
    QFETCH(int, lineWidth);

    Frames frames(style, lineWidth);
    const int width = std::max(frames.frame->frameWidth(), 1);
    QCOMPARE(
        differingEdgePixels(frames.chart->grab().toImage(), frames.frame->grab().toImage(), width),
        0);
    // The kept frame follows a change of the palette.
    for (QWidget *each :
         {static_cast<QWidget *>(frames.chart.get()), static_cast<QWidget *>(frames.frame.get())}) {
        QPalette palette = each->palette();
        palette.setColor(QPalette::WindowText, Qt::darkGreen);
        palette.setColor(QPalette::Dark, Qt::darkGreen);
        palette.setColor(QPalette::Light, Qt::green);
        each->setPalette(palette);
    }
    QCOMPARE(
        differingEdgePixels(frames.chart->grab().toImage(), frames.frame->grab().toImage(), width),
        0);
}

QTEST_MAIN(TestChartLayers)
#include "TestChartLayers.moc"
