// SPDX-License-Identifier: MIT
#include "ChartLine.h"

#include <QThreadPool>

#include <algorithm>
#include <cmath>

// Keeps a growing series of points together with running sums, gap indices and an extremes tree,
// so that questions about a range need not walk all its points. append() feeds these side
// structures in step with the points, and rangeSums() and updateVisibleRange() read them. The
// pixel lookups work on the visible count that updateVisibleRange() stores and the scale from
// setScales(), so both have to be current before they are asked. The polylines take their range
// and scales as arguments instead, and share only the per-column memory of extremes. clear() has
// to reset all of this together, as the indices in one structure refer to the others.
static_assert(sizeof(ChartPoint) == 16, "a point is meant to take 16 bytes");

ChartLine::ChartLine(DMMChart *ownerChart) : QObject(nullptr), m_ownerChart(ownerChart) {}

// The gap index and the block total are taken before the point is stored, while m_points.size() is
// still the index of the new point.
void ChartLine::append(const ChartPoint &point)
{
    if (!std::isfinite(point.value))
        m_gaps.push_back(int(m_points.size()));
    // Each entry holds the sums before its block: entry 0 is zero, and entry 1, pushed when point
    // 16 arrives, covers points 0 to 15.
    if (m_points.size() % SumBlock == 0)
        m_blockSums.push_back(m_allSums);
    if (std::isfinite(point.value)) {
        // The first finite value becomes the shift and stays so until clear(), since sums made
        // with different shifts could not be subtracted from each other.
        if (!m_shiftSet) {
            m_shift = point.value;
            m_shiftSet = true;
        }
        const double d = point.value - m_shift;
        m_allSums.sum += d;
        m_allSums.squares += d * d;
    }
    m_points.push_back(point);
    m_extremes.append(point.value);
}

// Starts from the total before the block that holds `end` and adds the rest singly, at most 15
// points. For end = 40 that is entry 2, covering points 0 to 31, plus points 32 to 39.
ChartLine::Sums ChartLine::sumsBefore(int end) const
{
    const int block = end / SumBlock;
    // When `end` is the point count and a multiple of 16, the next block has no entry yet, and the
    // running total is exactly the sum wanted.
    Sums sums =
        std::size_t(block) < m_blockSums.size() ? m_blockSums[std::size_t(block)] : m_allSums;
    for (int i = block * SumBlock; i < end; ++i) {
        const double v = m_points[std::size_t(i)].value;
        if (std::isfinite(v)) {
            sums.sum += v - m_shift;
            sums.squares += (v - m_shift) * (v - m_shift);
        }
    }
    return sums;
}

ChartLine::RangeSums ChartLine::rangeSums(int first, int last) const
{
    RangeSums result;
    first = std::max(first, 0);
    last = std::min(last, count() - 1);
    if (last < first)
        return result;
    result.points = last - first + 1;
    // append() adds gap indices in rising order, so two binary searches count those within
    // first..last.
    result.gaps = int(std::upper_bound(m_gaps.begin(), m_gaps.end(), last) -
                      std::lower_bound(m_gaps.begin(), m_gaps.end(), first));
    result.shift = m_shift;
    const Sums to = sumsBefore(last + 1);
    const Sums from = sumsBefore(first);
    result.sum = to.sum - from.sum;
    result.sumSquares = to.squares - from.squares;
    // Without a single value there is no extreme to look for, and both indices stay -1.
    if (result.gaps == result.points)
        return result;
    auto valueAt = [this](std::size_t i) { return m_points[i].value; };
    const MinMaxTree::Extremes e =
        m_extremes.extremes(std::size_t(first), std::size_t(last), valueAt);
    // No block lies below the range's own minimum, so `<=` finds the place where it is reached;
    // the maximum is found likewise.
    result.minIndex = int(m_extremes.findFirst(
        std::size_t(first), std::size_t(last),
        [&e](const MinMaxTree::Extremes &b) { return b.min <= e.min; }, valueAt));
    result.maxIndex = int(m_extremes.findFirst(
        std::size_t(first), std::size_t(last),
        [&e](const MinMaxTree::Extremes &b) { return b.max >= e.max; }, valueAt));
    return result;
}

