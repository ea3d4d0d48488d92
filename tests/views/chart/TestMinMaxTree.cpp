// SPDX-License-Identifier: MIT
#include "MinMaxTree.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <vector>

namespace {

// Checks a MinMaxTree against plain scans of the vector it was filled from. Values are appended
// one by one; the queries then get a callback that reads the same vector, so vector and tree must
// hold the same sequence. bruteForce() gives the expected extremes of a range whose two ends are
// both included, and randomValues() makes the series from a seed, which lets a failing case be
// repeated. The tests cover ranges of finished trees, the first place of an extreme, a tree
// queried after each append, and a tree filled again after clear().
MinMaxTree::Extremes bruteForce(const std::vector<double> &values, std::size_t first,
                                std::size_t last)
{
    // The one is added because minmax_element stops before its end, while last belongs to the
    // range: 3..5 looks at three values. first must not lie past last, or the iterators read below
    // would point at no value.
    const auto [lo, hi] =
        std::minmax_element(values.begin() + long(first), values.begin() + long(last) + 1);
    MinMaxTree::Extremes e;
    e.min = *lo;
    e.max = *hi;
    return e;
}

std::vector<double> randomValues(std::size_t count, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<double> values(count);
    double walk = 0.0;
    for (double &v : values) {
        // A random walk with rare spikes, rounded so that equal values occur.
        walk += random.bounded(2.0) - 1.0;
        v = std::round(walk * 10.0) / 10.0;
        // The spike goes onto the stored value and not into walk, so it is one entry wide and the
        // next value is back near the walk. With a chance of 1 in 500, short series often have
        // none.
        if (random.bounded(500) == 0)
            v += random.bounded(2) ? 1e6 : -1e6;
    }
    return values;
}

} // namespace

class TestMinMaxTree : public QObject
{
    Q_OBJECT

private slots:
    void matchesBruteForce_data();
    void matchesBruteForce();
    void findFirstMatchesWalk_data();
    void findFirstMatchesWalk();
    void growingSeries();
    void clearStartsOver();
};

void TestMinMaxTree::findFirstMatchesWalk_data()
{
    // Calls the other data slot as a plain function, so both tests run on the same sizes and
    // seeds.
    matchesBruteForce_data();
}

// The first place of a range's extremes, found by descending the blocks, against a walk; the
// values repeat, so the first of equal ones must be found.
void TestMinMaxTree::findFirstMatchesWalk()
{
    QFETCH(int, count);
    QFETCH(quint32, seed);

    std::vector<double> values = randomValues(std::size_t(count), seed);
    // Gaps fit no test.
    for (std::size_t i = 3; i < values.size(); i += 37)
        values[i] = qQNaN();
    // The tree is filled after the gaps are set, so it takes in the NaNs too. Sizes up to 3 have
    // no gap, as the first one goes to index 3.
    MinMaxTree tree;
    for (double v : values)
        tree.append(v);
    auto valueAt = [&](std::size_t i) { return values[i]; };

    QRandomGenerator random(seed + 2);
    const std::size_t n = values.size();
    for (int q = 0; q < 1500; ++q) {
        std::size_t first = random.bounded(quint32(n));
        std::size_t last = random.bounded(quint32(n));
        // Every third query spans at most 40 values, starting at first and cut off at the last
        // index: with 17 values and first 15, last is 16 at most.
        if (q % 3 == 0)
            last = std::min(n - 1, first + random.bounded(40u));
        if (first > last)
            std::swap(first, last);
        const MinMaxTree::Extremes e = tree.extremes(first, last, valueAt);
        std::size_t minAt = MinMaxTree::npos;
        std::size_t maxAt = MinMaxTree::npos;
        // NaN equals nothing, so gaps are passed over here. In a range of gaps alone, such as
        // 3..3, both places stay npos and findFirst() has to return npos as well.
        for (std::size_t i = first; i <= last; ++i) {
            if (minAt == MinMaxTree::npos && values[i] == e.min)
                minAt = i;
            if (maxAt == MinMaxTree::npos && values[i] == e.max)
                maxAt = i;
        }
        // The test is <= because it is asked of blocks too: a block's minimum is no higher than
        // any value in it, so a block that holds e.min passes. For a single value of the range it
        // amounts to equality, as none there is lower.
        const std::size_t gotMin = tree.findFirst(
            first, last, [&](const MinMaxTree::Extremes &b) { return b.min <= e.min; }, valueAt);
        const std::size_t gotMax = tree.findFirst(
            first, last, [&](const MinMaxTree::Extremes &b) { return b.max >= e.max; }, valueAt);
        if (gotMin != minAt || gotMax != maxAt)
            QFAIL(qPrintable(QStringLiteral("range %1..%2: min at %3, not %4; max at %5, not %6")
                                 .arg(first)
                                 .arg(last)
                                 .arg(qint64(gotMin))
                                 .arg(qint64(minAt))
                                 .arg(qint64(gotMax))
                                 .arg(qint64(maxAt))));
    }
    // Nothing fits: npos.
    QCOMPARE(tree.findFirst(
                 0, n - 1, [](const MinMaxTree::Extremes &b) { return b.max > 1e9; }, valueAt),
             MinMaxTree::npos);
}

