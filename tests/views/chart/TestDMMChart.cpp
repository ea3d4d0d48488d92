// SPDX-License-Identifier: MIT
// Mouse events go through the window as the platform would deliver them, so moves carry the
// pressed buttons and reach the chart with its mouse tracking on.
#define QTEST_QPA_MOUSE_HANDLING
#include "DMMChart.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The pixel tests find the trace by this exact colour, and clearAndLines() checks that the chart's
// line has it.
const QColor lineColor(250, 150, 0);
const QColor indicatorColor(0, 100, 250);

// A shown chart with the main window's margins and a plot area 500 pixels wide.
std::unique_ptr<DMMChart> makeChart()
{
    // The chart has no parent, so the returned pointer alone owns it and each test destroys its
    // own.
    auto chart = std::make_unique<DMMChart>(nullptr);
    chart->setLeftMargin(88);
    chart->setBottomMargin(66);
    chart->setDecimals(2);
    chart->setYTitle(QStringLiteral("Value"));
    chart->setXTitle(QStringLiteral("Date/Time"));
    // Leaves a plot area of 500 x 394 at (88, 40): 608 less 88 on the left and 20 on the right,
    // 500 less 40 above and 66 below. The pixel numbers in the tests rest on this size.
    chart->resize(608, 500);
    chart->show();
    // Mouse events and visibility checks need a window that is really up. QVERIFY can't be used in
    // a function that returns a value, so failure is a null pointer and every caller checks it.
    if (!QTest::qWaitForWindowExposed(chart.get()))
        return nullptr;
    return chart;
}

void addValues(DMMChart &chart, const std::vector<double> &values)
{
    const qint64 start = QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
    // Read before the loop, as the count grows with every point added. A second batch thus goes on
    // in time: after 100 points it starts at 10:01:40.
    const int first = chart.line(0)->count();
    for (std::size_t i = 0; i < values.size(); ++i)
        chart.addPoint(new ChartPoint{QDateTime::fromMSecsSinceEpoch(
                                          start + (first + qint64(i)) * 1000, Qt::UTC),
                                      values[i]},
                       0);
}

// Widget position of a point relative to the plot area.
QPoint inPlot(const DMMChart &chart, int x, int y)
{
    // Nothing is clamped, so negative or too large offsets give positions in the margins, which
    // some drags use on purpose.
    return chart.plotRect().topLeft() + QPoint(x, y);
}

// A full drag with the left button. The moves between press and release are what sets it apart
// from a click, which restores the view instead of zooming.
void drag(DMMChart &chart, QPoint from, QPoint to)
{
    QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&chart, (from + to) / 2);
    QTest::mouseMove(&chart, to);
    QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, to);
}

// Pixels that are not the background in rows top..bottom of the image.
int inkedPixels(const QImage &image, int top, int bottom)
{
    // Both bounds are inclusive and cut to the image, so a band partly outside it counts only the
    // rows that exist. Shades at the edges of letters count too.
    int n = 0;
    for (int y = std::max(top, 0); y <= bottom && y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) != QColor(Qt::white).rgb();
    return n;
}

// Counts exact matches over the whole height of the image, margins included; blended shades are
// left out. The column has to lie inside the image.
int columnPixels(const QImage &image, int x, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        n += image.pixel(x, y) == colour;
    return n;
}

} // namespace

// Drives a shown chart with points and mouse events, then checks its state and the pixels of its
// picture. Each test makes a chart of its own, so nothing carries over between rows. After a
// change the tests ask for picture() before they read the scale or the visible indices; the zoom
// and indicator flags are read straight after the event. A picture turned into an image is a
// snapshot and has to be fetched again after every change.
class TestDMMChart : public QObject
{
    Q_OBJECT

private slots:
    void scaleFollowsVisiblePoints_data();
    void scaleFollowsVisiblePoints();
    void zoomByDragAndRestoreByClick();
    void zoomOnlyForDragsRightAndDown_data();
    void zoomOnlyForDragsRightAndDown();
    void pointsWhileZoomedStayHidden();
    void indicatorFollowsMouseAndTimesOut();
    void zoomShowsItsWayBack_data();
    void zoomShowsItsWayBack();
    void hoverTextStaysInTheChart_data();
    void hoverTextStaysInTheChart();
    void overloadOnlyShowsOL_data();
    void overloadOnlyShowsOL();
    void pictureMatchesEverySegment_data();
    void pictureMatchesEverySegment();
    void saveImage_data();
    void saveImage();
    void captionAboveThePlot();
    void millisecondLabelsKeepApart();
    void clearAndLines();
    void visibleSumsFollowTheZoom();
    void limitLinesAndBands();
};

