// SPDX-License-Identifier: MIT
#include "ChartLine.h"
#include "DMMChart.h"
#include "DataModel.h"
#include "DmmData.h"
#include "MyDmm.h"
#include "Readings.h"
#include "Widget.h"

#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The record flow fed with hand-made readings: what lands in the table and the charts, what
// is dropped (and deleted), and what a change of function clears.
class TestRecordFlow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() before and cleanup() after each test function, and for a data-driven
    // test around each row of its table.
    void init();
    void cleanup();

    // Qt Test pairs the slots by name: capacity_data() fills the table, then capacity() runs once
    // per row.
    void capacity_data();
    void capacity();
    void skipRepeat_data();
    void skipRepeat();
    void unrecordedReadingsAreDeleted();
    void functionChangeClearsTableAndChart();
    void sameTextAfterFunctionChangeIsRecorded();
    void acdcSplitsBetweenTheCharts();
    void chartLabelAndPrefixScaling_data();
    void chartLabelAndPrefixScaling();

private:
    // A reading in volts, owned by whoever it is fed to.
    DmmData *reading(int function, const QString &functionText, const QString &valueText,
                     const QString &acdc = QString())
    {
        return m_readings.make(function, functionText, valueText, QStringLiteral("V"), acdc)
            .release();
    }
    // The slot is called directly, not through a queued signal, so the reading is fully handled
    // when feed() returns and a test can check the result at once.
    void feed(DmmData *data) { m_window->slotDmmDisplay(data); }
    int rows() const { return m_window->m_dataModel->rowCount(); }
    int points(DMMChart *chart) const { return chart->line(0)->count(); }
    DMMChart *chart() const { return m_window->m_chart; }
    DMMChart *chart2() const;

    // Members are destroyed in reverse order of declaration, so this one has to stay above
    // m_window.
    Readings m_readings; // outlives the window, which keeps the readings
    std::unique_ptr<Widget> m_window;
    QTemporaryDir m_recordings; // where the runs a function change ends are saved
};

void TestRecordFlow::init()
{
    // A fresh window per run keeps rows, chart points and meter options from leaking into the next
    // one.
    m_window = std::make_unique<Widget>();
    // As after Connect: the readings fed here are recorded.
    m_window->m_recording = true;
    m_window->m_recordingsPath = m_recordings.path();
    // m_readings survives between runs, so its clock is set back here. The first reading is
    // stamped 10:15:30 and each further one a second later, which the expected chart labels rely
    // on.
    m_readings.startAt(QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30)));
}

void TestRecordFlow::cleanup()
{
    // Destroys the window while m_readings and the recordings directory still exist.
    m_window.reset();
}

DMMChart *TestRecordFlow::chart2() const
{
    return m_window->findChild<DMMChart *>(QStringLiteral("chart2"));
}

void TestRecordFlow::capacity_data()
{
    QTest::addColumn<bool>("infinite");
    QTest::addColumn<int>("samplePoints");
    QTest::addColumn<int>("readings");
    QTest::addColumn<int>("expectedRows");

    QTest::newRow("100 points, 105 readings") << false << 100 << 105 << 100;
    QTest::newRow("100 points, exactly 100") << false << 100 << 100 << 100;
    // With a limit of 0 even the first reading after a function change is dropped, hence the
    // qMin() at the end of capacity().
    QTest::newRow("0 points records nothing") << false << 0 << 5 << 0;
    QTest::newRow("infinite ignores the limit") << true << 3 << 10 << 10;
}

void TestRecordFlow::capacity()
{
    QFETCH(bool, infinite);
    QFETCH(int, samplePoints);
    QFETCH(int, readings);
    QFETCH(int, expectedRows);

    m_window->m_meter->setInfinite(infinite);
    m_window->m_meter->setSamplePoints(samplePoints);
    // Every text differs, so the repeat filter cannot drop any of them. Counting from 1 makes the
    // last text equal to the number of readings, which the panel check uses.
    for (int i = 0; i < readings; ++i)
        feed(reading(2, "DCV", QString::number(i + 1)));

    QCOMPARE(rows(), expectedRows);
    QCOMPARE(points(chart()), expectedRows);
    // The panel shows every reading, recorded or not.
    auto *lcd = m_window->findChild<QLineEdit *>(QStringLiteral("lcdPrimary"));
    QCOMPARE(lcd->text(), QString::number(readings));

    if (!infinite) {
        // Another function empties the table, so recording starts again.
        feed(reading(0, "ACV", "7"));
        // With a limit of 100 the ACV reading becomes the only row; with a limit of 0 the table
        // stays empty.
        QCOMPARE(rows(), qMin(1, samplePoints));
    }
}

