// SPDX-License-Identifier: MIT
#include "ChartLine.h"
#include "ChartScale.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <vector>

namespace {

// Tests ChartLine against fixed numbers and against slow, plain references built here from the
// same points. The index and polyline tests share one order of calls: fill() appends the points,
// updateVisibleRange() picks the part shown, a scale is derived from that part, and then the line
// is asked for its answer. The references are a walk over pixel positions, a polyline with one
// vertex per point, a newly filled line, and sums added up point by point. The random values come
// from seeded generators, so a failing row fails again with the same data.
const QRect plot(88, 40, 500, 400);

// The pixel list the indicator and the zoom work on, built point by point.
std::vector<int> pixelList(int count, double xPixelsPerPoint)
{
    std::vector<int> xs;
    // Adding 0.5 before the cut rounds to the nearest pixel. With 2000 points on 500 pixels, point
    // 997 lies at 249.25 and gets pixel 249, while point 998 at 249.5 gets 250.
    for (int k = 0; k < count; ++k)
        xs.push_back(int(k * xPixelsPerPoint + 0.5));
    return xs;
}

// Nearest point by walking that list.
int walkNearest(const std::vector<int> &xs, int x, int plotWidth)
{
    if (xs.empty())
        return -1;
    if (x < 0)
        return 0;
    if (x > plotWidth)
        return int(xs.size()) - 1;
    // The positions rise with the index, so the first exact hit is the earliest point on that
    // pixel. Otherwise the first position beyond x ends the walk, and x lies between it and the
    // one before.
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (xs[i] == x)
            return int(i);
        if (xs[i] > x) {
            if (i == 0)
                return 0;
            // `<=` gives a tie to the earlier point: with pixels 100 and 150, x = 125 is 25 from
            // both and takes the point at 100.
            return (x - xs[i - 1] <= xs[i] - x) ? int(i) - 1 : int(i);
        }
    }
    return int(xs.size()) - 1;
}

// Appends one point a second and leaves what the line already holds, so a line to be used again
// needs clear() first.
void fill(ChartLine &line, const std::vector<double> &values)
{
    // Built from epoch milliseconds: QDateTime::addSecs consults the time zone every call.
    const qint64 start = QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
    for (std::size_t i = 0; i < values.size(); ++i)
        line.append(ChartPoint{QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 1000, Qt::UTC),
                               values[i]});
}

// The seed depends on the count and the length of the name: equal arguments repeat the same
// values, but a longer run isn't a continuation of a shorter one. A name not listed below gives
// the constant 3.3.
std::vector<double> pattern(const QString &name, int count)
{
    QRandomGenerator random(quint32(count) * 31u + quint32(name.size()));
    std::vector<double> values(static_cast<std::size_t>(count));
    double walk = 0.0;
    for (int i = 0; i < count; ++i) {
        double &v = values[std::size_t(i)];
        if (name == "random walk") {
            walk += random.bounded(2.0) - 1.0;
            v = walk;
        } else if (name == "noise") {
            v = random.bounded(200.0) - 100.0;
        } else if (name == "spikes") {
            // About one point in a thousand jumps to 5000 or -5000 from a flat 0.25, so a
            // reduction that drops single points would lose a visible stroke.
            v = random.bounded(1000) == 0 ? 5000.0 * (random.bounded(2) ? 1 : -1) : 0.25;
        } else if (name == "sine") {
            v = 230.0 * std::sin(i * 0.001) + random.bounded(3.0);
        } else if (name == "steps") {
            // Integer division holds each level for 97 points: points 0 to 96 are 0, point 97 is
            // 1, and point 485 is back at 0.
            v = double((i / 97) % 5);
        } else {
            v = 3.3;
        }
    }
    return values;
}

// Draws each segment by itself. Fewer than two vertices leave the picture white, so one point and
// no points look the same here.
QImage render(const QPolygon &polyline)
{
    QImage image(plot.right() + 30, plot.bottom() + 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(250, 150, 0));
    for (int i = 1; i < polyline.size(); ++i)
        painter.drawLine(polyline[i - 1], polyline[i]);
    return image;
}

} // namespace

// Qt Test calls a slot once for each row its `_data` partner adds, so the column names and types
// there must match the QFETCH lines of the test.
class TestChartLine : public QObject
{
    Q_OBJECT

private slots:
    void nearestIndex_data();
    void nearestIndex();
    void nearestIndexMatchesWalk();
    void reducedPolylineCoversSamePixels_data();
    void reducedPolylineCoversSamePixels();
    void growingLineDrawsAsANewOne_data();
    void growingLineDrawsAsANewOne();
    void labelBuiltOnDemand();
    void rangeSumsMatchBruteForce_data();
    void rangeSumsMatchBruteForce();
};