void TestDMMChart::scaleFollowsVisiblePoints_data()
{
    // The limits expected are those of the values, in prefixed units where a prefix applies: 2500
    // picks k, so 120 becomes 0.12.
    QTest::addColumn<std::vector<double>>("values");
    QTest::addColumn<bool>("prefixScaling");
    QTest::addColumn<double>("yMin");
    QTest::addColumn<double>("yMax");
    QTest::addColumn<QString>("prefixText");
    QTest::addColumn<QString>("baselineAt"); // "bottom", "top" or "inside"

    QTest::newRow("all positive") << std::vector<double>{1.5, 3.0, 2.0} << false << 1.5 << 3.0
                                  << " "
                                  << "bottom";
    QTest::newRow("all negative") << std::vector<double>{-1.0, -4.0, -2.5} << false << -4.0 << -1.0
                                  << " "
                                  << "top";
    QTest::newRow("mixed") << std::vector<double>{-2.0, 5.0, 1.0} << false << -2.0 << 5.0 << " "
                           << "inside";
    QTest::newRow("single zero") << std::vector<double>{0.0} << false << -1.0 << 1.0 << " "
                                 << "inside";
    QTest::newRow("kilo with prefix")
        << std::vector<double>{120.0, 2500.0, 900.0} << true << 0.12 << 2.5 << "k"
        << "bottom";
    // An overload is no value: it widens nothing.
    QTest::newRow("overloads ignored")
        << std::vector<double>{1.5, qQNaN(), 3.0, qQNaN()} << false << 1.5 << 3.0 << " "
        << "bottom";
    // Without a single value the range falls back to -1 to 1, the same as for a lone zero.
    QTest::newRow("only overloads")
        << std::vector<double>{qQNaN(), qQNaN()} << false << -1.0 << 1.0 << " "
        << "inside";
    QTest::newRow("kilo without prefix")
        << std::vector<double>{120.0, 2500.0, 900.0} << false << 120.0 << 2500.0 << " "
        << "bottom";
}

void TestDMMChart::scaleFollowsVisiblePoints()
{
    QFETCH(std::vector<double>, values);
    QFETCH(bool, prefixScaling);
    QFETCH(QString, baselineAt);

    auto chart = makeChart();
    QVERIFY(chart);
    chart->setPrefixScaling(prefixScaling);
    addValues(*chart, values);
    // Asked for so that the scale and the indices below belong to the points just added.
    chart->picture();

    const ChartScale &s = chart->scale();
    QTEST(s.yMin, "yMin");
    QTEST(s.yMax, "yMax");
    QTEST(s.prefixText, "prefixText");
    const QRect plot = chart->plotRect();
    // Guards the layout the other tests count their pixels in; a changed margin fails here first.
    QCOMPARE(plot, QRect(88, 40, 500, 394));
    if (baselineAt == "bottom") {
        QCOMPARE(s.baseline, plot.bottom());
        QCOMPARE(s.negativeTickCount, 0);
        QVERIFY(s.positiveTickCount > 0);
    } else if (baselineAt == "top") {
        QCOMPARE(s.baseline, plot.top());
        QCOMPARE(s.positiveTickCount, 0);
        QVERIFY(s.negativeTickCount > 0);
    } else {
        // Any text other than bottom and top ends up here, so a misspelt row would be checked as
        // inside.
        QVERIFY(s.baseline > plot.top() && s.baseline < plot.bottom());
        QVERIFY(s.positiveTickCount > 0 && s.negativeTickCount > 0);
    }
    // The width is shared by all points, overloads included: three values get 500 / 3 pixels each.
    QCOMPARE(s.xPixelsPerPoint, 500.0 / values.size());
    QCOMPARE(chart->lastIndex(), int(values.size()) - 1);
}