void TestRecordFlow::skipRepeat_data()
{
    QTest::addColumn<bool>("skip");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("recorded");

    // The last 1.234 is expected again because a reading is compared with the one before it, not
    // with everything recorded so far.
    const QStringList run = {"1.234", "1.234", "1.235", "1.234"};
    QTest::newRow("skip: equal neighbours once")
        << true << run << QStringList{"1.234", "1.235", "1.234"};
    QTest::newRow("no skip: all of them") << false << run << run;
    QTest::newRow("skip compares text, not value")
        << true << QStringList{"1.230", "1.23", "1.23"} << QStringList{"1.230", "1.23"};
}

void TestRecordFlow::skipRepeat()
{
    QFETCH(bool, skip);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, recorded);

    m_window->m_meter->setSkipRepeat(skip);
    for (const QString &text : texts)
        feed(reading(2, "DCV", text));

    QStringList got;
    // Column 4 holds the value text, column 2 the function text. Comparing the whole list checks
    // the order as well as the count.
    for (int row = 0; row < rows(); ++row)
        got << m_window->m_dataModel->index(row, 4).data().toString();
    QCOMPARE(got, recorded);
    QCOMPARE(points(chart()), recorded.size());
}

void TestRecordFlow::unrecordedReadingsAreDeleted()
{
    m_window->m_meter->setInfinite(false);
    m_window->m_meter->setSamplePoints(1);
    m_window->m_meter->setSkipRepeat(true);

    // A QPointer turns null when its object is deleted, so it can be tested afterwards where a raw
    // pointer would dangle.
    QPointer<DmmData> kept = reading(2, "DCV", "1.000");
    feed(kept);
    // Dropped by the capacity check.
    QPointer<DmmData> overCapacity = reading(2, "DCV", "2.000");
    feed(overCapacity);
    // Lifting the limit lets the next reading get past the capacity check to the repeat filter.
    // Its text equals the last recorded 1.000, not the dropped 2.000, so a dropped reading must
    // not count as the previous one.
    m_window->m_meter->setInfinite(true);
    // Dropped by the repeat filter.
    QPointer<DmmData> repeated = reading(2, "DCV", "1.000");
    feed(repeated);

    QVERIFY(kept);
    // No event loop runs in between, so the deletion has to happen within feed(); a deleteLater()
    // would leave the pointer set here.
    QVERIFY(!overCapacity);
    QVERIFY(!repeated);
    QCOMPARE(rows(), 1);
    // Null is ignored.
    feed(nullptr);
    QCOMPARE(rows(), 1);
}

void TestRecordFlow::functionChangeClearsTableAndChart()
{
    QPointer<DmmData> firstOfDcv = reading(2, "DCV", "1");
    feed(firstOfDcv);
    feed(reading(2, "DCV", "2"));
    feed(reading(2, "DCV", "3"));
    QCOMPARE(rows(), 3);
    QCOMPARE(points(chart()), 3);

    feed(reading(0, "ACV", "0.5"));
    // The table deleted what it held.
    QVERIFY(!firstOfDcv);
    // The reading that brings the new function is itself kept, as the first row after the
    // clearing.
    QCOMPARE(rows(), 1);
    QCOMPARE(points(chart()), 1);
    QCOMPARE(m_window->m_dataModel->index(0, 2).data().toString(), QStringLiteral("ACV"));
    QCOMPARE(chart()->line(0)->point(0).value, 0.5);

    // Back again: cleared once more.
    feed(reading(2, "DCV", "4"));
    feed(reading(2, "DCV", "5"));
    QCOMPARE(rows(), 2);
    QCOMPARE(points(chart()), 2);
}

void TestRecordFlow::sameTextAfterFunctionChangeIsRecorded()
{
    m_window->m_meter->setSkipRepeat(true);
    feed(reading(2, "DCV", "0.000"));
    feed(reading(0, "ACV", "0.000"));
    QCOMPARE(rows(), 1);
    // The row count alone would also be 1 if the second reading had been dropped as a repeat, so
    // the function text shows which of the two is there.
    QCOMPARE(m_window->m_dataModel->index(0, 2).data().toString(), QStringLiteral("ACV"));
}

