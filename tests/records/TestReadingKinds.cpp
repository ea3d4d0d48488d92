// SPDX-License-Identifier: MIT
#include "ReadingKinds.h"

#include <QtTest>

namespace {

// A line's fields: function, range and unit, with the others set to something.
ReadingKinds::Fields line(std::string_view function, std::string_view range, std::string_view unit,
                          std::string_view value = "1.000")
{
    ReadingKinds::Fields fields;
    fields[std::size_t(RecordColumn::Number)] = "7";
    fields[std::size_t(RecordColumn::Time)] = "2026-12-20 10:15:30";
    fields[std::size_t(RecordColumn::Function)] = function;
    fields[std::size_t(RecordColumn::Range)] = range;
    fields[std::size_t(RecordColumn::Value)] = value;
    fields[std::size_t(RecordColumn::Unit)] = unit;
    return fields;
}

QString utf8(std::string_view field)
{
    return QString::fromUtf8(field.data(), int(field.size()));
}

} // namespace

// The kinds of reading of a file, told apart by their function, range and unit alone, each
// made once.
class TestReadingKinds : public QObject
{
    Q_OBJECT

private slots:
    void kindsByTheirSharedTexts_data();
    void kindsByTheirSharedTexts();
};

using Fields = ReadingKinds::Fields;
Q_DECLARE_METATYPE(Fields)

void TestReadingKinds::kindsByTheirSharedTexts_data()
{
    QTest::addColumn<Fields>("first");
    QTest::addColumn<Fields>("second");
    QTest::addColumn<bool>("same");

    QTest::newRow("the same texts") << line("DCV", "6", "V") << line("DCV", "6", "V") << true;
    QTest::newRow("another value")
        << line("DCV", "6", "V") << line("DCV", "6", "V", "-O.L") << true;
    QTest::newRow("another unit") << line("DCV", "6", "V") << line("DCV", "6", "mV") << false;
    // The texts run together alike, so a key that only joined them would take one for both.
    QTest::newRow("a boundary moved") << line("a", "bc", "V") << line("ab", "c", "V") << false;
    QTest::newRow("empty texts") << line("", "", "") << line("", "", "x") << false;
}

void TestReadingKinds::kindsByTheirSharedTexts()
{
    QFETCH(Fields, first);
    QFETCH(Fields, second);
    QFETCH(bool, same);

    int made = 0;
    ReadingKinds kinds(utf8, [&made](DmmData &) { ++made; });
    const DmmData::Texts *firstTexts = kinds.of(first).texts;
    QCOMPARE(firstTexts->function, utf8(first[std::size_t(RecordColumn::Function)]));
    QCOMPARE(firstTexts->range, utf8(first[std::size_t(RecordColumn::Range)]));
    QCOMPARE(firstTexts->unit, utf8(first[std::size_t(RecordColumn::Unit)]));
    const DmmData::Texts *secondTexts = kinds.of(second).texts;
    QCOMPARE(secondTexts == firstTexts, same);
    QCOMPARE(secondTexts->unit, utf8(second[std::size_t(RecordColumn::Unit)]));
    // Back to the first: found again, not made again.
    QCOMPARE(kinds.of(first).texts, firstTexts);
    QCOMPARE(made, same ? 1 : 2);
}

QTEST_GUILESS_MAIN(TestReadingKinds)
#include "TestReadingKinds.moc"