void TestDMMChart::zoomByDragAndRestoreByClick()
{
    auto chart = makeChart();
    QVERIFY(chart);
    addValues(*chart, std::vector<double>(100, 1.0));
    chart->picture();
    // The premise of the drag below: at 5 pixels a point, pixel 50 is point 10 and pixel 150 is
    // point 30, the first one left out.
    QCOMPARE(chart->scale().xPixelsPerPoint, 5.0);

    // Points 10 .. 29 have their pixels in 50 .. 149.
    drag(*chart, inPlot(*chart, 50, 20), inPlot(*chart, 150, 300));
    QVERIFY(chart->isZoomed());
    QVERIFY(!chart->isSelecting());
    chart->picture();
    QCOMPARE(chart->firstIndex(), 10);
    QCOMPARE(chart->lastIndex(), 29);
    // Twenty points now share the 500 pixels.
    QCOMPARE(chart->scale().xPixelsPerPoint, 25.0);

    // Zooming again works on the zoomed indices: pixels 100 .. 199 are points 4 .. 7 there.
    drag(*chart, inPlot(*chart, 100, 10), inPlot(*chart, 200, 100));
    chart->picture();
    // The index inside the zoomed view is added to its first point: 10 + 4 = 14 and 10 + 7 = 17.
    QCOMPARE(chart->firstIndex(), 14);
    QCOMPARE(chart->lastIndex(), 17);

    // A click without any move restores the full view, even right after a drag.
    QTest::mouseClick(chart.get(), Qt::LeftButton, Qt::NoModifier, inPlot(*chart, 20, 20));
    QVERIFY(!chart->isZoomed());
    chart->picture();
    QCOMPARE(chart->firstIndex(), 0);
    QCOMPARE(chart->lastIndex(), 99);
}

void TestDMMChart::zoomOnlyForDragsRightAndDown_data()
{
    // Positions are relative to the plot area. Only a drag that goes both right and down may zoom;
    // each of the other directions has a row.
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("zoomed");

    QTest::newRow("right and down") << QPoint(50, 20) << QPoint(150, 300) << true;
    QTest::newRow("left and up") << QPoint(150, 300) << QPoint(50, 20) << false;
    QTest::newRow("right and up") << QPoint(50, 300) << QPoint(150, 20) << false;
    QTest::newRow("left and down") << QPoint(150, 20) << QPoint(50, 300) << false;
    QTest::newRow("only down") << QPoint(50, 20) << QPoint(50, 300) << false;
    // Clamped to the plot area: from the left margin to beyond the right edge.
    QTest::newRow("clamped corners") << QPoint(-60, -30) << QPoint(515, 420) << true;
    // Between two pixels no point is enclosed.
    QTest::newRow("too narrow") << QPoint(51, 20) << QPoint(54, 300) << false;
}

void TestDMMChart::zoomOnlyForDragsRightAndDown()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(bool, zoomed);

    auto chart = makeChart();
    QVERIFY(chart);
    addValues(*chart, std::vector<double>(100, 1.0));
    chart->picture();
    // Zooms and restores once before the row's own drag, so the drag also shows that a restored
    // chart can be zoomed again and keeps nothing of the earlier selection.
    drag(*chart, inPlot(*chart, 50, 20), inPlot(*chart, 150, 300));
    QVERIFY(chart->isZoomed());
    // Restore first; every row then starts from the full view.
    QTest::mouseClick(chart.get(), Qt::LeftButton, Qt::NoModifier, inPlot(*chart, 20, 20));
    QVERIFY(!chart->isZoomed());
    chart->picture();

    drag(*chart, inPlot(*chart, from.x(), from.y()), inPlot(*chart, to.x(), to.y()));
    QCOMPARE(chart->isZoomed(), zoomed);
    chart->picture();
    if (!zoomed) {
        QCOMPARE(chart->firstIndex(), 0);
        QCOMPARE(chart->lastIndex(), 99);
    } else {
        // The zooming rows enclose different ranges, so only a view of more than one point is
        // asked for; zoomByDragAndRestoreByClick() checks exact indices.
        QVERIFY(chart->lastIndex() > chart->firstIndex());
    }
}

void TestDMMChart::pointsWhileZoomedStayHidden()
{
    auto chart = makeChart();
    QVERIFY(chart);
    addValues(*chart, std::vector<double>(100, 1.0));
    chart->picture();
    drag(*chart, inPlot(*chart, 50, 20), inPlot(*chart, 150, 300));
    chart->picture();

    // The new values are a thousand times larger, so a single one slipping into the zoomed view
    // would show in yMax.
    addValues(*chart, std::vector<double>(50, 1000.0));
    chart->setPrefixScaling(false); // as the record flow does after every point
    chart->picture();
    QCOMPARE(chart->firstIndex(), 10);
    QCOMPARE(chart->lastIndex(), 29);
    QCOMPARE(chart->scale().yMax, 1.0);

    QTest::mouseClick(chart.get(), Qt::LeftButton, Qt::NoModifier, inPlot(*chart, 20, 20));
    chart->picture();
    // The click brings in the points that came while zoomed: 100 + 50 of them, the last at index
    // 149.
    QCOMPARE(chart->lastIndex(), 149);
    QCOMPARE(chart->scale().yMax, 1000.0);
}

