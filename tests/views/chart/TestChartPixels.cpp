// SPDX-License-Identifier: MIT
// Each line is written by ChartPixels and drawn by QPainter with the chart's kind of pen into an
// image of its own; the two must agree on every pixel.
#include "ChartPixels.h"

#include <QPainter>
#include <QtTest>

#include <algorithm>

Q_DECLARE_METATYPE(QVector<QLine>)
Q_DECLARE_METATYPE(Qt::PenStyle)

namespace {

const QColor lineColor(250, 150, 0);

// The line moved into an image with a margin of white around it.
struct Canvas
{
    QLine line;
    QImage image;
};

Canvas canvasFor(const QLine &line)
{
    constexpr int margin = 4;
    const QPoint shift(margin - std::min(line.x1(), line.x2()),
                       margin - std::min(line.y1(), line.y2()));
    const QLine moved = line.translated(shift);
    QImage image(std::abs(line.dx()) + 2 * margin + 1, std::abs(line.dy()) + 2 * margin + 1,
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    return {moved, image};
}

QImage painted(const QLine &line, Qt::PenStyle style)
{
    Canvas canvas = canvasFor(line);
    QPainter painter(&canvas.image);
    QPen pen(lineColor);
    pen.setStyle(style);
    painter.setPen(pen);
    painter.drawLine(canvas.line);
    painter.end();
    return canvas.image;
}

QImage written(const QLine &line, Qt::PenStyle style)
{
    Canvas canvas = canvasFor(line);
    ChartPixels pixels(canvas.image, lineColor);
    if (style == Qt::SolidLine)
        pixels.line(canvas.line);
    else
        pixels.dashedLine(canvas.line, style);
    return canvas.image;
}

// Where the two pictures of a line differ, or an empty text.
QString difference(const QLine &line, Qt::PenStyle style)
{
    const QImage expected = painted(line, style);
    const QImage actual = written(line, style);
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            if (expected.pixel(x, y) != actual.pixel(x, y)) {
                return QStringLiteral("line (%1, %2)-(%3, %4): pixel (%5, %6) is %7, drawn %8")
                    .arg(line.x1())
                    .arg(line.y1())
                    .arg(line.x2())
                    .arg(line.y2())
                    .arg(x)
                    .arg(y)
                    .arg(actual.pixel(x, y), 8, 16)
                    .arg(expected.pixel(x, y), 8, 16);
            }
        }
    }
    return QString();
}

// Lines from the origin to every end in the ranges, and back.
QVector<QLine> sweep(int fromDx, int toDx, int fromDy, int toDy)
{
    QVector<QLine> lines;
    for (int dx = fromDx; dx <= toDx; ++dx) {
        for (int dy = fromDy; dy <= toDy; ++dy) {
            lines << QLine(0, 0, dx, dy) << QLine(dx, dy, 0, 0);
        }
    }
    return lines;
}

} // namespace

class TestChartPixels : public QObject
{
    Q_OBJECT

private slots:
    void linesAsThePainterDrawsThem_data();
    void linesAsThePainterDrawsThem();
    void dashesAsThePainterDrawsThem_data();
    void dashesAsThePainterDrawsThem();
    void copiedLayerHasPixelsOfItsOwn();
};

void TestChartPixels::linesAsThePainterDrawsThem_data()
{
    QTest::addColumn<QVector<QLine>>("lines");

    QTest::newRow("single point") << QVector<QLine>{QLine(3, 3, 3, 3)};
    QTest::newRow("pixel column, both ways")
        << QVector<QLine>{QLine(0, 0, 0, 393), QLine(0, 393, 0, 0)};
    QTest::newRow("row, both ways") << QVector<QLine>{QLine(0, 0, 491, 0), QLine(491, 0, 0, 0)};
    QTest::newRow("diagonals") << QVector<QLine>{QLine(0, 0, 50, 50), QLine(50, 0, 0, 50),
                                                 QLine(0, 50, 50, 0)};
    // A dense trace: the next column's first point, far up or down.
    QTest::newRow("to the next column") << sweep(1, 1, -400, 400);
    // A sparse one: points a few columns apart.
    QTest::newRow("a few columns on") << sweep(2, 6, -150, 150);
    QTest::newRow("flat") << sweep(20, 300, -3, 3);
    QTest::newRow("long and steep")
        << QVector<QLine>{QLine(0, 0, 3, 650), QLine(7, 0, 0, 699), QLine(0, 699, 5, 1)};
}

void TestChartPixels::linesAsThePainterDrawsThem()
{
    QFETCH(QVector<QLine>, lines);
    for (const QLine &line : qAsConst(lines)) {
        const QString differs = difference(line, Qt::SolidLine);
        if (!differs.isEmpty())
            QFAIL(qPrintable(differs));
    }
}

void TestChartPixels::dashesAsThePainterDrawsThem_data()
{
    QTest::addColumn<Qt::PenStyle>("style");
    QTest::addColumn<QVector<QLine>>("lines");

    // Every length the grid and the limit lines take, in both directions along both axes.
    QVector<QLine> lengths;
    for (int length = 0; length <= 520; ++length) {
        lengths << QLine(0, 0, length, 0) << QLine(length, 0, 0, 0) << QLine(0, 0, 0, length)
                << QLine(0, length, 0, 0);
    }
    QTest::newRow("dots") << Qt::DotLine << lengths;
    QTest::newRow("dashes") << Qt::DashLine << lengths;
}

void TestChartPixels::dashesAsThePainterDrawsThem()
{
    QFETCH(Qt::PenStyle, style);
    QFETCH(QVector<QLine>, lines);
    for (const QLine &line : qAsConst(lines)) {
        const QString differs = difference(line, style);
        if (!differs.isEmpty())
            QFAIL(qPrintable(differs));
    }
}

void TestChartPixels::copiedLayerHasPixelsOfItsOwn()
{
    QImage below(40, 30, QImage::Format_RGB32);
    below.fill(Qt::white);
    ChartPixels(below, Qt::black).line(QLine(2, 2, 30, 20));
    const QImage belowBefore = below.copy();

    // Shared at first, as a layer that drew nothing of its own is.
    QImage layer = below;
    ChartPixels::copyLayer(layer, below);
    QVERIFY(layer.constBits() != below.constBits());
    QCOMPARE(layer, below);

    // Drawn on and copied again: its own pixels, taken over once more.
    ChartPixels(layer, lineColor).column(5, 0, 29);
    const uchar *own = layer.constBits();
    ChartPixels::copyLayer(layer, below);
    QCOMPARE(layer.constBits(), own);
    QCOMPARE(layer, below);
    QCOMPARE(below, belowBefore);

    // Another size: a new image.
    QImage other(10, 10, QImage::Format_RGB32);
    other.fill(Qt::red);
    ChartPixels::copyLayer(layer, other);
    QCOMPARE(layer, other);
}

QTEST_MAIN(TestChartPixels)
#include "TestChartPixels.moc"