void TestChartLine::nearestIndex_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("expected");

    // 10 points on 500 pixels: pixels 0, 50, 100, ..., 450.
    QTest::newRow("no points") << 0 << 10 << -1;
    QTest::newRow("left of the plot") << 10 << -7 << 0;
    QTest::newRow("exact pixel") << 10 << 100 << 2;
    QTest::newRow("closer to the left") << 10 << 124 << 2;
    QTest::newRow("tie takes the earlier") << 10 << 125 << 2;
    QTest::newRow("closer to the right") << 10 << 126 << 3;
    QTest::newRow("beyond the last pixel") << 10 << 480 << 9;
    QTest::newRow("beyond the width") << 10 << 501 << 9;
    // 2000 points: four per pixel; the first of a pixel wins.
    QTest::newRow("dense, exact") << 2000 << 250 << 998;
    QTest::newRow("single point") << 1 << 300 << 0;
}

void TestChartLine::nearestIndex()
{
    QFETCH(int, count);
    QFETCH(int, x);

    ChartLine line(nullptr);
    fill(line, std::vector<double>(std::size_t(count), 1.0));
    line.updateVisibleRange(0, count - 1);
    // Without points the scale is 0.0, as the division would have no divisor.
    line.setScales(count > 0 ? double(plot.width()) / count : 0.0, 1.0);
    QTEST(line.nearestIndex(x, plot.width()), "expected");
}

void TestChartLine::nearestIndexMatchesWalk()
{
    ChartLine line(nullptr);
    fill(line, std::vector<double>(5000, 1.0));
    // Counts below, at and above the 500 pixels of the plot give positions with gaps between them,
    // one point per pixel, and several points on a pixel.
    for (int visible : {1, 2, 3, 7, 499, 500, 501, 777, 1500, 5000}) {
        line.updateVisibleRange(100, 100 + visible - 1);
        // The range starts at point 100 of 5000, so asking for 5000 points must be cut to the 4900
        // that exist.
        QCOMPARE(line.pixelCount(), std::min(visible, 4900));
        const double xPixelsPerPoint = double(plot.width()) / line.pixelCount();
        line.setScales(xPixelsPerPoint, 1.0);
        // Indices in this list count from the first visible point, not from the start of the line,
        // and ChartLine has to answer in the same terms.
        const std::vector<int> xs = pixelList(line.pixelCount(), xPixelsPerPoint);
        for (int x = -3; x <= plot.width() + 3; ++x) {
            if (line.nearestIndex(x, plot.width()) != walkNearest(xs, x, plot.width()))
                QFAIL(qPrintable(QStringLiteral("%1 visible, x %2").arg(visible).arg(x)));
            // Unlike the nearest point, this one may not lie left of x. With 7 visible points the
            // pixels begin 0, 71, 143: for x = 100 the nearest is index 1, the first at or after
            // is index 2. Past the last pixel the answer is -1.
            const auto it = std::lower_bound(xs.begin(), xs.end(), x);
            const int firstAtOrAfter = it == xs.end() ? -1 : int(it - xs.begin());
            QCOMPARE(line.firstAtOrAfter(x), firstAtOrAfter);
        }
    }
}

void TestChartLine::reducedPolylineCoversSamePixels_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("zoomed");
    QTest::addColumn<bool>("prefixScaling");

    for (const char *shape : {"random walk", "noise", "spikes", "sine", "steps", "constant"}) {
        for (int count : {1, 2, 5, 499, 500, 501, 1999, 150000})
            QTest::addRow("%s, %d", shape, count) << QString(shape) << count << false << false;
        QTest::addRow("%s, zoomed", shape) << QString(shape) << 60000 << true << false;
        QTest::addRow("%s, prefix", shape) << QString(shape) << 30000 << false << true;
    }
}

