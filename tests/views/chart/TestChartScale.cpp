// SPDX-License-Identifier: MIT
#include "ChartScale.h"

#include <QtTest>

// The plot area used throughout: 500 x 400 pixels at the main window's margins.
static const QRect plot(88, 40, 500, 400);

// Works on plain numbers and needs no widget. QtTest runs each test slot once per row of the _data
// slot with the same name, and QTEST compares a result with the column it names. The scale and
// tick tests call compute() first and then computeTicks() on the same object and area.
class TestChartScale : public QObject
{
    Q_OBJECT

private slots:
    void prefixChoice_data();
    void prefixChoice();
    void yScale_data();
    void yScale();
    void xTicks_data();
    void xTicks();
    void noTicksWithoutDataOrArea_data();
    void noTicksWithoutDataOrArea();
};

void TestChartScale::prefixChoice_data()
{
    // Rows with -1 for first and last put no bound on the search: 3e12 still reaches T and 1e-13
    // still reaches p.
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("text");

    QTest::newRow("kilo") << 2.5e3 << 0 << -1 << -1 << 1e-3 << "k";
    QTest::newRow("exactly 1000") << 1e3 << 0 << -1 << -1 << 1e-3 << "k";
    QTest::newRow("just below 1000") << 999.0 << 0 << -1 << -1 << 1.0 << " ";
    QTest::newRow("unit") << 5.0 << 0 << -1 << -1 << 1.0 << " ";
    QTest::newRow("milli") << 0.5 << 0 << -1 << -1 << 1e3 << "m";
    QTest::newRow("negative uses magnitude") << -2.5e3 << 0 << -1 << -1 << 1e-3 << "k";
    QTest::newRow("tera") << 3e12 << 0 << -1 << -1 << 1e-12 << "T";
    QTest::newRow("below pico") << 1e-13 << 0 << -1 << -1 << 1e12 << "p";
    // An offset moves the choice along from the entry that matches the magnitude: 2.5e3 matches k,
    // and one further is K with the same factor.
    QTest::newRow("offset moves to K") << 2.5e3 << 1 << -1 << -1 << 1e-3 << "K";
    QTest::newRow("offset clamps at the end") << 1e-10 << 5 << -1 << -1 << 1e12 << "p";
    QTest::newRow("offset below 1 gives T") << 2e9 << -1 << -1 << -1 << 1e-12 << "T";
    QTest::newRow("scan starts at first") << 5e6 << 0 << 3 << -1 << 1e-3 << "k";
    // The search ends before milli here. Without a match the text is empty, unlike the blank of a
    // plain unit, and the factor is 1.
    QTest::newRow("no match up to last") << 0.5 << 0 << 0 << 5 << 1.0 << "";
    QTest::newRow("last beyond table") << 0.5 << 0 << 0 << 99 << 1e3 << "m";
    // Zero leaves the factor as it was (7 here).
    QTest::newRow("zero") << 0.0 << 0 << -1 << -1 << 7.0 << " ";
}

void TestChartScale::prefixChoice()
{
    QFETCH(double, x);
    QFETCH(int, offset);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(double, factor);
    QFETCH(QString, text);

    // Start values that no other row expects, so a result that was never written shows up. Only
    // the zero row may keep the 7.
    double gotFactor = 7.0;
    QString gotText = QStringLiteral("unset");
    ChartScale::choosePrefix(x, offset, first, last, gotFactor, gotText);
    QCOMPARE(gotText, text);
    QCOMPARE(gotFactor, factor);
}

void TestChartScale::yScale_data()
{
    // The span reaches from zero to the far end, not from minimum to maximum: 2 to 8 gives 8, so
    // 400 / 8 = 50 pixels a unit. A step of 0.8 is then 40 pixels, and 10 ticks fit.
    QTest::addColumn<double>("minValue");
    QTest::addColumn<double>("maxValue");
    QTest::addColumn<bool>("prefixScaling");
    QTest::addColumn<double>("yMin");
    QTest::addColumn<double>("yMax");
    QTest::addColumn<double>("span");
    QTest::addColumn<QString>("prefixText");
    QTest::addColumn<double>("prefixFactor");
    QTest::addColumn<int>("baseline");
    QTest::addColumn<double>("yTickStep");
    QTest::addColumn<int>("positiveTicks");
    QTest::addColumn<int>("negativeTicks");

    // Zero at the bottom edge (bottom() is 439), positive ticks only.
    QTest::newRow("all positive") << 2.0 << 8.0 << false << 2.0 << 8.0 << 8.0 << " " << 1.0 << 439
                                  << 0.8 << 10 << 0;
    // Zero at the top edge, span |yMin|.
    QTest::newRow("all negative") << -8.0 << -2.0 << false << -8.0 << -2.0 << 8.0 << " " << 1.0
                                  << 40 << 0.8 << 0 << 10;
    // Zero inside: 6 of 8 units above it.
    QTest::newRow("mixed") << -2.0 << 6.0 << false << -2.0 << 6.0 << 8.0 << " " << 1.0 << 340 << 0.8
                           << 7 << 2;
    // 100 pixels a unit make a step of 0.3 exactly 30 pixels, the least distance accepted; 4 / 0.3
    // leaves 13 whole ticks.
    QTest::newRow("mixed touching zero")
        << -4.0 << 0.0 << false << -4.0 << 0.0 << 4.0 << " " << 1.0 << 40 << 0.3 << 0 << 13;
    // A range without any extent would divide by zero, so it is widened to -1 to 1.
    QTest::newRow("single zero") << 0.0 << 0.0 << false << -1.0 << 1.0 << 2.0 << " " << 1.0 << 240
                                 << 0.2 << 5 << 5;
    // Limits, span and step are in prefixed units: 160 pixels a unit, where 0.2 gives 32 pixels.
    QTest::newRow("prefix on, thousands")
        << 0.0 << 2500.0 << true << 0.0 << 2.5 << 2.5 << "k" << 1e-3 << 439 << 0.2 << 12 << 0;
    QTest::newRow("prefix off, thousands") << 0.0 << 2500.0 << false << 0.0 << 2500.0 << 2500.0
                                           << " " << 1.0 << 439 << 200.0 << 12 << 0;
    QTest::newRow("prefix on, milli")
        << 0.0 << 0.5 << true << 0.0 << 500.0 << 500.0 << "m" << 1e3 << 439 << 40.0 << 12 << 0;
    // At 800 pixels a unit 0.0375 would be wide enough, yet the step expected is 0.1, or 80
    // pixels.
    QTest::newRow("prefix on, pico")
        << 0.0 << 5e-13 << true << 0.0 << 0.5 << 0.5 << "p" << 1e12 << 439 << 0.1 << 5 << 0;
    // The larger magnitude, 6e6, picks the prefix for both ends.
    QTest::newRow("prefix on, mixed mega")
        << -2e6 << 6e6 << true << -2.0 << 6.0 << 8.0 << "M" << 1e-6 << 340 << 0.8 << 7 << 2;
    // Far beyond the step list: the multiple of 50 must come out right without a long search.
    QTest::newRow("huge span, no prefix")
        << 0.0 << 1e12 << false << 0.0 << 1e12 << 1e12 << " " << 1.0 << 439 << 7.5e10 << 13 << 0;
}