void ChartLine::clear()
{
    // Ten million points take the system some 50 ms to free: done off this thread, as
    // nothing else refers to them any more.
    struct Released
    {
        std::vector<ChartPoint> points;
        std::vector<int> gaps;
        MinMaxTree extremes;
        std::vector<Sums> blockSums;
    };
    auto *gone = new Released{std::move(m_points), std::move(m_gaps), std::move(m_extremes),
                              std::move(m_blockSums)};
    QThreadPool::globalInstance()->start([gone] { delete gone; });
    // A moved-from container may hold anything, so each one is set to empty explicitly before new
    // points arrive.
    m_points = {};
    m_gaps = {};
    m_extremes.clear();
    m_blockSums = {};
    m_allSums = {};
    m_shift = 0.0;
    m_shiftSet = false;
    // The remembered columns are known by point indices only. Kept, they could match the indices
    // of the next recording and give its columns the old extremes.
    m_columns.clear();
    m_minValue = 0.0;
    m_maxValue = 0.0;
    m_pixelCount = 0;
    m_visibleValue = false;
}

QString ChartLine::label(int index) const
{
    if (index < 0 || index >= count())
        return QString();
    const ChartPoint &p = point(index);
    if (m_labelFormatter)
        return m_labelFormatter(index, p);
    return QStringLiteral("%1: %2")
        .arg(p.time().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
        .arg(p.value);
}

void ChartLine::updateVisibleRange(int first, int last)
{
    if (first < 0)
        first = 0;
    if (last > count() - 1)
        last = count() - 1;
    if (last < first) {
        m_minValue = 0.0;
        m_maxValue = 0.0;
        m_pixelCount = 0;
        m_visibleValue = false;
        return;
    }
    const MinMaxTree::Extremes e = m_extremes.extremes(
        std::size_t(first), std::size_t(last), [this](std::size_t i) { return m_points[i].value; });
    // Gaps count for no extreme; a range of nothing else has none.
    const bool any = e.min <= e.max;
    m_minValue = any ? e.min : 0.0;
    m_maxValue = any ? e.max : 0.0;
    m_visibleValue = any;
    // Gaps count here although they have no extreme, because they take up a pixel position too.
    m_pixelCount = last - first + 1;
}

void ChartLine::setScales(double xPixelsPerPoint, double yPixelsPerUnit)
{
    m_xPixelsPerPoint = xPixelsPerPoint;
    m_yPixelsPerUnit = yPixelsPerUnit;
}

// Binary search over the visible points. At 0.5 pixels per point the first four lie at x = 0, 1, 1
// and 2, so x = 1 gives point 1, the earlier of the two.
int ChartLine::firstAtOrAfter(int x) const
{
    // pixelX never decreases with k.
    int lo = 0;
    int hi = m_pixelCount;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (pixelX(mid) >= x)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo < m_pixelCount ? lo : -1;
}

int ChartLine::nearestIndex(int x, int plotWidth) const
{
    if (m_pixelCount <= 0)
        return -1;
    if (x < 0)
        return 0;
    const int last = m_pixelCount - 1;
    if (x > plotWidth)
        return last;
    const int k = firstAtOrAfter(x);
    // x is inside the plot but to the right of the last point.
    if (k < 0)
        return last;
    const int px = pixelX(k);
    if (px == x || k == 0)
        return k;
    // With points at x = 10 and 20, x = 15 is 5 away from both, and `<=` picks the one at 10.
    return (x - pixelX(k - 1) <= px - x) ? k - 1 : k;
}

QPolygon ChartLine::polyline(int first, int last, int left, int baseline, double xPixelsPerPoint,
                             double yPixelsPerUnit, double factor) const
{
    QPolygon result;
    if (first < 0)
        first = 0;
    if (last > count() - 1)
        last = count() - 1;
    const int n = last - first + 1;
    // Written as a negation so that a NaN scale is turned away as well.
    if (n <= 0 || !(xPixelsPerPoint >= 0.0))
        return result;
    appendRun(result, first, 0, n, left, baseline, xPixelsPerPoint, yPixelsPerUnit, factor);
    return result;
}

QVector<QPolygon> ChartLine::polylines(int first, int last, int left, int baseline,
                                       double xPixelsPerPoint, double yPixelsPerUnit,
                                       double factor) const
{
    QVector<QPolygon> result;
    if (first < 0)
        first = 0;
    if (last > count() - 1)
        last = count() - 1;
    if (last < first || !(xPixelsPerPoint >= 0.0))
        return result;
    auto gap = std::lower_bound(m_gaps.begin(), m_gaps.end(), first);
    int runStart = first;
    while (runStart <= last) {
        // A run ends just before the next gap. With points 0 to 9 and gaps at 3 and 4, the first
        // run is 0 to 2, the next is empty and skipped, and the last is 5 to 9.
        const int runEnd = (gap != m_gaps.end() && *gap <= last) ? *gap - 1 : last;
        if (runEnd >= runStart) {
            QPolygon run;
            appendRun(run, first, runStart - first, runEnd - first + 1, left, baseline,
                      xPixelsPerPoint, yPixelsPerUnit, factor);
            result.append(run);
        }
        runStart = runEnd + 2; // past the gap
        if (gap != m_gaps.end())
            ++gap;
    }
    return result;
}

void ChartLine::appendRun(QPolygon &result, int first, int kBegin, int kEnd, int left, int baseline,
                          double xPixelsPerPoint, double yPixelsPerUnit, double factor) const
{
    const int n = kEnd;
    auto xAt = [&](int k) { return int(k * xPixelsPerPoint + left); };
    auto yOf = [&](double value) { return int(baseline - yPixelsPerUnit * value * factor); };

    // No column adds more than four points, so the smaller of the point count and four per column
    // is enough room.
    result.reserve(std::min(n - kBegin, 4 * (xAt(n - 1) - xAt(kBegin) + 1)));
    int k = kBegin;
    while (k < n) {
        const int x = xAt(k);
        // End of this pixel column: the first k whose x lies further right. The estimate is
        // corrected with the same formula the points use, so rounding cannot split a column.
        int end = n;
        // At a scale of 0 all points share one x, and `end` stays at n.
        if (xPixelsPerPoint > 0.0) {
            const double estimate = std::ceil((x + 1 - left) / xPixelsPerPoint);
            // Compared as a double first, since a tiny scale can give an estimate too large for an
            // int.
            end = estimate < double(n) ? int(estimate) : n;
            if (end <= k)
                end = k + 1;
            while (end > k + 1 && xAt(end - 1) > x)
                --end;
            while (end < n && xAt(end) <= x)
                ++end;
        }
        const int inColumn = end - k;
        // Up to four points are passed on as they are, because the reduced form has four itself.
        if (inColumn <= 4) {
            for (int i = k; i < end; ++i)
                result << QPoint(x, yOf(m_points[std::size_t(first + i)].value));
        } else {
            const MinMaxTree::Extremes e = columnExtremes(x, first + k, first + end - 1);
            // The first and last points keep the joins to the neighbouring columns, and the two
            // extremes span the column's height. Values 3, 9, 1, 7, 5 become 3, 9, 1, 5.
            result << QPoint(x, yOf(m_points[std::size_t(first + k)].value))
                   << QPoint(x, yOf(e.max)) << QPoint(x, yOf(e.min))
                   << QPoint(x, yOf(m_points[std::size_t(first + end - 1)].value));
        }
        k = end;
    }
}

MinMaxTree::Extremes ChartLine::columnExtremes(int x, int from, int to) const
{
    auto valueAt = [this](std::size_t i) { return m_points[i].value; };
    // A column left of 0 has no slot in m_columns.
    if (x < 0)
        return m_extremes.extremes(std::size_t(from), std::size_t(to), valueAt);
    if (std::size_t(x) >= m_columns.size())
        m_columns.resize(std::size_t(x) + 1);
    ColumnExtremes &column = m_columns[std::size_t(x)];
    // Beyond this many points in or out the tree is as quick.
    constexpr int mostMoved = 64;
    // The old and new ranges must overlap, or the loops below would run over points that belong to
    // neither. An unused slot has from = -1 and fails the first test.
    if (column.from >= 0 && from <= column.to && to >= column.from &&
        std::abs(from - column.from) <= mostMoved && std::abs(to - column.to) <= mostMoved) {
        MinMaxTree::Extremes e = column.extremes;
        // A point that left the column may have been its extreme: then the tree decides.
        bool known = true;
        const auto leaves = [&](int i) {
            const double v = m_points[std::size_t(i)].value;
            if (v == e.min || v == e.max)
                known = false;
        };
        // When a column moves from 100..149 to 101..150, point 100 leaves and point 150 is added.
        // If point 100 equals the old minimum or maximum, the shortcut is dropped.
        for (int i = column.from; i < from; ++i)
            leaves(i);
        for (int i = to + 1; i <= column.to; ++i)
            leaves(i);
        if (known) {
            for (int i = from; i < column.from; ++i)
                e.add(m_points[std::size_t(i)].value);
            for (int i = column.to + 1; i <= to; ++i)
                e.add(m_points[std::size_t(i)].value);
            // Stored after a shortcut too, so the next call measures the move from this range.
            column = {from, to, e};
            return e;
        }
    }
    column = {from, to, m_extremes.extremes(std::size_t(from), std::size_t(to), valueAt)};
    return column.extremes;
}