void TestChartLine::reducedPolylineCoversSamePixels()
{
    QFETCH(QString, shape);
    QFETCH(int, count);
    QFETCH(bool, zoomed);
    QFETCH(bool, prefixScaling);

    const std::vector<double> values = pattern(shape, count);
    ChartLine line(nullptr);
    fill(line, values);
    // The zoomed rows have 60000 points and show 20000 to 40000, both ends included, which makes
    // 20001 points.
    const int first = zoomed ? count / 3 : 0;
    const int last = zoomed ? 2 * count / 3 : count - 1;
    line.updateVisibleRange(first, last);

    ChartScale scale;
    scale.compute(plot, line.minValue(), line.maxValue(), last - first + 1, prefixScaling);
    const double factor = prefixScaling ? scale.prefixFactor : 1.0;

    // Every point as its own vertex.
    QPolygon full;
    for (int k = 0; first + k <= last; ++k)
        full << QPoint(
            int(k * scale.xPixelsPerPoint + plot.x()),
            int(scale.baseline - scale.yPixelsPerUnit * values[std::size_t(first + k)] * factor));

    const QPolygon reduced = line.polyline(first, last, plot.x(), scale.baseline,
                                           scale.xPixelsPerPoint, scale.yPixelsPerUnit, factor);
    // At most four vertices per pixel column, whatever the point count.
    QVERIFY(reduced.size() <= 4 * (plot.width() + 1));
    // Short lines must not grow by the reduction: two points may give two vertices at most.
    QVERIFY(reduced.size() <= full.size());
    // Not an empty picture: two empty polylines would compare equal.
    QCOMPARE(reduced.isEmpty(), full.isEmpty());
    // A single point has no segment to draw. From two points on, the reference must leave a mark
    // inside the image, or the comparison below would prove nothing.
    if (count > 1)
        QVERIFY(render(full) != render(QPolygon()));

    const QImage expected = render(full);
    const QImage got = render(reduced);
    if (got == expected)
        return;
    int differing = 0;
    QPoint firstDifference;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            // `differing++` runs just for pixels that differ, so the position is kept for the
            // first one, row by row from the top.
            if (expected.pixel(x, y) != got.pixel(x, y) && differing++ == 0)
                firstDifference = QPoint(x, y);
        }
    }
    if (differing)
        QFAIL(qPrintable(QStringLiteral("%1 pixels differ, first at (%2, %3)")
                             .arg(differing)
                             .arg(firstDifference.x())
                             .arg(firstDifference.y())));
}

void TestChartLine::growingLineDrawsAsANewOne_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("grown");   // points added one at a time, painted after each
    QTest::addColumn<bool>("refill"); // cleared and filled again with other values first

    for (const char *shape : {"random walk", "noise", "spikes", "steps", "constant"}) {
        QTest::addRow("%s", shape) << QString(shape) << 20000 << 300 << false;
        QTest::addRow("%s, refilled", shape) << QString(shape) << 20000 << 3 << true;
    }
    // Falling values: each column's first point is its highest, and it leaves the column
    // as the columns move right.
    QTest::addRow("falling") << QStringLiteral("falling") << 20000 << 300 << false;
    // Few points per column: the bounds move by whole columns.
    QTest::addRow("sparse") << QStringLiteral("noise") << 2100 << 300 << false;
}

void TestChartLine::growingLineDrawsAsANewOne()
{
    QFETCH(QString, shape);
    QFETCH(int, count);
    QFETCH(int, grown);
    QFETCH(bool, refill);

    // Made once for the full length and then cut, since pattern() with another count would give
    // other values.
    std::vector<double> values = pattern(shape, count + grown);
    if (shape == QLatin1String("falling")) {
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = -double(i) + (i % 7) * 0.5;
    }
    // Shows the whole line and computes the scale anew, so each added point enters the range and
    // the scale before the polylines are built. The cast is needed to set the range through the
    // const reference; the lines passed in are not const themselves.
    const auto polylineOf = [](const ChartLine &line) {
        ChartLine &shown = const_cast<ChartLine &>(line);
        shown.updateVisibleRange(0, line.count() - 1);
        ChartScale scale;
        scale.compute(plot, line.minValue(), line.maxValue(), line.count(), false);
        return line.polylines(0, line.count() - 1, plot.x(), scale.baseline, scale.xPixelsPerPoint,
                              scale.yPixelsPerUnit, 1.0);
    };
    ChartLine line(nullptr);
    if (refill) {
        // The same number of points, other values: nothing of their paint may stay.
        fill(line, pattern(QStringLiteral("noise"), count));
        polylineOf(line);
        line.clear();
    }
    fill(line, std::vector<double>(values.begin(), values.begin() + count));
    for (int added = 0; added <= grown; ++added) {
        // The added point has no time while the fresh line's has one, so equal polylines also mean
        // that times play no part in them.
        if (added > 0)
            line.append(ChartPoint{QDateTime(), values[std::size_t(count + added - 1)]});
        const QVector<QPolygon> painted = polylineOf(line);
        // Filled and painted just once, this line can carry nothing over from an earlier paint,
        // which makes it the measure for the line that grew.
        ChartLine fresh(nullptr);
        fill(fresh, std::vector<double>(values.begin(), values.begin() + count + added));
        const QVector<QPolygon> expected = polylineOf(fresh);
        QVERIFY(!expected.isEmpty());
        if (painted != expected)
            QFAIL(qPrintable(QStringLiteral("after %1 added points").arg(added)));
    }
}

