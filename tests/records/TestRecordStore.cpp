// SPDX-License-Identifier: MIT
#include "DmmData.h"
#include "ModeTables.h"
#include "RecordStore.h"

#include <QtTest>

#include <cmath>
#include <functional>

namespace {

using Change = std::function<void(DmmData &, const ModeTables &)>;

// Every field of the two measurements; empty when they agree.
QString difference(const DmmData &got, const DmmData &wanted)
{
    QStringList differ;
    const auto check = [&differ](bool same, const char *field) {
        if (!same)
            differ << QString::fromLatin1(field);
    };
    // Validity is compared besides the time itself, so an invalid time cannot pass for a valid one
    // whatever the equality operator makes of it.
    check(got.time() == wanted.time() && got.time().isValid() == wanted.time().isValid(), "time");
    // NaN is unequal even to itself, so two NaN values need the second test to count as agreeing.
    check(got.value() == wanted.value() || (std::isnan(got.value()) && std::isnan(wanted.value())),
          "value");
    check(got.valueText() == wanted.valueText(), "valueText");
    check(got.functionText() == wanted.functionText(), "functionText");
    check(got.rangeText() == wanted.rangeText(), "rangeText");
    check(got.unitText() == wanted.unitText(), "unitText");
    check(got.maxMinText() == wanted.maxMinText(), "maxMinText");
    check(got.peakText() == wanted.peakText(), "peakText");
    check(got.acdcText() == wanted.acdcText(), "acdcText");
    // Mode entries are compared by pointer: an equal entry at another address counts as a
    // difference.
    check(got.modeEntry() == wanted.modeEntry(), "modeEntry");
    check(got.overload() == wanted.overload(), "overload");
    check(got.hold() == wanted.hold(), "hold");
    check(got.rel() == wanted.rel(), "rel");
    check(got.manualRange() == wanted.manualRange(), "manualRange");
    check(got.batteryLow() == wanted.batteryLow(), "batteryLow");
    // All differing names are joined, so a failed comparison with the empty string prints every
    // field that went wrong, not just the first.
    return differ.join(QLatin1String(", "));
}

// A decoded DCV reading as the meter connection makes them.
std::unique_ptr<DmmData> dcv(const ModeTables &tables, qint64 msecs, const QString &value)
{
    auto reading = std::make_unique<DmmData>();
    reading->setTime(QDateTime::fromMSecsSinceEpoch(msecs));
    // A text that is no number converts to 0.0, so the readings with a worded value text have the
    // value 0.
    reading->setValue(value.toDouble());
    reading->setValueText(value);
    reading->setFunctionText(QStringLiteral("DCV"));
    reading->setRangeText(QStringLiteral("6"));
    reading->setUnitText(QStringLiteral("V"));
    reading->setModeEntry(tables.currentTable().value(2));
    return reading;
}

} // namespace

// Lets a QVariant hold a Change, which addColumn and QFETCH need. It specialises a Qt template and
// so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Change)

class TestRecordStore : public QObject
{
    Q_OBJECT

private slots:
    void everyFieldComesBack_data();
    void everyFieldComesBack();
    void rowsOfAKindShareIt();
    void addedMarksAreTheRowsAlone();
    void rowsAcrossChunks();
    void clearStartsAgain();
    void moveAndSwapTakeTheRows();

private:
    ModeTables m_tables;
};

