// SPDX-License-Identifier: MIT
#include "MeterModel.h"
#include "ModeTables.h"

#include <QtTest>

#include <algorithm>

namespace {
bool isKnown(const QString &name)
{
    const QList<MeterModel> &known = MeterModels::known();
    return std::any_of(known.begin(), known.end(),
                       [&](const MeterModel &model) { return model.name == name; });
}
} // namespace

class TestMeterModel : public QObject
{
    Q_OBJECT
private slots:
    void describe_data();
    void describe();
    void knownNamesAreUnique();
    void defaultsAreKnown();
    void offeredModels();
};

void TestMeterModel::describe_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("tableB");
    QTest::addColumn<bool>("peak");

    QTest::newRow("connection default") << "RX52K+" << true << false << true;
    // Read with table A until the replies tell; its letters would say table A too.
    QTest::newRow("automatic") << "Automatic" << true << false << true;
    QTest::newRow("automatic, small") << "automatic" << false << false << true;
    QTest::newRow("connection default, small") << "rx52k+" << false << false << true;
    QTest::newRow("window default") << "RX730F" << true << false << true;
    QTest::newRow("window default, small") << "rx730f" << false << false << true;
    QTest::newRow("AC+DC model") << "RX730E" << true << true << true;
    QTest::newRow("AC+DC model, small") << "rx730e" << false << true << true;
    QTest::newRow("AC+DC model, mixed") << "Rx730e" << false << true << true;
    QTest::newRow("capital E") << "RX52E" << false << true << true;
    QTest::newRow("capital B") << "XB-1" << false << false << false;
    QTest::newRow("small b keeps the peak modes") << "xb-1" << false << false << true;
    QTest::newRow("B and e") << "RX52Be" << false << true << false;
    QTest::newRow("small e elsewhere") << "meter" << false << true << true;
    QTest::newRow("spaces around a known name") << " RX730F " << false << false << true;
    QTest::newRow("accented E is not e") << QString(QChar(0x00C9)) << false << false << true;
    QTest::newRow("empty") << "" << false << false << true;
}

void TestMeterModel::describe()
{
    QFETCH(QString, name);
    QFETCH(bool, known);
    QFETCH(bool, tableB);
    QFETCH(bool, peak);

    const MeterModel model = MeterModels::describe(name);
    QCOMPARE(model.name, name);
    QCOMPARE(model.modeTable == ModeTable::B, tableB);
    QCOMPARE(model.readsAcdc(), tableB);
    QCOMPARE(model.hasPeakActions, peak);
    QCOMPARE(model.automatic, name == QLatin1String("Automatic"));

    QCOMPARE(isKnown(name), known);
    // Only known models can be offered by the Options dialog.
    if (!known)
        QVERIFY(!model.optionsText);

    // The meter connection reads the replies with that table: AC+DC only in table B.
    ModeTables tables;
    tables.selectModeTable(tableB ? ModeTable::A : ModeTable::B);
    tables.selectModeTable(name);
    QCOMPARE(tables.isTableBCurrent(), tableB);
    QCOMPARE(tables.findModeEntry(25, '2') != nullptr, model.readsAcdc());
}

void TestMeterModel::knownNamesAreUnique()
{
    // describe() takes the first row of a name, so a second one would never be read.
    QSet<QString> names;
    for (const MeterModel &model : MeterModels::known()) {
        QVERIFY2(!model.name.isEmpty(), "a known model without a name");
        QVERIFY2(!names.contains(model.name), qPrintable(model.name));
        names.insert(model.name);
    }
}

void TestMeterModel::defaultsAreKnown()
{
    for (const QString &name :
         {MeterModels::connectionDefault(), MeterModels::windowDefault(), MeterModels::automatic()})
        QVERIFY2(isKnown(name), qPrintable(name));
    // The meter connection starts on table A, the window offers its own model.
    QVERIFY(!MeterModels::describe(MeterModels::connectionDefault()).readsAcdc());
    // Automatic, listed first and assuming table A, is no model to choose for a table A meter.
    QCOMPARE(MeterModels::offeredFor(ModeTable::A).name, MeterModels::windowDefault());
}

void TestMeterModel::offeredModels()
{
    const QList<MeterModel> offered = MeterModels::offered();
    QStringList names;
    for (const MeterModel &model : offered) {
        QVERIFY(model.optionsText);
        // Every entry names its model, but Automatic, which stands for none.
        QCOMPARE(QString::fromLatin1(model.optionsText).contains(QLatin1String("%1")),
                 !model.automatic);
        names.append(model.name);
    }
    QCOMPARE(names, QStringList({QStringLiteral("Automatic"), QStringLiteral("RX730F"),
                                 QStringLiteral("RX730E")}));
    // The model to choose for a meter with AC+DC is the offered one that reads it.
    const MeterModel acdc = MeterModels::offeredFor(ModeTable::B);
    QCOMPARE(acdc.name, QStringLiteral("RX730E"));
    QVERIFY(acdc.readsAcdc());
}

QTEST_APPLESS_MAIN(TestMeterModel)
#include "TestMeterModel.moc"