void TestChartLine::labelBuiltOnDemand()
{
    ChartLine line(nullptr);
    line.append(ChartPoint{QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30)), 12.345});
    QCOMPARE(line.label(0), QStringLiteral("2024-03-01 10:15:30: 12.345"));
    line.setLabelFormatter([](int, const ChartPoint &p) {
        return QStringLiteral("%1: DCmV %2mV")
            .arg(p.time().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
            .arg(p.value, 0, 'f', 3);
    });
    // The label of this point was already asked for above; a text kept from then would fail here.
    QCOMPARE(line.label(0), QStringLiteral("2024-03-01 10:15:30: DCmV 12.345mV"));
    // An index past the last point gives an empty label.
    QCOMPARE(line.label(1), QString());
}

void TestChartLine::rangeSumsMatchBruteForce_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("gapFirst");

    for (int count : {1, 15, 16, 17, 100, 5000})
        for (bool gapFirst : {false, true})
            QTest::addRow("%d points%s", count, gapFirst ? ", a gap first" : "")
                << count << gapFirst;
}

void TestChartLine::rangeSumsMatchBruteForce()
{
    QFETCH(int, count);
    QFETCH(bool, gapFirst);

    QRandomGenerator random{quint32(count)};
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
        // Around 3.3 with a small swing, so the sums must not lose the spread in the offset.
        double v = 3.3 + std::round(random.bounded(0.8) * 1000.0) / 1000.0 - 0.4;
        if ((gapFirst && i == 0) || random.bounded(20) == 0)
            v = qQNaN();
        values.push_back(v);
    }
    ChartLine line(nullptr);
    fill(line, values);

    for (int q = 0; q < 300; ++q) {
        int first = int(random.bounded(quint32(count)));
        int last = int(random.bounded(quint32(count)));
        if (first > last)
            std::swap(first, last);
        int gaps = 0;
        int minAt = -1;
        int maxAt = -1;
        double sum = 0.0;
        std::vector<double> finite;
        for (int i = first; i <= last; ++i) {
            const double v = values[std::size_t(i)];
            if (!std::isfinite(v)) {
                ++gaps;
                continue;
            }
            finite.push_back(v);
            sum += v;
            // Strict comparisons keep the first of equal values. Readings rounded to three
            // decimals repeat often in the long runs, so ChartLine must settle ties the same way.
            if (minAt < 0 || v < values[std::size_t(minAt)])
                minAt = i;
            if (maxAt < 0 || v > values[std::size_t(maxAt)])
                maxAt = i;
        }
        const ChartLine::RangeSums got = line.rangeSums(first, last);
        // Gaps count as points; the number of finite values is points less gaps.
        QCOMPARE(got.points, last - first + 1);
        QCOMPARE(got.gaps, gaps);
        QCOMPARE(got.minIndex, minAt);
        QCOMPARE(got.maxIndex, maxAt);
        // With nothing but gaps there is no mean, and both indices have been compared as -1.
        if (finite.empty())
            continue;
        const double n = double(finite.size());
        const double mean = sum / n;
        // The sums are of values less `shift`, which is added back for the mean. For 3.2 and 3.4
        // with a shift of 3.0 the sum is 0.6, and 3.0 + 0.6 / 2 = 3.3.
        QVERIFY(std::abs(got.shift + got.sum / n - mean) < 1e-9);
        if (finite.size() < 2)
            continue;
        double squares = 0.0;
        for (double v : finite)
            squares += (v - mean) * (v - mean);
        // Squared deviations from the mean don't depend on the shift: in the same example 0.04 +
        // 0.16 - 0.36 / 2 = 0.02, as 0.1 squared twice.
        const double gotSquares = got.sumSquares - got.sum * got.sum / n;
        // The tolerance grows with the reference but never falls below 1e-9, so a spread near zero
        // doesn't demand an exact match.
        QVERIFY2(std::abs(gotSquares - squares) <= 1e-9 * std::max(squares, 1.0),
                 qPrintable(QStringLiteral("%1..%2: %3 against %4")
                                .arg(first)
                                .arg(last)
                                .arg(gotSquares)
                                .arg(squares)));
    }
    // Outside the points there is nothing.
    QCOMPARE(line.rangeSums(count, count + 5).points, 0);
    line.clear();
    // The same indices were valid before clear(), so sums kept from the old points would show up
    // here.
    QCOMPARE(line.rangeSums(0, count - 1).points, 0);
}

QTEST_MAIN(TestChartLine)
#include "TestChartLine.moc"