void TestDMMChart::indicatorFollowsMouseAndTimesOut()
{
    auto chart = makeChart();
    QVERIFY(chart);
    // The default is checked first; the test then shortens it so that it needn't wait six seconds
    // for the indicator to go.
    QCOMPARE(chart->indicatorTimeout(), 6000);
    chart->setIndicatorTimeout(100);
    addValues(*chart, std::vector<double>(10, 2.0));
    chart->picture();
    QCOMPARE(chart->nearestPoint(0), 0);
    const int plotX = chart->plotRect().left();

    // Pixels of the ten points are 0, 50, 100, ...; 103 is nearest to point 2.
    QTest::mouseMove(chart.get(), inPlot(*chart, 103, 200));
    QVERIFY(chart->isIndicatorVisible());
    QCOMPARE(chart->indicatorIndex(), 2);
    QVERIFY(chart->isIndicatorTimerActive());
    QImage image = chart->picture().toImage();
    // The line has to span the full height of the plot area. More is allowed, because the count
    // covers the whole image and the label above may add pixels in this column.
    QVERIFY(columnPixels(image, plotX + 100, indicatorColor.rgb()) >= chart->plotRect().height());
    // The label sits above the plot area.
    int labelPixels = 0;
    for (int y = 0; y < chart->plotRect().top(); ++y)
        for (int x = plotX; x < image.width(); ++x)
            labelPixels += image.pixel(x, y) == indicatorColor.rgb();
    // The columns from the plot's left edge on, above its top, hold the label's text, so a handful
    // of stray pixels isn't enough.
    QVERIFY(labelPixels > 20);

    // Moving on over the same point keeps it.
    QTest::mouseMove(chart.get(), inPlot(*chart, 106, 150));
    QVERIFY(chart->isIndicatorVisible());
    QCOMPARE(chart->indicatorIndex(), 2);

    // Keeps the event loop running until the timer has fired; the two seconds only limit how long
    // a failure takes.
    QTRY_VERIFY_WITH_TIMEOUT(!chart->isIndicatorVisible(), 2000);
    image = chart->picture().toImage();
    QCOMPARE(columnPixels(image, plotX + 100, indicatorColor.rgb()), 0);

    // Another point brings it back; a press hides it at once.
    QTest::mouseMove(chart.get(), inPlot(*chart, 149, 150));
    QVERIFY(chart->isIndicatorVisible());
    QCOMPARE(chart->indicatorIndex(), 3);
    QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, inPlot(*chart, 149, 150));
    QVERIFY(!chart->isIndicatorVisible());
    QCOMPARE(chart->indicatorIndex(), -1);
    image = chart->picture().toImage();
    QCOMPARE(columnPixels(image, plotX + 150, indicatorColor.rgb()), 0);
    // Completes the press, so that no button stays down for the events of the next test.
    QTest::mouseRelease(chart.get(), Qt::LeftButton, Qt::NoModifier, inPlot(*chart, 149, 150));
}

void TestDMMChart::zoomShowsItsWayBack_data()
{
    QTest::addColumn<bool>("button"); // false: a double-click on the plot

    QTest::newRow("reset button") << true;
    QTest::newRow("double-click") << false;
}

void TestDMMChart::zoomShowsItsWayBack()
{
    QFETCH(bool, button);

    auto chart = makeChart();
    QVERIFY(chart);
    addValues(*chart, std::vector<double>(100, 1.0));
    QToolButton *reset = chart->zoomResetButton();
    QVERIFY(reset);
    // The button must stay hidden while there is nothing to reset.
    QVERIFY(!reset->isVisible());

    drag(*chart, inPlot(*chart, 50, 20), inPlot(*chart, 150, 300));
    QVERIFY(chart->isZoomed());
    QVERIFY(reset->isVisible());
    // Over the plot, whole, and its tip tells of the click as well.
    QVERIFY(chart->plotRect().contains(reset->geometry()));
    QVERIFY2(reset->toolTip().contains(QLatin1String("double-click")),
             qPrintable(reset->toolTip()));

    // Both ways must end in the same state. The double-click begins with an ordinary press and
    // release, which restore the view by themselves; the second press must not start anything new.
    if (button)
        QTest::mouseClick(reset, Qt::LeftButton);
    else
        QTest::mouseDClick(chart.get(), Qt::LeftButton, Qt::NoModifier, inPlot(*chart, 20, 20));
    QVERIFY(!chart->isZoomed());
    QVERIFY(!reset->isVisible());
    chart->picture();
    QCOMPARE(chart->firstIndex(), 0);
    QCOMPARE(chart->lastIndex(), 99);

    // Clearing ends a zoom, and the button goes with it.
    drag(*chart, inPlot(*chart, 50, 20), inPlot(*chart, 150, 300));
    QVERIFY(reset->isVisible());
    // Called while zoomed, since only then can the button be left behind.
    chart->clear();
    QVERIFY(!reset->isVisible());
}

