// SPDX-License-Identifier: MIT
#include "ModeTables.h"
#include "UnitPrefix.h"

#include <QtTest>

// Checks the two built-in tables that turn a function code and range character into a name, unit,
// prefix and limits. A new ModeTables has both tables filled and table A current;
// selectModeTable() changes which table findModeEntry() searches, and buildModeTables() replaces
// the entries of both. The tests cover the contents range by range, the sort order, the choice of
// table by model name, and how long a pointer to an entry stays usable.
class TestModeTables : public QObject
{
    Q_OBJECT
private slots:
    void entryCounts();
    void builtInKeyOrder();
    void functions_data();
    void functions();
    void selectModeTable_data();
    void selectModeTable();
    void reselectingKeepsTheCurrentTable();
    void rebuildKeepsCurrentTableValid();
};

void TestModeTables::entryCounts()
{
    ModeTables tables;
    // The sizes are the sums of the range counts in functions_data(): 50 + 13 common ones for
    // table A, 60 + 13 for table B. A range added to a table has to be added there and here.
    QCOMPARE(tables.tableA().size(), 63);
    QCOMPARE(tables.tableB().size(), 73);
    QCOMPARE(tables.currentTable(), tables.tableA());
}

void TestModeTables::builtInKeyOrder()
{
    // Function code ascending, within a function range character ascending, ranges from "0".
    ModeTables tables;
    for (const QList<ModeEntry *> *table : {&tables.tableA(), &tables.tableB()}) {
        for (int i = 0; i < table->size(); ++i) {
            const ModeEntry *e = table->at(i);
            // For function 2, range '1', the key is 2 * 256 + 49 = 561. Range characters stay
            // below 256, so keys of different functions cannot overlap.
            QCOMPARE(e->key(), e->functionCode() * 256 + e->rangeCharacter());
            // The first entry of each function must be range '0' and each further one the next
            // character, so a gap in the ranges fails here. The test for i == 0 comes first
            // because there is no earlier entry to read.
            if (i == 0 || table->at(i - 1)->functionCode() != e->functionCode())
                QCOMPARE(e->rangeCharacter(), int('0'));
            else
                QCOMPARE(e->rangeCharacter(), table->at(i - 1)->rangeCharacter() + 1);
            // Strictly ascending keys also rule out duplicates.
            if (i > 0)
                QVERIFY(table->at(i - 1)->key() < e->key());
        }
    }
}

void TestModeTables::functions_data()
{
    // One row per function of each table: its range count and its last range.
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("ranges");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("fullScale");
    QTest::addColumn<int>("upperLimit");

    struct Row
    {
        // prefix, fullScale and upperLimit describe the last range of the function; earlier ranges
        // may differ, for instance in their prefix.
        int code;
        int ranges;
        const char *name;
        QString unit;
        const char *prefix;
        int fullScale;
        int upperLimit;
    };
    // Functions 18 to 23 are the same in both tables. So FREQ under code 22 has six ranges up to 9
    // MHz even on table B, where code 4 has eight up to 220 MHz.
    const QList<Row> common = {
        {18, 1, "hFE", unitNone, "", 6000, 0}, {19, 1, "Live", unitNone, "", 6000, 0},
        {20, 2, "NCV", unitNone, "", 6000, 0}, {21, 2, "LozV", unitVolt, "", 1000, 0},
        {22, 6, "FREQ", unitHertz, "M", 9, 0}, {23, 1, "Duty Cycle", unitPercent, "", 999, 0},
    };
    // upperLimit is non-zero just for the two temperature functions, 10 and 11, where fullScale
    // holds the lower limit instead.
    const QList<Row> a = {
        {0, 4, "ACV", unitVolt, "", 1000, 0},
        {1, 2, "ACmV", unitVolt, "m", 600, 0},
        {2, 4, "DCV", unitVolt, "", 1000, 0},
        {3, 2, "DCmV", unitVolt, "m", 600, 0},
        {4, 6, "FREQ", unitHertz, "M", 9, 0},
        {5, 1, "Duty Cycle", unitPercent, "", 999, 0},
        {6, 6, "RES", unitOhm, "M", 60, 0},
        {7, 1, "Short-Circuit", unitOhm, "", 600, 0},
        {8, 1, "Diode", unitVolt, "", 6, 0},
        {9, 7, "CAP", unitFarad, "m", 60, 0},
        {10, 2, "Temperature", unitCelsius, "", 300, 1000},
        {11, 2, "Temperature", unitFahrenheit, "", 572, 1832},
        {12, 2, "DCuA", unitAmpere, "u", 6000, 0},
        {13, 2, "ACuA", unitAmpere, "u", 6000, 0},
        {14, 2, "DCmA", unitAmpere, "m", 600, 0},
        {15, 2, "ACmA", unitAmpere, "m", 600, 0},
        {16, 2, "DCA", unitAmpere, "", 10, 0},
        {17, 2, "ACA", unitAmpere, "", 10, 0},
    };
    const QList<Row> b = {
        {0, 4, "ACV", unitVolt, "", 1000, 0},
        {1, 1, "ACmV", unitVolt, "m", 220, 0},
        {2, 4, "DCV", unitVolt, "", 1000, 0},
        {3, 1, "DCmV", unitVolt, "m", 220, 0},
        {4, 8, "FREQ", unitHertz, "M", 220, 0},
        {5, 1, "Duty Cycle", unitPercent, "", 999, 0},
        {6, 7, "RES", unitOhm, "M", 220, 0},
        {7, 1, "Short-Circuit", unitOhm, "", 200, 0},
        {8, 1, "Diode", unitVolt, "", 2, 0},
        {9, 8, "CAP", unitFarad, "m", 220, 0},
        {10, 2, "Celsius", unitCelsius, "", 300, 1000},
        {11, 2, "Celsius", unitFahrenheit, "", 572, 1832},
        {12, 2, "DCuA", unitAmpere, "u", 2200, 0},
        {13, 2, "ACuA", unitAmpere, "u", 2200, 0},
        {14, 2, "DCmA", unitAmpere, "m", 220, 0},
        {15, 2, "ACmA", unitAmpere, "m", 220, 0},
        {16, 2, "DCA", unitAmpere, "", 22, 0},
        {17, 2, "ACA", unitAmpere, "", 22, 0},
        {24, 4, "LPF", unitVolt, "", 1000, 0},
        {25, 4, "AC+DC", unitVolt, "", 1000, 0},
    };
    // The code is part of the row name because names repeat within a table, such as FREQ for 4 and
    // 22.
    const auto add = [](const char *model, const QList<Row> &rows) {
        for (const Row &r : rows)
            QTest::addRow("%s %d %s", model, r.code, r.name)
                << model << r.code << r.ranges << r.name << r.unit << r.prefix << r.fullScale
                << r.upperLimit;
    };
    add("A", a + common);
    add("B", b + common);
}