void TestMinMaxTree::matchesBruteForce_data()
{
    // Order and types of the columns must match what each row streams in, and the names what
    // QFETCH asks for. The seed follows from the size: 17 values use 17 * 7 + 1 = 120.
    QTest::addColumn<int>("count");
    QTest::addColumn<quint32>("seed");

    // Sizes around the block boundaries of the first three levels.
    for (int count : {1, 15, 16, 17, 31, 33, 255, 256, 257, 4095, 4096, 4097, 70001, 100000})
        QTest::addRow("%d values", count) << count << quint32(count * 7 + 1);
}

void TestMinMaxTree::matchesBruteForce()
{
    QFETCH(int, count);
    QFETCH(quint32, seed);

    const std::vector<double> values = randomValues(std::size_t(count), seed);
    MinMaxTree tree;
    for (double v : values)
        tree.append(v);
    QCOMPARE(tree.size(), values.size());
    auto valueAt = [&](std::size_t i) { return values[i]; };

    QRandomGenerator random(seed + 1);
    const std::size_t n = values.size();
    for (int q = 0; q < 1500; ++q) {
        std::size_t first = random.bounded(quint32(n));
        std::size_t last = random.bounded(quint32(n));
        if (q % 3 == 0) // short ranges too
            last = std::min(n - 1, first + random.bounded(40u));
        if (first > last)
            std::swap(first, last);
        const MinMaxTree::Extremes expected = bruteForce(values, first, last);
        const MinMaxTree::Extremes got = tree.extremes(first, last, valueAt);
        // Compared exactly, without tolerance: an extreme has to be one of the stored values, not
        // something near it.
        if (got.min != expected.min || got.max != expected.max)
            QFAIL(qPrintable(QStringLiteral("range %1..%2: got %3..%4, expected %5..%6")
                                 .arg(first)
                                 .arg(last)
                                 .arg(got.min)
                                 .arg(got.max)
                                 .arg(expected.min)
                                 .arg(expected.max)));
    }
    const MinMaxTree::Extremes all = tree.extremes(0, n - 1, valueAt);
    const MinMaxTree::Extremes expected = bruteForce(values, 0, n - 1);
    QCOMPARE(all.min, expected.min);
    QCOMPARE(all.max, expected.max);
}

void TestMinMaxTree::growingSeries()
{
    // New levels appear while points arrive; every intermediate size must answer right.
    const std::vector<double> values = randomValues(5000, 99);
    MinMaxTree tree;
    auto valueAt = [&](std::size_t i) { return values[i]; };
    QRandomGenerator random(5);
    for (std::size_t n = 1; n <= values.size(); ++n) {
        // The callback could read all 5000 values, but the tree knows just the n appended so far,
        // so the ranges below end at n - 1. For n = 1 both starts are 0.
        tree.append(values[n - 1]);
        const std::size_t first = random.bounded(quint32(n));
        for (std::size_t start : {std::size_t(0), first}) {
            const MinMaxTree::Extremes got = tree.extremes(start, n - 1, valueAt);
            const MinMaxTree::Extremes expected = bruteForce(values, start, n - 1);
            if (got.min != expected.min || got.max != expected.max)
                QFAIL(qPrintable(QStringLiteral("size %1, range %2..end").arg(n).arg(start)));
        }
    }
}

void TestMinMaxTree::clearStartsOver()
{
    MinMaxTree tree;
    const std::vector<double> big = {-50.0, 80.0};
    // More values go in than the 600 that follow, so the refill alone would not replace everything
    // from before. A leftover block of -50 and 80 could then widen the extremes compared at the
    // end.
    for (int i = 0; i < 1000; ++i)
        tree.append(big[std::size_t(i % 2)]);
    tree.clear();
    QCOMPARE(tree.size(), std::size_t(0));

    const std::vector<double> values = randomValues(600, 3);
    for (double v : values)
        tree.append(v);
    const MinMaxTree::Extremes got =
        tree.extremes(0, values.size() - 1, [&](std::size_t i) { return values[i]; });
    const MinMaxTree::Extremes expected = bruteForce(values, 0, values.size() - 1);
    QCOMPARE(got.min, expected.min);
    QCOMPARE(got.max, expected.max);
}

// No application object is made, as nothing here needs an event loop or a window. The moc file is
// included since the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestMinMaxTree)
#include "TestMinMaxTree.moc"