void TestDMMChart::hoverTextStaysInTheChart_data()
{
    // 10000 stands for the right edge whatever the width is; the test cuts it to the plot's width.
    QTest::addColumn<int>("x"); // relative to the plot area

    QTest::newRow("left edge") << 0;
    QTest::newRow("middle") << 70;
    QTest::newRow("right edge") << 10000;
}

void TestDMMChart::hoverTextStaysInTheChart()
{
    QFETCH(int, x);

    auto chart = makeChart();
    QVERIFY(chart);
    // The text is wider than the plot area beside the line.
    chart->resize(300, 300);
    // The new size may arrive later, and the plot area and the mouse positions depend on it.
    QTRY_COMPARE(chart->width(), 300);
    const QString text = QStringLiteral("2026-03-14 09:26:00: DCV 1.234 V");
    // A fixed text replaces the usual label, so its width doesn't hang on the times or values of
    // the points.
    chart->line(0)->setLabelFormatter([text](int, const ChartPoint &) { return text; });
    addValues(*chart, std::vector<double>(20, 1.0));
    chart->picture();
    QTest::mouseMove(chart.get(), inPlot(*chart, std::min(x, chart->plotRect().width()), 100));
    QVERIFY(chart->isIndicatorVisible());

    const QFontMetrics fm = chart->fontMetrics();
    const int width = fm.horizontalAdvance(text);
    // The premise of the test: the plot is 300 - 88 - 20 = 192 pixels wide, so a text that only
    // kept to the plot would be cut, while the chart has room for all of it.
    QVERIFY(width > chart->plotRect().width() && width < chart->width());
    // All of the text, as drawn alone.
    QImage alone(width + 20, fm.height(), QImage::Format_RGB32);
    alone.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels of its image are read.
        QPainter painter(&alone);
        painter.setFont(chart->font());
        painter.setPen(indicatorColor);
        painter.drawText(QRect(10, 0, width, fm.height()), Qt::AlignCenter, text);
    }
    // Leaves out the last row, as the band measured in the chart does, so both counts cover
    // fm.height() - 1 rows.
    const int whole = inkedPixels(alone, 0, fm.height() - 2);
    // The band above the plot area where the text stands, short of the y axis' top pixel.
    const int top = chart->plotRect().top();
    const int shown = inkedPixels(chart->picture().toImage(), top - fm.height(), top - 2);
    // Text cut at an edge falls below the lower limit, and other ink in the band goes above the
    // upper one. The 5 percent allow for small differences at the edges of the letters.
    QVERIFY2(shown >= whole * 95 / 100 && shown <= whole * 105 / 100,
             qPrintable(QStringLiteral("%1 of %2 pixels").arg(shown).arg(whole)));
}

void TestDMMChart::overloadOnlyShowsOL_data()
{
    // The text may appear only if there are points and all of them are overloads; one real value,
    // even zero, or no point at all keeps it away.
    QTest::addColumn<std::vector<double>>("values");
    QTest::addColumn<bool>("shown");

    const double ol = qQNaN();
    QTest::newRow("overloads only") << std::vector<double>{ol, ol, ol} << true;
    QTest::newRow("one overload") << std::vector<double>{ol} << true;
    QTest::newRow("a value among them") << std::vector<double>{ol, 0.0, ol} << false;
    QTest::newRow("empty") << std::vector<double>{} << false;
}

void TestDMMChart::overloadOnlyShowsOL()
{
    QFETCH(std::vector<double>, values);
    QFETCH(bool, shown);

    auto chart = makeChart();
    QVERIFY(chart);
    addValues(*chart, values);
    const QImage image = chart->picture().toImage();
    // Drawn in the line's colour in the middle of the plot area; a reading between two gaps
    // is a single pixel.
    const QRect plot = chart->plotRect();
    int coloured = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x)
            coloured += image.pixel(x, y) == lineColor.rgb();
    // The two limits lie far apart on purpose: letters colour well over 100 pixels, while a lone
    // reading colours one.
    QVERIFY2(shown ? coloured > 100 : coloured < 10, qPrintable(QString::number(coloured)));
}

