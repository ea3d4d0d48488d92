// SPDX-License-Identifier: MIT
#include "DmmData.h"
#include "Readings.h"
#include "RecordFlow.h"

#include <QtTest>

#include <vector>

// The record flow fed with hand-made readings: for each reading of a sequence, whether it
// starts a new table, is recorded, held back or skipped, and on which chart its point goes.
// The table is counted as the window keeps it: emptied by a new table, one row per record.

namespace {

struct Reading
{
    int function;
    QString functionText;
    QString valueText;
    QString acdc;
};
using Sequence = QVector<Reading>;

Reading dcv(const QString &value)
{
    return {2, QStringLiteral("DCV"), value, QString()};
}
Reading acv(const QString &value)
{
    return {0, QStringLiteral("ACV"), value, QString()};
}
Reading acdc(const QString &half, const QString &value)
{
    return {25, QStringLiteral("AC+DC: ") + half, value, half};
}

// A step as words: "new" and "dual" when set, then "row" with its chart ("chart2") and
// "scaled", or why the reading was not recorded ("paused", "nothing", "limit", "skipped").
QString words(const RecordFlow::Step &step)
{
    QStringList out;
    if (step.newTable)
        out << QStringLiteral("new");
    if (step.dual)
        out << QStringLiteral("dual");
    switch (step.hold) {
    case RecordFlow::Hold::Paused:
        out << QStringLiteral("paused");
        break;
    case RecordFlow::Hold::NothingRecorded:
        out << QStringLiteral("nothing");
        break;
    case RecordFlow::Hold::LimitReached:
        out << QStringLiteral("limit");
        break;
    case RecordFlow::Hold::None:
        if (!step.record)
            out << QStringLiteral("skipped");
        break;
    }
    if (step.record) {
        out << QStringLiteral("row");
        if (step.secondChart)
            out << QStringLiteral("chart2");
        if (step.prefixScaling)
            out << QStringLiteral("scaled");
    }
    return out.join(QLatin1Char(' '));
}

QStringList repeated(const QString &step, int times)
{
    QStringList out;
    for (int i = 0; i < times; ++i)
        out << step;
    return out;
}

Sequence dcvRun(int count)
{
    Sequence out;
    for (int i = 0; i < count; ++i)
        out << dcv(QString::number(i + 1));
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Sequence)
Q_DECLARE_METATYPE(RecordFlow::Settings)

class TestRecordFlow : public QObject
{
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void prefixScaling_data();
    void prefixScaling();
    void heldReadingIsNotTheLastRecorded();
    void restartStartsANewTable();
};

void TestRecordFlow::steps_data()
{
    QTest::addColumn<RecordFlow::Settings>("settings");
    QTest::addColumn<Sequence>("readings");
    QTest::addColumn<QStringList>("expected");

    // Recording, as after Connect; 100 sample points, no repeat filter.
    RecordFlow::Settings limited;
    limited.recording = true;
    limited.samplePoints = 100;

    // Capacity. Another function empties the table, so recording starts again.
    QTest::newRow("100 points, 105 readings") << limited << (dcvRun(105) << acv("7"))
                                              << (QStringList{"new row"} + repeated("row", 99) +
                                                  repeated("limit", 5) + QStringList{"new row"});
    QTest::newRow("100 points, exactly 100")
        << limited << (dcvRun(100) << acv("7"))
        << (QStringList{"new row"} + repeated("row", 99) + QStringList{"new row"});
    RecordFlow::Settings none = limited;
    none.samplePoints = 0;
    QTest::newRow("0 points records nothing")
        << none << (dcvRun(5) << acv("7"))
        << (QStringList{"new nothing"} + repeated("nothing", 4) + QStringList{"new nothing"});
    RecordFlow::Settings infinite = limited;
    infinite.infinite = true;
    infinite.samplePoints = 3;
    QTest::newRow("infinite ignores the limit")
        << infinite << dcvRun(10) << (QStringList{"new row"} + repeated("row", 9));
    RecordFlow::Settings paused = limited;
    paused.recording = false;
    QTest::newRow("paused records nothing, still sees the function change")
        << paused << Sequence{dcv("1"), dcv("2"), acv("3")}
        << QStringList{"new paused", "paused", "new paused"};

    // The repeat filter.
    RecordFlow::Settings skip = limited;
    skip.skipRepeat = true;
    const Sequence run = {dcv("1.234"), dcv("1.234"), dcv("1.235"), dcv("1.234")};
    QTest::newRow("skip: equal neighbours once")
        << skip << run << QStringList{"new row", "skipped", "row", "row"};
    QTest::newRow("no skip: all of them")
        << limited << run << QStringList{"new row", "row", "row", "row"};
    QTest::newRow("skip compares text, not value")
        << skip << Sequence{dcv("1.230"), dcv("1.23"), dcv("1.23")}
        << QStringList{"new row", "row", "skipped"};
    QTest::newRow("skip: same text after a function change is recorded")
        << skip << Sequence{dcv("0.000"), acv("0.000")} << QStringList{"new row", "new row"};

    // A change of function, there and back.
    QTest::newRow("function change starts a new table")
        << limited << Sequence{dcv("1"), dcv("2"), dcv("3"), acv("0.5"), dcv("4"), dcv("5")}
        << QStringList{"new row", "row", "row", "new row", "new row", "row"};

    // AC+DC: one function for the table in spite of the changing suffix, AC on the first
    // chart, DC on the second; leaving and coming back starts a new table.
    QTest::newRow("AC+DC splits between the charts")
        << limited
        << Sequence{acdc("AC", "1.1"), acdc("DC", "2.1"), acdc("AC", "1.2"), acdc("DC", "2.2"),
                    acdc("DC", "2.3"), dcv("5"),          acdc("DC", "2.4")}
        << QStringList{"new dual row",       "dual row chart2", "dual row",
                       "dual row chart2",    "dual row chart2", "new row",
                       "new dual row chart2"};
}

void TestRecordFlow::steps()
{
    QFETCH(RecordFlow::Settings, settings);
    QFETCH(Sequence, readings);
    QFETCH(QStringList, expected);

    Readings made;
    RecordFlow flow;
    int rows = 0;
    QStringList got;
    for (const Reading &each : readings) {
        const auto data = made.make(each.function, each.functionText, each.valueText,
                                    QStringLiteral("V"), each.acdc);
        const RecordFlow::Step step = flow.next(*data, settings, rows);
        if (step.newTable)
            rows = 0;
        if (step.record)
            ++rows;
        got << words(step);
    }
    QCOMPARE(got, expected);
}

// Which functions the first chart labels with a unit prefix.
void TestRecordFlow::prefixScaling_data()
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
    QTest::newRow("second FREQ") << 22 << "FREQ" << true;
    QTest::newRow("AC+DC") << 25 << "AC+DC: AC" << false;
}

