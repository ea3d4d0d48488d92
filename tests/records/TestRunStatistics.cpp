// SPDX-License-Identifier: MIT
#include "ModeEntry.h"
#include "RunStatistics.h"

#include <QtTest>

#include <cmath>
#include <vector>

// The run's figures against a direct two-pass computation, and their texts.
class TestRunStatistics : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order of declaration. A slot ending in _data only fills the
    // table for the slot of the same name without the ending, which then runs once per row.
    void matchesTwoPassComputation_data();
    void matchesTwoPassComputation();
    void baseFactor_data();
    void baseFactor();
    void valueText_data();
    void valueText();
    void durationText();
};

void TestRunStatistics::matchesTwoPassComputation_data()
{
    QTest::addColumn<std::vector<double>>("values"); // NaN for an overload

    const double ol = qQNaN();
    QTest::newRow("one value") << std::vector<double>{4.2};
    QTest::newRow("overloads only") << std::vector<double>{ol, ol};
    // The overloads at both ends make the first and last times come from readings without a finite
    // value. 3.0 occurs at indexes 2 and 5, and the time expected for the maximum is that of index
    // 2, start + 1000.
    QTest::newRow("overloads between") << std::vector<double>{ol, 1.0, 3.0, ol, -2.0, 3.0, ol};
    // Naive sums of squares lose every digit of the spread here; Welford keeps it.
    std::vector<double> offset;
    // The values cycle from 1e8 to 1e8 + 0.006. Their squares are near 1e16, where neighbouring
    // doubles lie 2 apart.
    for (int i = 0; i < 1000; ++i)
        offset.push_back(1e8 + (i % 7) * 1e-3);
    QTest::newRow("small spread on a large value") << offset;
}

void TestRunStatistics::matchesTwoPassComputation()
{
    QFETCH(std::vector<double>, values);

    RunStatistics statistics;
    const qint64 start = 1700000000000;
    // Reading i is stamped start + i * 500 ms, so the expected times below follow from the index
    // alone.
    for (std::size_t i = 0; i < values.size(); ++i)
        statistics.add(start + qint64(i) * 500, values[i]);
    const RunStatistics::Figures &f = statistics.figures();

    std::vector<double> finite;
    std::vector<qint64> times;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // finite and times grow together, so an index found in one is valid in the other.
        if (std::isfinite(values[i])) {
            finite.push_back(values[i]);
            times.push_back(start + qint64(i) * 500);
        }
    }
    QCOMPARE(f.count, qint64(finite.size()));
    QCOMPARE(f.overloads, qint64(values.size() - finite.size()));
    QCOMPARE(f.first, start);
    // Overloads count towards the time span: seven readings last 6 * 500 = 3000 ms. The unsigned
    // size() - 1 needs a row with at least one value.
    QCOMPARE(f.last, start + qint64(values.size() - 1) * 500);
    QCOMPARE(f.duration(), qint64(values.size() - 1) * 500);
    // Without a finite value there is no mean or extreme to compare, and the code below would
    // divide by zero and index an empty vector.
    if (finite.empty()) {
        QVERIFY(std::isnan(f.mean));
        QVERIFY(std::isnan(f.min));
        QCOMPARE(f.minTime, RunStatistics::noTime);
        return;
    }
    double sum = 0;
    for (double v : finite)
        sum += v;
    const double mean = sum / double(finite.size());
    double squares = 0;
    for (double v : finite)
        squares += (v - mean) * (v - mean);
    // Both searches return the first of equal elements, so a repeated extreme must keep its
    // earliest time.
    const auto minAt = std::min_element(finite.begin(), finite.end()) - finite.begin();
    const auto maxAt = std::max_element(finite.begin(), finite.end()) - finite.begin();
    QCOMPARE(f.min, finite[std::size_t(minAt)]);
    QCOMPARE(f.minTime, times[std::size_t(minAt)]);
    QCOMPARE(f.max, finite[std::size_t(maxAt)]);
    QCOMPARE(f.maxTime, times[std::size_t(maxAt)]);
    QCOMPARE(f.mean, mean);
    // The deviation divides by n - 1, so a single value has none and NaN is expected.
    if (finite.size() < 2) {
        QVERIFY(std::isnan(f.standardDeviation));
    } else {
        const double sd = std::sqrt(squares / double(finite.size() - 1));
        // The tolerance is relative to the deviation, because two methods of summing round
        // differently.
        QVERIFY2(std::abs(f.standardDeviation - sd) <= 1e-6 * sd,
                 qPrintable(QStringLiteral("%1 against %2").arg(f.standardDeviation).arg(sd)));
    }
}

void TestRunStatistics::baseFactor_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<double>("factor");

    QTest::newRow("DCmV is in millivolts") << 3 << "m" << 1e-3;
    QTest::newRow("DCuA is in microamperes") << 12 << "u" << 1e-6;
    QTest::newRow("DCV") << 2 << "" << 1.0;
    // The decoder gives these in the base unit already.
    QTest::newRow("RES in kilohms") << 6 << "K" << 1.0;
    QTest::newRow("CAP in nanofarads") << 9 << "n" << 1.0;
}

void TestRunStatistics::baseFactor()
{
    QFETCH(int, function);
    QFETCH(QString, prefix);
    QFETCH(double, factor);
    // The function number sits above the low byte, which holds the character '1': function 3 gives
    // 3 * 256 + 49 = 817.
    const ModeEntry entry(function * 256 + '1', 600, QStringLiteral("F"), prefix,
                          QStringLiteral("X"));
    QCOMPARE(RunStatistics::baseFactor(&entry), factor);
    QCOMPARE(RunStatistics::baseFactor(nullptr), 1.0);
}

void TestRunStatistics::valueText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("text");

    // The texts carry four significant digits and keep trailing zeros, with the prefix chosen by
    // magnitude: 0.0123 becomes 12.30 mV.
    QTest::newRow("volts") << 5.1 << "V"
                           << "5.100 V";
    QTest::newRow("millivolts") << 0.0123 << "V"
                                << "12.30 mV";
    QTest::newRow("negative") << -0.0012 << "A"
                              << "-1.200 mA";
    QTest::newRow("kilohms") << 12345.0 << "\u03A9"
                             << "12.35 k\u03A9";
    QTest::newRow("hundreds") << 230.4 << "V"
                              << "230.4 V";
    // Zero has no magnitude to choose a prefix by, and is expected with three decimals and none.
    QTest::newRow("zero") << 0.0 << "V"
                          << "0.000 V";
    QTest::newRow("no unit") << 150.0 << ""
                             << "150.0 ";
}

void TestRunStatistics::valueText()
{
    QFETCH(double, value);
    QFETCH(QString, unit);
    QFETCH(QString, text);
    QCOMPARE(RunStatistics::valueText(value, unit), text);
}

void TestRunStatistics::durationText()
{
    // Hours are not padded and do not wrap at 24. Milliseconds appear only when the duration is
    // not a whole number of seconds: 3723000 ms is 1 h, 2 min and 3 s, while 5250 ms ends in .250.
    QCOMPARE(RunStatistics::durationText(0), QStringLiteral("0:00:00"));
    QCOMPARE(RunStatistics::durationText(3723000), QStringLiteral("1:02:03"));
    QCOMPARE(RunStatistics::durationText(5250), QStringLiteral("0:00:05.250"));
    QCOMPARE(RunStatistics::durationText(30 * 3600000LL), QStringLiteral("30:00:00"));
}

// Creates no GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestRunStatistics)
#include "TestRunStatistics.moc"