void TestDMMChart::pictureMatchesEverySegment_data()
{
    // 200000 points put 400 into each of the 500 columns, where a chart that draws less than every
    // segment must still give the same pixels; 300 points have more than a pixel each.
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("prefixScaling");
    QTest::addColumn<int>("overloadEvery"); // 0: none; else about one point in this many

    QTest::newRow("300 points") << 300 << false << 0;
    QTest::newRow("200000 points") << 200000 << false << 0;
    QTest::newRow("200000 points, prefix") << 200000 << true << 0;
    // Overloads alone, in runs and next to each other, some leaving a single reading between.
    QTest::newRow("300 points, overloads") << 300 << false << 6;
    QTest::newRow("200000 points, overloads") << 200000 << false << 40;
    QTest::newRow("200000 points, few overloads") << 200000 << true << 5000;
}

// Compares the chart's trace with a plain reference that draws every segment by itself. The series
// is a random walk with rare spikes and, in some rows, overloads.
void TestDMMChart::pictureMatchesEverySegment()
{
    QFETCH(int, count);
    QFETCH(bool, prefixScaling);
    QFETCH(int, overloadEvery);

    auto chart = makeChart();
    QVERIFY(chart);
    chart->setPrefixScaling(prefixScaling);
    // The fixed seed gives the same series on every run, so a differing pixel can be found again.
    QRandomGenerator random(17);
    std::vector<double> values(static_cast<std::size_t>(count));
    double walk = 0.0;
    int overloadsLeft = 0;
    for (double &v : values) {
        walk += random.bounded(2.0) - 1.0;
        // About one point in 300 jumps by 3000, which gives single tall spikes that a summary of a
        // column could lose.
        v = 40.0 * walk + (random.bounded(300) == 0 ? 3000.0 : 0.0);
        // The test for zero comes first, so bounded() is never called with it. A run is 1 to 3
        // overloads long, and the next may start right after it.
        if (overloadEvery > 0 && overloadsLeft == 0 && random.bounded(overloadEvery) == 0)
            overloadsLeft = 1 + int(random.bounded(3));
        if (overloadsLeft > 0) {
            --overloadsLeft;
            // The walk went on before the value was replaced, so the readings after a gap don't
            // start from its beginning.
            v = qQNaN();
        }
    }
    addValues(*chart, values);
    // The same format as the reference, so that equal colours compare as equal numbers.
    const QImage picture = chart->picture().toImage().convertToFormat(QImage::Format_RGB32);

    // Every point joined to the next, at the positions the chart's scales give; no line to or
    // from an overload, and a reading with an overload on both sides is a dot.
    const ChartScale &s = chart->scale();
    // yPixelsPerUnit counts prefixed units, so the raw values need the factor before they are
    // turned into pixels.
    const double factor = prefixScaling ? s.prefixFactor : 1.0;
    QImage expected(picture.size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        painter.setPen(lineColor);
        // False at both ends of the series as well, so the first point gets no line to it and a
        // point all alone becomes a dot.
        const auto isValue = [&](int k) {
            return k >= 0 && k < count && !std::isnan(values[std::size_t(k)]);
        };
        QPoint previous;
        for (int k = 0; k < count; ++k) {
            if (!isValue(k))
                continue;
            // The conversion cuts off the fraction and doesn't round: with 300 points, point 2 is
            // at 88 + 3.33 and lands in column 91. Rounding here would shift the reference by a
            // pixel in places.
            const QPoint p(int(k * s.xPixelsPerPoint + chart->plotRect().x()),
                           int(s.baseline - s.yPixelsPerUnit * values[std::size_t(k)] * factor));
            // The previous point is a value only if the last pass stored it, so no line can bridge
            // a gap. A reading followed by another needs no dot, as the next line covers it.
            if (isValue(k - 1))
                painter.drawLine(previous, p);
            else if (!isValue(k + 1))
                painter.drawPoint(p);
            previous = p;
        }
    }
    int linePixels = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // Only the trace's colour counts; axes, grid and labels are missing from the reference
            // and are ignored.
            const bool drawn = picture.pixel(x, y) == lineColor.rgb();
            const bool wanted = expected.pixel(x, y) == lineColor.rgb();
            if (drawn != wanted)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) differs").arg(x).arg(y)));
            linePixels += drawn;
        }
    }
    // Two pictures without any trace would agree too; this rules that out.
    QVERIFY(linePixels > 300);
}

void TestDMMChart::saveImage_data()
{
    // The suffix alone decides the format, so a name without a known one must fail.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("saved");

    QTest::newRow("jpeg") << "chart.jpg" << true;
    QTest::newRow("png") << "chart.png" << true;
    QTest::newRow("no suffix") << "chart" << false;
    QTest::newRow("unknown suffix") << "chart.nothing" << false;
}

