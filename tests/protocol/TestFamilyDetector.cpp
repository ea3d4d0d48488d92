// SPDX-License-Identifier: MIT
// Which replies tell a meter's family, and what the detector makes of a run of them.
#include "FamilyDetector.h"
#include "ModeTables.h"

#include <QtTest>

namespace {

using Finding = FamilyDetector::Finding;

// "25:2" is function 25, range character '2'.
std::pair<quint8, quint8> pair(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    // The range stays the character's code, not its digit, so "25:2" gives 25 and 50. The text
    // needs a colon with a character after it, because at(0) must have one to read.
    return {quint8(parts.value(0).toInt()), quint8(parts.value(1).at(0).toLatin1())};
}

QString findingName(Finding finding)
{
    switch (finding) {
    case Finding::Nothing:
        return QStringLiteral("nothing");
    case Finding::Settled:
        return QStringLiteral("settled");
    case Finding::Contradicted:
        return QStringLiteral("contradicted");
    }
    return QString();
}

} // namespace

class TestFamilyDetector : public QObject
{
    Q_OBJECT
private slots:
    void onlyTheseRepliesTellTheFamily();
    void findings_data();
    void findings();
};

void TestFamilyDetector::onlyTheseRepliesTellTheFamily()
{
    // Every function code a reply can carry and the range characters around the used ones.
    ModeTables tables;
    // Both lists fill in loop order, function first and then range, and the comparisons below
    // depend on it: "9:7" comes before "24:0", which a text sort would turn round.
    QStringList onlyA;
    QStringList onlyB;
    // The counters are ints because a quint8 never reaches 256 and the loop would not end. With 14
    // characters from '.' to ';' for each function, 3584 pairs are tried.
    for (int function = 0; function < 256; ++function) {
        for (int range = '0' - 2; range <= '9' + 2; ++range) {
            // An empty optional equals neither A nor B, so a pair that does not point to a single
            // table lands in no list.
            const std::optional<ModeTable> only =
                tables.onlyTableWith(quint8(function), quint8(range));
            const QString name = QStringLiteral("%1:%2").arg(function).arg(QChar(range));
            if (only == ModeTable::A)
                onlyA << name;
            else if (only == ModeTable::B)
                onlyB << name;
        }
    }
    // The 600 mV ranges of ACmV and DCmV.
    QCOMPARE(onlyA, (QStringList{"1:1", "3:1"}));
    // The highest FREQ, RES and CAP ranges, LPF and AC+DC.
    QCOMPARE(onlyB, (QStringList{"4:6", "4:7", "6:6", "9:7", "24:0", "24:1", "24:2", "24:3", "25:0",
                                 "25:1", "25:2", "25:3"}));
}

void TestFamilyDetector::findings_data()
{
    // True lets the replies choose the table; false means the model fixes it, and replies can only
    // contradict.
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("assumed"); // A or B: remembered, or the model's table
    QTest::addColumn<QStringList>("replies");
    // One finding for each reply, in the same order; table and settled are the state after the
    // last one.
    QTest::addColumn<QStringList>("findings");
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("settled");

    // A reply can settle the table that was already assumed: 3:1 is in A only, so A stays but now
    // counts as settled.
    QTest::newRow("DCmV 600 mV settles A")
        << true << "A" << QStringList{"3:1"} << QStringList{"settled"} << "A" << true;
    QTest::newRow("AC+DC settles B")
        << true << "A" << QStringList{"25:2"} << QStringList{"settled"} << "B" << true;
    QTest::newRow("LPF settles B")
        << true << "A" << QStringList{"24:0"} << QStringList{"settled"} << "B" << true;
    QTest::newRow("CAP 220 mF settles B")
        << true << "A" << QStringList{"9:7"} << QStringList{"settled"} << "B" << true;
    QTest::newRow("DCV and DCmV 60 mV tell nothing")
        << true << "A" << QStringList{"2:0", "3:0"} << QStringList{"nothing", "nothing"} << "A"
        << false;
    QTest::newRow("a remembered B stays while nothing tells")
        << true << "B" << QStringList{"2:1"} << QStringList{"nothing"} << "B" << false;
    QTest::newRow("a remembered B overturned")
        << true << "B" << QStringList{"3:1"} << QStringList{"settled"} << "A" << true;
    // 2:9 has a known function with an unused range, 26:0 an unknown function; neither changes
    // anything.
    QTest::newRow("a pair of no table tells nothing")
        << true << "A" << QStringList{"2:9", "26:0"} << QStringList{"nothing", "nothing"} << "A"
        << false;
    // 24:1 is in B only too, but B is already settled by 25:2, so it brings nothing new.
    QTest::newRow("settled once") << true << "A" << QStringList{"25:2", "24:1", "2:0"}
                                  << QStringList{"settled", "nothing", "nothing"} << "B" << true;
    // Settling is not final: 3:1 is in A only and moves the settled table from B back to A.
    QTest::newRow("another meter on the cable")
        << true << "A" << QStringList{"25:2", "2:0", "3:1"}
        << QStringList{"settled", "nothing", "settled"} << "A" << true;
    // With a fixed model each contradicting reply is reported again, while the table stays A and
    // nothing settles.
    QTest::newRow("a table A model, AC+DC contradicts")
        << false << "A" << QStringList{"25:2", "25:2"}
        << QStringList{"contradicted", "contradicted"} << "A" << false;
    QTest::newRow("a table B model, DCmV 600 mV contradicts")
        << false << "B" << QStringList{"3:1"} << QStringList{"contradicted"} << "B" << false;
    QTest::newRow("a table A model, its own DCmV")
        << false << "A" << QStringList{"3:1"} << QStringList{"nothing"} << "A" << false;
    QTest::newRow("a table B model, DCV tells nothing")
        << false << "B" << QStringList{"2:0"} << QStringList{"nothing"} << "B" << false;
}

void TestFamilyDetector::findings()
{
    QFETCH(bool, automatic);
    QFETCH(QString, assumed);
    QFETCH(QStringList, replies);
    QFETCH(QStringList, findings);
    QFETCH(QString, table);
    QFETCH(bool, settled);

    const auto tableOf = [](const QString &name) {
        return name == QLatin1String("B") ? ModeTable::B : ModeTable::A;
    };
    ModeTables tables;
    FamilyDetector detector(tables);
    detector.restart(tableOf(assumed), automatic);
    QCOMPARE(detector.isAutomatic(), automatic);
    QCOMPARE(detector.table(), tableOf(assumed));
    QVERIFY(!detector.isSettled());

    QStringList found;
    // One detector takes the whole run, so what an earlier reply settled decides the finding for a
    // later one.
    for (const QString &reply : replies) {
        const auto [function, range] = pair(reply);
        found << findingName(detector.take(function, range));
    }
    QCOMPARE(found, findings);
    QCOMPARE(detector.table(), tableOf(table));
    QCOMPARE(detector.isSettled(), settled);

    // A restart (another connection) forgets what the replies showed.
    detector.restart(tableOf(assumed), automatic);
    QVERIFY(!detector.isSettled());
    // After the row "AC+DC settles B" the table has to go from B back to the assumed A.
    QCOMPARE(detector.table(), tableOf(assumed));
}

QTEST_APPLESS_MAIN(TestFamilyDetector)
#include "TestFamilyDetector.moc"
