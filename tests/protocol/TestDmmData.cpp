// SPDX-License-Identifier: MIT
#include "DmmData.h"

#include <QtTest>

class TestDmmData : public QObject
{
    Q_OBJECT
private slots:
    void freshMeasurementIsEmpty();
    void textsAreKeptApart_data();
    void textsAreKeptApart();
    void equalTextsAreShared();
};

namespace {
// Sets text number `which` (unit, range, function, MAX/MIN, peak, AC/DC) and reads them all.
void setText(DmmData &d, int which, const QString &text)
{
    switch (which) {
    case 0:
        d.setUnitText(text);
        break;
    case 1:
        d.setRangeText(text);
        break;
    case 2:
        d.setFunctionText(text);
        break;
    case 3:
        d.setMaxMinText(text);
        break;
    case 4:
        d.setPeakText(text);
        break;
    default:
        d.setAcdcText(text);
        break;
    }
}

QStringList texts(const DmmData &d)
{
    return {d.unitText(),   d.rangeText(), d.functionText(),
            d.maxMinText(), d.peakText(),  d.acdcText()};
}
} // namespace

void TestDmmData::freshMeasurementIsEmpty()
{
    const DmmData d;
    for (const QString &text : texts(d))
        QVERIFY(text.isEmpty());
    QVERIFY(d.valueText().isEmpty());
    QVERIFY(d.time().isNull());
    QVERIFY(!d.modeEntry());
}

void TestDmmData::textsAreKeptApart_data()
{
    QTest::addColumn<int>("which");
    const char *names[] = {"unit", "range", "function", "MAX/MIN", "peak", "AC/DC"};
    for (int i = 0; i < 6; ++i)
        QTest::newRow(names[i]) << i;
}

void TestDmmData::textsAreKeptApart()
{
    QFETCH(int, which);
    // Two measurements with the same texts, then one of them changed: the other keeps its own.
    DmmData a;
    DmmData b;
    for (DmmData *d : {&a, &b}) {
        for (int i = 0; i < 6; ++i)
            setText(*d, i, QStringLiteral("t%1").arg(i));
    }
    const QStringList before = texts(a);
    setText(b, which, QStringLiteral("changed, with ℃"));
    QCOMPARE(texts(a), before);
    QStringList expected = before;
    expected[which] = QStringLiteral("changed, with ℃");
    QCOMPARE(texts(b), expected);
    // And back: the same texts again.
    setText(b, which, before.at(which));
    QCOMPARE(texts(b), before);
    // An empty text is a text like any other.
    setText(a, which, QString());
    QVERIFY(texts(a).at(which).isEmpty());
    QCOMPARE(texts(b), before);
}

void TestDmmData::equalTextsAreShared()
{
    // A long recording keeps one copy of the texts its readings have in common.
    DmmData a;
    DmmData b;
    a.setUnitText(QStringLiteral("mV"));
    a.setFunctionText(QStringLiteral("DCmV"));
    b.setFunctionText(QString::fromLatin1("DCmV"));
    b.setUnitText(QString::fromLatin1("mV"));
    QVERIFY(&a.unitText() == &b.unitText());
    QVERIFY(&a.functionText() == &b.functionText());
    b.setRangeText(QStringLiteral("60"));
    QVERIFY(&a.unitText() != &b.unitText());
    QCOMPARE(b.unitText(), QStringLiteral("mV"));
}

QTEST_GUILESS_MAIN(TestDmmData)
#include "TestDmmData.moc"