void TestDMMChart::saveImage()
{
    QFETCH(QString, name);
    QFETCH(bool, saved);

    // Removed with its contents when the test ends, so each row starts with an empty directory.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto chart = makeChart();
    QVERIFY(chart);
    addValues(*chart, {1.0, 4.0, 2.0});
    // Saved right after the points arrive, before any paint event ran.
    const QString path = dir.filePath(name);
    QCOMPARE(chart->saveImage(path), saved);
    // A save that fails must not leave a file behind either.
    QCOMPARE(QFile::exists(path), saved);
    if (saved) {
        const QImage image(path);
        // The file shows the whole chart with its margins, not only the plot area.
        QCOMPARE(image.size(), chart->size());
        // Saving has to bring the visible range up to date by itself, since nothing here asked for
        // a picture before.
        QCOMPARE(chart->lastIndex(), 2);
    }
}

void TestDMMChart::captionAboveThePlot()
{
    auto chart = makeChart();
    QVERIFY(chart);
    addValues(*chart, {1.0, 4.0, 2.0});
    // Nothing is drawn above the plot area but the caption (the y labels are left of it).
    const auto inked = [&chart] {
        const QImage image = chart->picture().toImage();
        int n = 0;
        for (int y = 0; y < chart->plotRect().top() - 2; ++y)
            for (int x = chart->plotRect().left(); x < image.width(); ++x)
                n += image.pixel(x, y) != QColor(Qt::white).rgb();
        return n;
    };
    QCOMPARE(inked(), 0);
    chart->setCaption(QStringLiteral("DCV (V)"));
    QCOMPARE(chart->caption(), QStringLiteral("DCV (V)"));
    QVERIFY(inked() > 20);
    // An empty caption must leave no trace of the one before.
    chart->setCaption(QString());
    QCOMPARE(inked(), 0);
}

void TestDMMChart::millisecondLabelsKeepApart()
{
    auto chart = makeChart();
    QVERIFY(chart);
    // Two pixels a point: a tick every 40 points, 80 pixels apart, is narrower than a label.
    addValues(*chart, std::vector<double>(250, 1.0));
    chart->picture();
    const double usual = chart->scale().xPixelsPerTick;
    QCOMPARE(usual, 80.0);

    chart->setMilliseconds(true);
    chart->picture();
    const int labelWidth = chart->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000"));
    // Measured with the chart's own font, as the width of a label differs between platforms.
    QVERIFY2(chart->scale().xPixelsPerTick > labelWidth,
             qPrintable(QString::number(chart->scale().xPixelsPerTick)));
    chart->setMilliseconds(false);
    chart->picture();
    // The wider distance must not stick once milliseconds are off again.
    QCOMPARE(chart->scale().xPixelsPerTick, usual);
}

void TestDMMChart::clearAndLines()
{
    auto chart = makeChart();
    QVERIFY(chart);
    QVERIFY(!chart->hasData());
    QCOMPARE(chart->lineCount(), 1);
    QCOMPARE(chart->line(0)->color(), lineColor);

    // Neither a line index out of range nor a null point may count as data.
    chart->addPoint(new ChartPoint{QDateTime::currentDateTime(), 1.0}, 1); // no such line
    chart->addPoint(nullptr, 0);
    QVERIFY(!chart->hasData());

    addValues(*chart, std::vector<double>(100, 1.0));
    QVERIFY(chart->hasData());
    chart->picture();
    // Zoomed first, so that clear() has a zoom to end.
    drag(*chart, inPlot(*chart, 50, 20), inPlot(*chart, 150, 300));
    QVERIFY(chart->isZoomed());

    chart->clear();
    QVERIFY(!chart->hasData());
    QVERIFY(!chart->isZoomed());
    chart->picture();
    // Without points the indices are -1 and there are no ticks, so code that uses an index must
    // check it first.
    QCOMPARE(chart->lastIndex(), -1);
    QCOMPARE(chart->scale().xTickCount, 0);
    QCOMPARE(chart->nearestPoint(10), -1);
    // Hovering an empty chart shows nothing.
    QTest::mouseMove(chart.get(), inPlot(*chart, 100, 100));
    QVERIFY(!chart->isIndicatorVisible());
}