void TestModeTables::functions()
{
    QFETCH(QString, model);
    QFETCH(int, code);
    QFETCH(int, ranges);
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QFETCH(QString, prefix);
    QFETCH(int, fullScale);
    QFETCH(int, upperLimit);

    ModeTables tables;
    // "A" and "B" are labels of this test, not model names; they are turned into names without and
    // with an E.
    tables.selectModeTable(model == "B" ? QStringLiteral("RX730E") : QStringLiteral("RX730F"));
    for (int r = 0; r < ranges; ++r) {
        const ModeEntry *e = tables.findModeEntry(quint8(code), quint8('0' + r));
        QVERIFY(e);
        QCOMPARE(e->name(), name);
        QCOMPARE(e->unit(), unit);
        // Entries without an upper limit hold an integer 0 and not an invalid QVariant, so the
        // type must be Int for each range.
        QCOMPARE(e->upperLimit().type(), QVariant::Int);
        if (code != 10 && code != 11)
            QCOMPARE(e->upperLimit().toInt(), 0);
    }
    // Every row has at least one range and the loop has just found this entry, so last is not
    // null.
    const ModeEntry *last = tables.findModeEntry(quint8(code), quint8('0' + ranges - 1));
    QCOMPARE(last->prefix(), prefix);
    QCOMPARE(last->fullScale(), fullScale);
    QCOMPARE(last->upperLimit().toInt(), upperLimit);
    // The character after the last range must find nothing, which makes the count exact: DCV with
    // four ranges has '0' to '3', and '4' gives null.
    QVERIFY(!tables.findModeEntry(quint8(code), quint8('0' + ranges)));
}

void TestModeTables::selectModeTable_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("tableB");
    QTest::newRow("default model") << "RX52K+" << false;
    QTest::newRow("window's model") << "RX730F" << false;
    QTest::newRow("capital E") << "RX730E" << true;
    // One e anywhere in the name is enough; it need not be a suffix.
    QTest::newRow("small e") << "meter" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("accented E is not e") << QString(QChar(0x00C9)) << false;
}

void TestModeTables::selectModeTable()
{
    QFETCH(QString, model);
    QFETCH(bool, tableB);
    ModeTables tables;
    // Goes to table B and back first, so the rows that expect table A also show that an earlier
    // switch leaves nothing behind.
    tables.selectModeTable(QStringLiteral("RX730E"));
    tables.selectModeTable(QStringLiteral("RX730F"));
    tables.selectModeTable(model);
    QCOMPARE(tables.isTableBCurrent(), tableB);
    QCOMPARE(tables.currentTable(), tableB ? tables.tableB() : tables.tableA());
    // Function 25 exists in table B alone, so this shows that the lookup really follows the
    // selected table and not just the flag.
    const ModeEntry *acdc = tables.findModeEntry(25, '2');
    QCOMPARE(acdc != nullptr, tableB);
    if (acdc)
        QCOMPARE(acdc->fullScale(), 220);
}

void TestModeTables::reselectingKeepsTheCurrentTable()
{
    ModeTables tables;
    tables.selectModeTable(QStringLiteral("RX730E"));
    const ModeEntry *entry = tables.findModeEntry(2, '1');
    tables.selectModeTable(QStringLiteral("RX730E"));
    tables.selectModeTable(QStringLiteral("e"));
    // The same pointer must come back: selecting the current table again, even by another name
    // with an e, must not rebuild entries that measurements may still point to.
    QCOMPARE(tables.findModeEntry(2, '1'), entry);
    // Index 6 follows from the order of table B: four ACV entries, one ACmV entry, then DCV '0' at
    // 5 and '1' at 6.
    QCOMPARE(entry, tables.tableB().at(6));
}

void TestModeTables::rebuildKeepsCurrentTableValid()
{
    // After a rebuild the current table must point at the new entries, not the deleted ones.
    ModeTables tables;
    tables.selectModeTable(QStringLiteral("RX730E"));
    // Pointers to entries obtained before this call must not be used after it. The unchanged sizes
    // below show that the lists are refilled and not appended to.
    tables.buildModeTables();
    QCOMPARE(tables.tableA().size(), 63);
    QCOMPARE(tables.tableB().size(), 73);
    QCOMPARE(tables.currentTable(), tables.tableB());
    // Reads through a new entry of table B, so the selection has to survive the rebuild as well as
    // the pointer.
    QCOMPARE(tables.findModeEntry(25, '3')->fullScale(), 1000);
}

QTEST_GUILESS_MAIN(TestModeTables)
#include "TestModeTables.moc"