// Each row carries an edit rather than a finished reading. everyFieldComesBack applies it to a
// fresh DCV reading, so whatever the edit leaves alone keeps the values dcv() gave it.
void TestRecordStore::everyFieldComesBack_data()
{
    QTest::addColumn<Change>("change");
    // The text is captured by copy because the edit runs later, when the argument it was made from
    // is gone.
    const auto text = [](const QString &value) {
        return Change([value](DmmData &d, const ModeTables &) { d.setValueText(value); });
    };

    QTest::newRow("plain") << Change([](DmmData &, const ModeTables &) {});
    QTest::newRow("no time") << Change(
        [](DmmData &d, const ModeTables &) { d.setTime(QDateTime()); });
    // Its milliseconds since the epoch are negative, so a negative number must not be taken for a
    // missing time.
    QTest::newRow("time before the epoch") << Change([](DmmData &d, const ModeTables &) {
        d.setTime(QDateTime(QDate(1960, 2, 29), QTime(23, 59, 59, 999)));
    });
    // Only the number changes; the value text stays " 3.417". A store that worked the value out
    // from the text would fail here and in the NaN row.
    QTest::newRow("negative value")
        << Change([](DmmData &d, const ModeTables &) { d.setValue(-0.0001234); });
    QTest::newRow("not a number") << Change(
        [](DmmData &d, const ModeTables &) { d.setValue(qQNaN()); });
    QTest::newRow("empty value text") << text(QString());
    // This text and the next are 12 and 13 characters long. The test does not demand which of them
    // a row keeps in place, only that both come back whole.
    QTest::newRow("twelve characters") << text(QStringLiteral("-12345.67890"));
    QTest::newRow("thirteen characters") << text(QStringLiteral("-12345.678901"));
    // Both signs have a Latin-1 code, unlike the omega of the next row, which would be lost in a
    // text kept as Latin-1.
    QTest::newRow("Latin-1 beyond ASCII") << text(QStringLiteral("1.5 \u00b5\u00b0"));
    QTest::newRow("not Latin-1") << text(QStringLiteral("1.5 \u03a9"));
    // An octal escape takes at most three digits, so this is '1', a zero character and '2'. The
    // explicit length 3 keeps the text from ending at the zero, and the store has to keep the
    // length as well.
    QTest::newRow("a zero inside") << text(QString::fromLatin1("1\0002", 3));
    QTest::newRow("long, with a line break") << text(QStringLiteral("a,\"long\"\nvalue text"));
    // The six texts all differ from one another, so two fields exchanged in the store would show
    // up.
    QTest::newRow("every text") << Change([](DmmData &d, const ModeTables &) {
        d.setFunctionText(QStringLiteral("AC+DC: AC"));
        d.setRangeText(QStringLiteral("220"));
        d.setUnitText(QStringLiteral("K\u03a9"));
        d.setMaxMinText(QStringLiteral("MAX"));
        d.setPeakText(QStringLiteral("P-MIN"));
        d.setAcdcText(QStringLiteral("AC"));
    });
    QTest::newRow("no mode entry")
        << Change([](DmmData &d, const ModeTables &) { d.setModeEntry(nullptr); });
    // The entry comes from the same tables as the neighbours' but is another one, value(5) against
    // their value(2).
    QTest::newRow("another mode entry") << Change([](DmmData &d, const ModeTables &tables) {
        d.setModeEntry(tables.currentTable().value(5));
    });
    QTest::newRow("overload") << Change([](DmmData &d, const ModeTables &) { d.setOverload(1); });
    // Overload has a sign: kept as a plain yes or no, -1 would come back the same as 1.
    QTest::newRow("negative overload")
        << Change([](DmmData &d, const ModeTables &) { d.setOverload(-1); });
    QTest::newRow("hold") << Change([](DmmData &d, const ModeTables &) { d.setHold(true); });
    QTest::newRow("rel") << Change([](DmmData &d, const ModeTables &) { d.setRel(true); });
    QTest::newRow("manual range") << Change(
        [](DmmData &d, const ModeTables &) { d.setManualRange(true); });
    QTest::newRow("battery low") << Change(
        [](DmmData &d, const ModeTables &) { d.setBatteryLow(true); });
    QTest::newRow("all flags") << Change([](DmmData &d, const ModeTables &) {
        d.setOverload(-1);
        d.setHold(true);
        d.setRel(true);
        d.setManualRange(true);
        d.setBatteryLow(true);
    });
}