void TestDMMChart::visibleSumsFollowTheZoom()
{
    auto chart = makeChart();
    QVERIFY(chart);
    std::vector<double> values;
    // Every ninth point is a gap, starting with 4; the others run from -5 to 17 without order, so
    // the minimum isn't at an end of the range by design of the series.
    for (int i = 0; i < 100; ++i)
        values.push_back(i % 9 == 4 ? qQNaN() : double((i * 37) % 23) - 5.0);
    addValues(*chart, values);
    // Created after the points are added, so it counts only what the pictures and the drag bring
    // about.
    QSignalSpy told(chart.get(), &DMMChart::visibleRangeChanged);
    chart->picture();
    QCOMPARE(told.count(), 1);
    // Points include the gaps, which are counted separately.
    QCOMPARE(chart->visibleSums().points, 100);

    drag(*chart, inPlot(*chart, 50, 20), inPlot(*chart, 150, 300));
    chart->picture();
    QCOMPARE(told.count(), 2);
    QCOMPARE(told.last().at(0).toInt(), chart->firstIndex());
    QCOMPARE(told.last().at(1).toInt(), chart->lastIndex());
    const int first = chart->firstIndex();
    const int last = chart->lastIndex();
    // Makes sure that the zoom cut off both ends, or the sums could be those of the whole line.
    // The drag takes 10 to 29.
    QVERIFY(first > 0 && last < 99);

    int gaps = 0;
    int minAt = -1;
    double sum = 0.0;
    // The same figures by a plain loop: of the 20 points in 10 to 29, 13 and 22 are gaps, and the
    // lowest value, -5, is at 23.
    for (int i = first; i <= last; ++i) {
        const double v = values[std::size_t(i)];
        if (std::isnan(v)) {
            ++gaps;
            continue;
        }
        sum += v;
        // Strictly less, so the first of several equal minimums would be the one reported. The
        // index counts from the start of the line, not of the zoom.
        if (minAt < 0 || v < values[std::size_t(minAt)])
            minAt = i;
    }
    const ChartLine::RangeSums sums = chart->visibleSums();
    QCOMPARE(sums.points, last - first + 1);
    QCOMPARE(sums.gaps, gaps);
    QCOMPARE(sums.minIndex, minAt);
    const double n = double(sums.points - sums.gaps);
    // The chart's sum is taken relative to a shift, so the means are compared and not the sums:
    // with a shift of 10, the values 11 and 12 give 3, and 10 + 3 / 2 = 11.5.
    QCOMPARE(sums.shift + sums.sum / n, sum / n);

    // A repaint of the same range tells nothing new; points while zoomed change nothing.
    addValues(*chart, {1000.0});
    chart->update();
    chart->picture();
    QCOMPARE(told.count(), 2);
    QCOMPARE(chart->visibleSums().points, last - first + 1);
}

void TestDMMChart::limitLinesAndBands()
{
    auto chart = makeChart();
    QVERIFY(chart);
    std::vector<double> values;
    for (int i = 0; i < 100; ++i)
        values.push_back(i >= 40 && i < 60 ? 9.0 : 2.0);
    addValues(*chart, values);
    // The second argument is the high limit; not-a-number is passed for the other one. 5.0 lies
    // between the two levels of the trace, so its row is crossed only by the steps.
    chart->setLimitLines(qQNaN(), 5.0);
    chart->beginBand(40);
    chart->endBand(60);
    QImage image = chart->picture().toImage().convertToFormat(QImage::Format_RGB32);
    const ChartScale &s = chart->scale();
    const QRect plot = chart->plotRect();
    // Cut to a whole pixel as the trace's points are: with 394 / 9 pixels a unit, 433 - 218.9
    // gives row 214.
    const int limitY = int(s.baseline - s.yPixelsPerUnit * 5.0);
    // A range of reds instead of one exact colour. The trace's orange has a green part of 150 and
    // so isn't counted where it crosses the row.
    const auto reddish = [](QRgb c) { return qRed(c) > 150 && qGreen(c) < 120 && qBlue(c) < 120; };
    int onLine = 0;
    for (int x = plot.left(); x <= plot.right(); ++x)
        onLine += reddish(image.pixel(x, limitY));
    // Dashed: about half of the row.
    QVERIFY2(onLine > plot.width() / 3, qPrintable(QString::number(onLine)));
    // The band shades the points 40 .. 60 only.
    const int y = plot.top() + 5;
    const int inside = plot.left() + int(50 * s.xPixelsPerPoint);
    const int outside = plot.left() + int(20 * s.xPixelsPerPoint);
    const QRgb shaded = image.pixel(inside, y);
    // Tinted but not plain white: the green part is lowered and red stays above it.
    QVERIFY(qRed(shaded) > qGreen(shaded) && qGreen(shaded) < 255);
    QCOMPARE(image.pixel(outside, y), QColor(Qt::white).rgb());

    // Clearing takes the bands and keeps the lines.
    chart->clear();
    QVERIFY(chart->bands().empty());
    QCOMPARE(chart->highLimitLine(), 5.0);
}

// Creates the application object that widgets, fonts and mouse events need, unlike a test of plain
// numbers.
QTEST_MAIN(TestDMMChart)
#include "TestDMMChart.moc"