void TestRecordFlow::prefixScaling()
{
    QFETCH(int, function);
    QFETCH(QString, functionText);
    QFETCH(bool, prefixScaling);

    Readings made;
    RecordFlow flow;
    const RecordFlow::Settings settings{true, true, 0, false};
    for (const QString &value : {QStringLiteral("12.345"), QStringLiteral("-0.001")}) {
        const auto data = made.make(function, functionText, value);
        const RecordFlow::Step step = flow.next(*data, settings, 0);
        QVERIFY(step.record);
        QCOMPARE(step.prefixScaling, prefixScaling);
    }
}

void TestRecordFlow::heldReadingIsNotTheLastRecorded()
{
    Readings made;
    RecordFlow flow;
    RecordFlow::Settings settings{true, false, 1, true};
    QVERIFY(flow.next(*made.make(2, "DCV", "1.000"), settings, 0).record);
    QCOMPARE(flow.next(*made.make(2, "DCV", "2.000"), settings, 1).hold,
             RecordFlow::Hold::LimitReached);
    // Without the limit the repeat filter compares with 1.000, the last one recorded.
    settings.infinite = true;
    QCOMPARE(words(flow.next(*made.make(2, "DCV", "1.000"), settings, 1)),
             QStringLiteral("skipped"));
    QCOMPARE(words(flow.next(*made.make(2, "DCV", "2.000"), settings, 1)), QStringLiteral("row"));
}

void TestRecordFlow::restartStartsANewTable()
{
    Readings made;
    RecordFlow flow;
    const RecordFlow::Settings settings{true, true, 0, true};
    QVERIFY(flow.next(*made.make(2, "DCV", "1"), settings, 0).newTable);
    QVERIFY(!flow.next(*made.make(2, "DCV", "2"), settings, 1).newTable);
    // As after an import: the same function and text start a new table and are recorded.
    flow.restart();
    const RecordFlow::Step step = flow.next(*made.make(2, "DCV", "2"), settings, 5);
    QVERIFY(step.newTable);
    QVERIFY(step.record);
}

QTEST_GUILESS_MAIN(TestRecordFlow)
#include "TestRecordFlow.moc"