// Runs once for each edit. The edited reading is stored as row 1 between two plain ones, then
// compared with the original both as a rebuilt DmmData and through the accessors of its row.
void TestRecordStore::everyFieldComesBack()
{
    QFETCH(Change, change);
    // Among rows of another kind before and after it, so that no field is taken from a
    // neighbour.
    const qint64 t = QDateTime(QDate(2026, 12, 20), QTime(10, 15, 30, 125)).toMSecsSinceEpoch();
    const auto before = dcv(m_tables, t - 1000, QStringLiteral("1.000"));
    const auto reading = dcv(m_tables, t, QStringLiteral(" 3.417"));
    change(*reading, m_tables);
    const auto after = dcv(m_tables, t + 1000, QStringLiteral("a long value text after it"));
    RecordStore store;
    for (const DmmData *each : {before.get(), reading.get(), after.get()})
        store.append(*each);

    QCOMPARE(difference(*store.reading(1), *reading), QString());
    QCOMPARE(difference(*store.reading(0), *before), QString());
    QCOMPARE(difference(*store.reading(2), *after), QString());
    // The row's own accessors tell the same.
    const RecordRow row = store.row(1);
    QCOMPARE(row.valueText(), reading->valueText());
    QCOMPARE(row.time(), reading->time());
    QCOMPARE(row.msecs(),
             reading->time().isValid() ? reading->time().toMSecsSinceEpoch() : RecordStore::noTime);
    // The addresses are compared: row and reading must give out the very same texts object, not an
    // equal copy.
    QCOMPARE(&row.texts(), &reading->texts());
    QCOMPARE(row.modeEntry(), reading->modeEntry());
    QCOMPARE(row.overload(), reading->overload());
    // A text the row holds itself is given out only when it is one.
    int length = -1;
    // Null is a valid answer, for a text that is not held in the row. Otherwise the characters are
    // read by the length returned, not up to a terminating zero.
    const char *inRow = row.shortValueText(&length);
    if (inRow)
        QCOMPARE(QString::fromLatin1(inRow, length), reading->valueText());
}

void TestRecordStore::rowsOfAKindShareIt()
{
    RecordStore store;
    const auto first = dcv(m_tables, 1000, QStringLiteral("1.000"));
    auto second = dcv(m_tables, 2000, QStringLiteral("2.000"));
    second->setValue(2.0);
    auto held = dcv(m_tables, 3000, QStringLiteral("3.000"));
    held->setHold(true);
    for (const DmmData *each : {first.get(), second.get(), held.get(), first.get()})
        store.append(*each);
    // Time, value and value text are the row's own; the rest is its kind's.
    QCOMPARE(&store.row(1).shared(), &store.row(0).shared());
    // The held reading came in between, so the store has to find an earlier kind again, not just
    // compare with the row before.
    QCOMPARE(&store.row(3).shared(), &store.row(0).shared());
    QVERIFY(&store.row(2).shared() != &store.row(0).shared());
    QVERIFY(store.row(2).hold());
    // Storing the held reading must give it a kind of its own and leave the one that rows 0, 1 and
    // 3 share unchanged.
    QVERIFY(!store.row(3).hold());
}

// Rows 0 and 1 are stored from one reading, rows 2 and 3 from another. A mark added to one row of
// a pair must not appear on its twin, although rows of a kind share their data.
void TestRecordStore::addedMarksAreTheRowsAlone()
{
    RecordStore store;
    auto held = dcv(m_tables, 1000, QStringLiteral("1.000"));
    held->setHold(true);
    // Longer than a row keeps in place: its text is kept aside.
    const auto longText = dcv(m_tables, 2000, QStringLiteral("1.000000000000"));
    for (const DmmData *each : {held.get(), held.get(), longText.get(), longText.get()})
        store.append(*each);

    store.addMarks(1, ReadingMark::Excursion);
    store.addMarks(2, ReadingMark::Excursion);
    // The same mark a second time: row 2 must still read "EXCURSION" once.
    store.addMarks(2, ReadingMark::Excursion);
    QStringList marks;
    for (int row = 0; row < store.size(); ++row)
        marks << store.row(row).marks().text();
    QCOMPARE(marks, (QStringList{"HOLD", "HOLD EXCURSION", "EXCURSION", ""}));
    // The rest of the row stays.
    QCOMPARE(store.row(1).msecs(), qint64(1000));
    QCOMPARE(store.row(2).valueText(), QStringLiteral("1.000000000000"));
    QCOMPARE(store.row(3).valueText(), QStringLiteral("1.000000000000"));
    QCOMPARE(store.row(2).modeEntry(), longText->modeEntry());
    // difference() does not look at marks, so row 1 still agrees with the reading it was made
    // from.
    QCOMPARE(difference(*store.reading(1), *held), QString());
}

