// SPDX-License-Identifier: MIT
#include "UnitPrefix.h"

#include <QtTest>

// Checks prefix lookup, the order of the prefix table and the text of the unit constants. Each
// _data slot fills the rows that Qt Test feeds one at a time to the slot of the same name, while
// tableOrder has no rows and runs once.
class TestUnitPrefix : public QObject
{
    Q_OBJECT
private slots:
    void prefixMultiplier_data();
    void prefixMultiplier();
    void tableOrder();
    void unitSymbols_data();
    void unitSymbols();
};

void TestUnitPrefix::prefixMultiplier_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<double>("multiplier");
    QTest::newRow("T") << "T" << 1e12;
    QTest::newRow("G") << "G" << 1e9;
    QTest::newRow("M") << "M" << 1e6;
    QTest::newRow("k") << "k" << 1e3;
    QTest::newRow("K") << "K" << 1e3;
    QTest::newRow("blank") << " " << 1.0;
    QTest::newRow("empty") << "" << 1.0;
    QTest::newRow("m") << "m" << 1e-3;
    QTest::newRow("u") << "u" << 1e-6;
    QTest::newRow("n") << "n" << 1e-9;
    QTest::newRow("p") << "p" << 1e-12;
    // An unknown symbol gives the same 1.0 as no prefix, so a caller cannot tell the two apart by
    // the result.
    QTest::newRow("micro sign is unknown") << QString(QChar(0x00B5)) << 1.0;
    QTest::newRow("capital U is unknown") << "U" << 1.0;
    // The whole text must match: a lookup by first character would give 1e-3 here.
    QTest::newRow("case matters for m") << "mm" << 1.0;
}

void TestUnitPrefix::prefixMultiplier()
{
    QFETCH(QString, symbol);
    QFETCH(double, multiplier);
    // The leading :: picks the free function; without it the name would find this slot, which
    // takes no arguments.
    QCOMPARE(::prefixMultiplier(symbol), multiplier);
}

void TestUnitPrefix::tableOrder()
{
    // The chart's prefix choice scans from the front, so the order is part of the contract.
    const QVector<UnitPrefix> &table = unitPrefixes();
    const QStringList symbols{"T", "G", "M", "k", "K", " ", "", "m", "u", "n", "p"};
    QCOMPARE(table.size(), symbols.size());
    for (int i = 0; i < table.size(); ++i) {
        QCOMPARE(table.at(i).symbol, symbols.at(i));
        // Equal neighbours are allowed because k and K share 1e3, and blank and empty share 1.
        if (i > 0)
            QVERIFY(table.at(i).multiplier <= table.at(i - 1).multiplier);
    }
}

void TestUnitPrefix::unitSymbols_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("expected");
    QTest::newRow("volt") << unitVolt << "V";
    QTest::newRow("hertz") << unitHertz << "Hz";
    QTest::newRow("percent") << unitPercent << "%";
    QTest::newRow("ohm") << unitOhm << QString(QChar(0x03A9));
    QTest::newRow("farad") << unitFarad << "F";
    QTest::newRow("celsius") << unitCelsius << QString(QChar(0x2103));
    QTest::newRow("fahrenheit") << unitFahrenheit << QString(QChar(0x2109));
    QTest::newRow("ampere") << unitAmpere << "A";
    // QCOMPARE treats a null and an empty QString as equal, so either passes.
    QTest::newRow("none") << unitNone << QString();
}

void TestUnitPrefix::unitSymbols()
{
    QFETCH(QString, symbol);
    QFETCH(QString, expected);
    QCOMPARE(symbol, expected);
    QCOMPARE(symbol.size(), expected.size());
}

QTEST_GUILESS_MAIN(TestUnitPrefix)
#include "TestUnitPrefix.moc"