void TestRecordFlow::acdcSplitsBetweenTheCharts()
{
    // isHidden() reports the widget's own flag, whereas isVisible() is also false while the parent
    // window is not shown.
    QVERIFY(chart2()->isHidden());
    // The function number stays 25 while the text alternates. The last argument picks the chart:
    // AC goes to the first, DC to the second.
    feed(reading(25, "AC+DC: AC", "1.1", "AC"));
    feed(reading(25, "AC+DC: DC", "2.1", "DC"));
    feed(reading(25, "AC+DC: AC", "1.2", "AC"));
    feed(reading(25, "AC+DC: DC", "2.2", "DC"));
    feed(reading(25, "AC+DC: DC", "2.3", "DC"));

    // One function for the table in spite of the changing suffix.
    QCOMPARE(rows(), 5);
    QVERIFY(!chart2()->isHidden());
    QCOMPARE(points(chart()), 2);
    QCOMPARE(points(chart2()), 3);
    QCOMPARE(chart()->line(0)->point(1).value, 1.2);
    QCOMPARE(chart2()->line(0)->point(2).value, 2.3);
    QVERIFY(!chart2()->prefixScaling());
    // The first DC reading was the second one fed, so its stamp is one second after the start.
    QCOMPARE(chart2()->line(0)->label(0), QStringLiteral("2024-03-01 10:15:31: AC+DC: DC 2.1V"));

    // Leaving the function hides the second chart and clears the first.
    feed(reading(2, "DCV", "5"));
    QVERIFY(chart2()->isHidden());
    QCOMPARE(rows(), 1);
    QCOMPARE(points(chart()), 1);

    // Coming back clears the second chart too.
    feed(reading(25, "AC+DC: DC", "2.4", "DC"));
    QVERIFY(!chart2()->isHidden());
    // The DCV point is cleared by the function change and the new DC reading goes to the other
    // chart, which leaves this one empty.
    QCOMPARE(points(chart()), 0);
    QCOMPARE(points(chart2()), 1);
    // This is the seventh reading of the test: 10:15:30 plus six seconds.
    QCOMPARE(chart2()->line(0)->label(0), QStringLiteral("2024-03-01 10:15:36: AC+DC: DC 2.4V"));
}

void TestRecordFlow::chartLabelAndPrefixScaling_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<QString>("functionText");
    QTest::addColumn<bool>("prefixScaling");

    QTest::newRow("DCmV") << 3 << "DCmV" << false;
    QTest::newRow("FREQ") << 4 << "FREQ" << true;
    QTest::newRow("RES") << 6 << "RES" << true;
    QTest::newRow("Short-Circuit") << 7 << "Short-Circuit" << true;
    QTest::newRow("Diode") << 8 << "Diode" << false;
    QTest::newRow("CAP") << 9 << "CAP" << true;
    QTest::newRow("DCuA") << 12 << "DCuA" << false;
    QTest::newRow("hFE") << 18 << "hFE" << true;
    QTest::newRow("Live") << 19 << "Live" << true;
    QTest::newRow("NCV") << 20 << "NCV" << true;
    // Shares its text with function 4 but has another number, so both numbers are covered.
    QTest::newRow("second FREQ") << 22 << "FREQ" << true;
}

void TestRecordFlow::chartLabelAndPrefixScaling()
{
    QFETCH(int, function);
    QFETCH(QString, functionText);
    QFETCH(bool, prefixScaling);

    // Start from the opposite setting so that the flow has to set it.
    chart()->setPrefixScaling(!prefixScaling);
    DmmData *first = reading(function, functionText, "12.345");
    // Only the first reading gets mV; the second keeps V, so the labels show that each point
    // carries its own unit.
    first->setUnitText(QStringLiteral("mV"));
    feed(first);
    feed(reading(function, functionText, "-0.001"));

    QCOMPARE(chart()->prefixScaling(), prefixScaling);
    QCOMPARE(chart()->line(0)->label(0),
             QStringLiteral("2024-03-01 10:15:30: %1 12.345mV").arg(functionText));
    QCOMPARE(chart()->line(0)->label(1),
             QStringLiteral("2024-03-01 10:15:31: %1 -0.001V").arg(functionText));
    // The point takes its time from the reading, not from the moment it was fed.
    QCOMPARE(chart()->line(0)->point(0).time, QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30)));
}

QTEST_MAIN(TestRecordFlow)
#include "TestRecordFlow.moc"