void TestChartScale::yScale()
{
    QFETCH(double, minValue);
    QFETCH(double, maxValue);
    QFETCH(bool, prefixScaling);

    ChartScale s;
    s.compute(plot, minValue, maxValue, 10, prefixScaling);
    s.computeTicks(plot, true);

    QTEST(s.yMin, "yMin");
    QTEST(s.yMax, "yMax");
    QTEST(s.span, "span");
    QTEST(s.prefixText, "prefixText");
    QTEST(s.prefixFactor, "prefixFactor");
    QTEST(s.baseline, "baseline");
    QTEST(s.yTickStep, "yTickStep");
    QTEST(s.positiveTickCount, "positiveTicks");
    QTEST(s.negativeTickCount, "negativeTicks");
    // Ties the pixel sizes to span and step, so that they can't drift apart when one of them
    // changes.
    QCOMPARE(s.yPixelsPerUnit, plot.height() / s.span);
    QCOMPARE(s.yPixelsPerTick, s.yPixelsPerUnit * s.yTickStep);
    // Every tick is at least 30 pixels apart and all of them fit into the plot area.
    QVERIFY(s.yPixelsPerTick >= 30.0);
    // The extra pixel absorbs rounding: ten ticks of 40 pixels fill the 400 exactly.
    QVERIFY((s.positiveTickCount + s.negativeTickCount) * s.yPixelsPerTick <= plot.height() + 1);
}

void TestChartScale::xTicks_data()
{
    // The tick count is the number of whole steps in the visible points: 1000000 / 160000 = 6.25
    // gives 6.
    QTest::addColumn<int>("visible");
    QTest::addColumn<double>("xPixelsPerPoint");
    QTest::addColumn<int>("pointsPerXTick");
    QTest::addColumn<int>("xTickCount");

    QTest::newRow("one point") << 1 << 500.0 << 1 << 1;
    // One point a tick would be 50 pixels, which is too close; two make 100.
    QTest::newRow("ten") << 10 << 50.0 << 2 << 5;
    QTest::newRow("hundred") << 100 << 5.0 << 20 << 5;
    QTest::newRow("thousand") << 1000 << 0.5 << 200 << 5;
    QTest::newRow("million") << 1000000 << 0.0005 << 160000 << 6;
}

void TestChartScale::xTicks()
{
    QFETCH(int, visible);

    ChartScale s;
    s.compute(plot, 0.0, 1.0, visible, false);
    s.computeTicks(plot, true);
    QTEST(s.xPixelsPerPoint, "xPixelsPerPoint");
    QTEST(s.pointsPerXTick, "pointsPerXTick");
    QTEST(s.xTickCount, "xTickCount");
    QCOMPARE(s.xPixelsPerTick, s.pointsPerXTick * s.xPixelsPerPoint);
}

void TestChartScale::noTicksWithoutDataOrArea_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<bool>("hasData");

    QTest::newRow("no data") << plot << false;
    QTest::newRow("no width") << QRect(88, 40, 0, 400) << true;
    QTest::newRow("negative height") << QRect(88, 40, 500, -20) << true;
}

void TestChartScale::noTicksWithoutDataOrArea()
{
    QFETCH(QRect, area);
    QFETCH(bool, hasData);

    // The same object first gets real ticks, so the zeros below prove that old values are reset
    // and not merely that a new scale starts empty.
    ChartScale s;
    s.compute(plot, 0.0, 5.0, 10, false);
    s.computeTicks(plot, true);
    QVERIFY(s.xTickCount > 0);
    s.compute(area, 0.0, 5.0, 10, false);
    s.computeTicks(area, hasData);
    QCOMPARE(s.xTickCount, 0);
    QCOMPARE(s.positiveTickCount, 0);
    QCOMPARE(s.negativeTickCount, 0);
    QCOMPARE(s.pointsPerXTick, 0);
    QCOMPARE(s.yTickStep, 0.0);
}

// Runs without an application object, so a test that needs widgets or fonts can't be added here.
QTEST_APPLESS_MAIN(TestChartScale)
#include "TestChartScale.moc"