void TestRecordStore::rowsAcrossChunks()
{
    // Every row keeps its own values on both sides of each chunk's end, long texts among them.
    const int rows = 2 * RecordStore::chunkRows + 3;
    // Rows 7, 1007, 2007 and so on get a long text, the others their number. The checks below call
    // it again for the expected text, so both sides follow one rule.
    const auto text = [](int i) {
        return i % 1000 == 7 ? QStringLiteral("long text number %1").arg(i) : QString::number(i);
    };
    RecordStore store;
    // One reading is overwritten for every row, so a store that kept a reference to it would show
    // the last values everywhere.
    DmmData reading;
    reading.setFunctionText(QStringLiteral("DCV"));
    for (int i = 0; i < rows; ++i) {
        reading.setTime(QDateTime::fromMSecsSinceEpoch(qint64(i) * 1000));
        reading.setValue(i);
        reading.setValueText(text(i));
        store.append(reading);
    }
    QCOMPARE(store.size(), rows);
    const int chunk = RecordStore::chunkRows;
    // The first and last row of each full chunk, one row inside the second, and the last row of
    // all, 2 * chunk + 2, in the third chunk that is only begun.
    for (const int i : {0, chunk - 1, chunk, chunk + 7, 2 * chunk - 1, 2 * chunk, rows - 1}) {
        const RecordRow row = store.row(i);
        QCOMPARE(row.msecs(), qint64(i) * 1000);
        QCOMPARE(row.value(), double(i));
        QCOMPARE(row.valueText(), text(i));
        QCOMPARE(row.functionText(), QStringLiteral("DCV"));
    }
}

void TestRecordStore::clearStartsAgain()
{
    RecordStore store;
    // One row more than a chunk, each with a long text, so that clear() has to drop a second chunk
    // and the texts kept aside too.
    for (int i = 0; i < RecordStore::chunkRows + 1; ++i)
        store.append(*dcv(m_tables, i, QStringLiteral("a long value text %1").arg(i)));
    store.clear();
    QVERIFY(store.isEmpty());
    QCOMPARE(store.size(), 0);
    // Again a long text, now with REL set, so leftovers of the cleared rows would show as a wrong
    // text or flag in row 0.
    const auto next = dcv(m_tables, 5, QStringLiteral("another long value text"));
    next->setRel(true);
    store.append(*next);
    QCOMPARE(store.size(), 1);
    QCOMPARE(difference(*store.reading(0), *next), QString());
}

void TestRecordStore::moveAndSwapTakeTheRows()
{
    // The two differ in text length, flags and number of rows, so rows that changed stores without
    // their long text or shared data would be noticed.
    const auto a = dcv(m_tables, 1000, QStringLiteral("first store's long text"));
    const auto b = dcv(m_tables, 2000, QStringLiteral("2.000"));
    b->setBatteryLow(true);
    RecordStore first;
    first.append(*a);
    first.append(*a);
    RecordStore second;
    second.append(*b);

    first.swap(second);
    QCOMPARE(first.size(), 1);
    QCOMPARE(second.size(), 2);
    QCOMPARE(difference(*first.reading(0), *b), QString());
    QCOMPARE(difference(*second.reading(1), *a), QString());

    RecordStore moved(std::move(second));
    // Reading a store that was moved from is intended here: it has to be empty and usable again,
    // which the append below relies on.
    QVERIFY(second.isEmpty());
    QCOMPARE(difference(*moved.reading(1), *a), QString());
    // The one moved from is as good as new.
    second.append(*b);
    QCOMPARE(difference(*second.reading(0), *b), QString());

    // The target still holds the row of b. Assignment replaces it, giving 2 rows and not 3.
    first = std::move(moved);
    QCOMPARE(first.size(), 2);
    QCOMPARE(difference(*first.reading(0), *a), QString());
}

// Provides main() with a QCoreApplication, so the test needs no display. The moc output is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestRecordStore)
#include "TestRecordStore.moc"
