// SPDX-License-Identifier: MIT
#include "ExcursionRule.h"

#include <QtTest>

#include <vector>

// The excursion rule on sequences of values: what begins and ends where.
class TestExcursionRule : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives limits, a hysteresis and a list of values, with one expected letter per value
    // as made by code().
    void sequences_data();
    void sequences();
    void defaultHysteresis_data();
    void defaultHysteresis();
};

namespace {

// One letter per value: '.' nothing, 'A'/'B' entered above/below, 'a'/'b' left above/below,
// 'X' left above and entered below at once, 'Y' the other way round.
char code(const ExcursionRule::Change &c)
{
    using Side = ExcursionRule::Side;
    // The two crossings come first: they set both left and entered, so the single-sided checks
    // below would report them as plain 'A' or 'B' and lose the side that was left.
    if (c.left == Side::Above && c.entered == Side::Below)
        return 'X';
    if (c.left == Side::Below && c.entered == Side::Above)
        return 'Y';
    if (c.entered == Side::Above)
        return 'A';
    if (c.entered == Side::Below)
        return 'B';
    if (c.left == Side::Above)
        return 'a';
    if (c.left == Side::Below)
        return 'b';
    return '.';
}

} // namespace

// A value enters an excursion when it goes beyond a limit, and leaves it when it is back inside by
// the hysteresis. With a high limit of 5.1 and 0.01, 5.11 enters, 5.091 is still in the excursion,
// and 5.089 ends it because it is below 5.09.
void TestExcursionRule::sequences_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("hysteresis");
    QTest::addColumn<std::vector<double>>("values");
    QTest::addColumn<QString>("changes");

    // NaN as a limit means that side has no limit.
    const double none = qQNaN();
    QTest::newRow("inside") << 4.9 << 5.1 << 0.01 << std::vector<double>{5.0, 4.95, 5.05} << "...";
    QTest::newRow("at the limit is inside")
        << 4.9 << 5.1 << 0.01 << std::vector<double>{5.1, 4.9} << "..";
    QTest::newRow("above and back")
        << 4.9 << 5.1 << 0.01 << std::vector<double>{5.0, 5.2, 5.3, 5.0} << ".A.a";
    // Noise at the limit: one excursion, until the value is back by the hysteresis.
    QTest::newRow("oscillating at the high limit")
        << 4.9 << 5.1 << 0.01
        << std::vector<double>{5.11, 5.095, 5.105, 5.092, 5.12, 5.091, 5.089, 5.11} << "A.....aA";
    // The way back ends at 4.9 + 0.01: 4.905 is still in the excursion, while 4.91 ends it.
    QTest::newRow("oscillating at the low limit")
        << 4.9 << 5.1 << 0.01 << std::vector<double>{4.89, 4.905, 4.88, 4.91, 4.89} << "B..bB";
    // A jump from 5.2 to 4.8 ends one excursion and begins the other in a single change.
    QTest::newRow("straight across")
        << 4.9 << 5.1 << 0.01 << std::vector<double>{5.2, 4.8, 5.2} << "AXY";
    // With no hysteresis, a value exactly at the limit already ends the excursion.
    QTest::newRow("high only") << none << 5.1 << 0.0 << std::vector<double>{-100.0, 5.2, 5.1}
                               << ".Aa";
    QTest::newRow("low only") << 4.9 << none << 0.0 << std::vector<double>{100.0, 4.8, 4.9}
                              << ".Bb";
    // A NaN value keeps the current side: after 5.2 the excursion goes on through it, and 5.0 then
    // ends it.
    QTest::newRow("overloads change nothing")
        << 4.9 << 5.1 << 0.01 << std::vector<double>{5.2, qQNaN(), 5.0, qQNaN()} << "A.a.";
    QTest::newRow("no limits") << none << none << 0.0 << std::vector<double>{1e9, -1e9} << "..";
}

void TestExcursionRule::sequences()
{
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, hysteresis);
    QFETCH(std::vector<double>, values);
    QFETCH(QString, changes);

    // One rule takes the whole sequence, since each result depends on the side the earlier values
    // left it on.
    ExcursionRule rule;
    rule.setLimits({low, high, hysteresis});
    QString got;
    for (double v : values)
        got += QLatin1Char(code(rule.next(v)));
    QCOMPARE(got, changes);
}

void TestExcursionRule::defaultHysteresis_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("hysteresis");

    // The span is 5.1 - 4.9 = 0.2, and 1 % of that is 0.002. With a single limit, its magnitude
    // takes the place of the span, so -2.0 gives 0.02 and not a negative width.
    QTest::newRow("1 % of the span") << 4.9 << 5.1 << 0.002;
    QTest::newRow("1 % of the high limit") << qQNaN() << 3.5 << 0.035;
    QTest::newRow("1 % of a negative low limit") << -2.0 << qQNaN() << 0.02;
}

void TestExcursionRule::defaultHysteresis()
{
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, hysteresis);
    // NaN as the hysteresis asks for the default. QCOMPARE compares doubles approximately, which
    // matters because 5.1 - 4.9 is not exact in binary.
    QCOMPARE(FunctionLimits({low, high, qQNaN()}).effectiveHysteresis(), hysteresis);
    // Removing the limit ends the excursion at the next value.
    ExcursionRule rule;
    rule.setLimits({low, high, qQNaN()});
    // Goes 1.0 beyond a limit that exists: 6.1 and 4.5 above, or -3.0 below when there is no high
    // limit.
    rule.next(std::isnan(high) ? low - 1.0 : high + 1.0);
    QVERIFY(rule.side() != ExcursionRule::Side::Within);
    // Changing the limits does not itself report the end of the excursion; the next value does,
    // through its left side.
    rule.setLimits({});
    QVERIFY(rule.next(0.0).left != ExcursionRule::Side::Within);
    QCOMPARE(rule.side(), ExcursionRule::Side::Within);
}

QTEST_GUILESS_MAIN(TestExcursionRule)
#include "TestExcursionRule.moc"
