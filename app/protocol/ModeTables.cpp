// SPDX-License-Identifier: MIT
#include "ModeTables.h"

#include "UnitPrefix.h"

#include <initializer_list>

namespace {

// One range in an addFunction list: {"m", 60} leaves the upper limit at 0, while {"", -40, 300}
// gives a temperature range both limits.
struct Range
{
    const char *prefix;
    int fullScale; // lower limit for the temperatures
    int upperLimit = 0;
};

// Appends one entry per range; ranges are numbered from the character "0" in the given order.
void addFunction(QList<ModeEntry *> &table, int code, const char *name, const QString &unit,
                 std::initializer_list<Range> ranges)
{
    // The position in the list becomes the low byte of the key. The third range of function 6 gets
    // 6 * 256 + 50 = 1586, which ModeEntry splits back into 6 and "2". A range inserted in the
    // middle would therefore shift the characters of all behind it.
    int range = '0';
    for (const Range &r : ranges) {
        // The table holds plain pointers; ModeTables deletes the entries.
        table.append(new ModeEntry(code * 256 + range, r.fullScale, QString::fromLatin1(name),
                                   QString::fromLatin1(r.prefix), unit, QVariant(r.upperLimit)));
        ++range;
    }
}

// Functions 18 to 23 read the same on both meter variants.
void addCommonTail(QList<ModeEntry *> &t)
{
    // Each table gets entries of its own here, so both can be deleted independently.
    addFunction(t, 18, "hFE", unitNone, {{"", 6000}});
    addFunction(t, 19, "Live", unitNone, {{"", 6000}});
    // Both NCV ranges carry the same texts; the second is there so that a reply with range "1"
    // finds an entry as well.
    addFunction(t, 20, "NCV", unitNone, {{"", 6000}, {"", 6000}});
    addFunction(t, 21, "LozV", unitVolt, {{"", 600}, {"", 1000}});
    addFunction(t, 22, "FREQ", unitHertz,
                {{"", 99}, {"", 999}, {"K", 9}, {"K", 99}, {"K", 999}, {"M", 9}});
    addFunction(t, 23, "Duty Cycle", unitPercent, {{"", 999}});
}

// The codes and the order of the ranges must match what the meter sends, since replies are looked
// up by them alone. The order of the functions matters just to identifyReading, which takes the
// first fit.
void buildTableA(QList<ModeEntry *> &t)
{
    addFunction(t, 0, "ACV", unitVolt, {{"", 6}, {"", 60}, {"", 600}, {"", 1000}});
    addFunction(t, 1, "ACmV", unitVolt, {{"m", 60}, {"m", 600}});
    addFunction(t, 2, "DCV", unitVolt, {{"", 6}, {"", 60}, {"", 600}, {"", 1000}});
    addFunction(t, 3, "DCmV", unitVolt, {{"m", 60}, {"m", 600}});
    addFunction(t, 4, "FREQ", unitHertz,
                {{"", 99}, {"", 999}, {"K", 9}, {"K", 99}, {"K", 999}, {"M", 9}});
    addFunction(t, 5, "Duty Cycle", unitPercent, {{"", 999}});
    addFunction(t, 6, "RES", unitOhm,
                {{"", 600}, {"K", 6}, {"K", 60}, {"K", 600}, {"M", 6}, {"M", 60}});
    addFunction(t, 7, "Short-Circuit", unitOhm, {{"", 600}});
    addFunction(t, 8, "Diode", unitVolt, {{"", 6}});
    addFunction(t, 9, "CAP", unitFarad,
                {{"n", 60}, {"n", 600}, {"u", 6}, {"u", 60}, {"u", 600}, {"m", 6}, {"m", 60}});
    // The two numbers are the lower and upper limit. The range text shows the upper one, here 300
    // and 1000. This function and the next share a name, so the unit has to tell them apart.
    addFunction(t, 10, "Temperature", unitCelsius, {{"", -40, 300}, {"", 300, 1000}});
    addFunction(t, 11, "Temperature", unitFahrenheit, {{"", -40, 572}, {"", 572, 1832}});
    addFunction(t, 12, "DCuA", unitAmpere, {{"u", 600}, {"u", 6000}});
    addFunction(t, 13, "ACuA", unitAmpere, {{"u", 600}, {"u", 6000}});
    addFunction(t, 14, "DCmA", unitAmpere, {{"m", 60}, {"m", 600}});
    addFunction(t, 15, "ACmA", unitAmpere, {{"m", 60}, {"m", 600}});
    addFunction(t, 16, "DCA", unitAmpere, {{"", 6}, {"", 10}});
    addFunction(t, 17, "ACA", unitAmpere, {{"", 6}, {"", 10}});
    addCommonTail(t);
}

// Many pairs of function and range also exist in table A with another full scale, so a reply read
// with the wrong table can still decode, but with a wrong range text and overload value.
void buildTableB(QList<ModeEntry *> &t)
{
    addFunction(t, 0, "ACV", unitVolt, {{"", 2}, {"", 22}, {"", 220}, {"", 1000}});
    addFunction(t, 1, "ACmV", unitVolt, {{"m", 220}});
    addFunction(t, 2, "DCV", unitVolt, {{"", 2}, {"", 22}, {"", 220}, {"", 1000}});
    addFunction(t, 3, "DCmV", unitVolt, {{"m", 220}});
    // The eight ranges take the characters "0" to "7"; table A stops at "5" for this function.
    addFunction(
        t, 4, "FREQ", unitHertz,
        {{"", 22}, {"", 220}, {"K", 2}, {"K", 22}, {"K", 220}, {"M", 2}, {"M", 22}, {"M", 220}});
    addFunction(t, 5, "Duty Cycle", unitPercent, {{"", 999}});
    addFunction(t, 6, "RES", unitOhm,
                {{"", 220}, {"K", 2}, {"K", 22}, {"K", 220}, {"M", 2}, {"M", 22}, {"M", 220}});
    addFunction(t, 7, "Short-Circuit", unitOhm, {{"", 200}});
    addFunction(t, 8, "Diode", unitVolt, {{"", 2}});
    addFunction(
        t, 9, "CAP", unitFarad,
        {{"n", 22}, {"n", 220}, {"u", 2}, {"u", 22}, {"u", 220}, {"m", 2}, {"m", 22}, {"m", 220}});
    addFunction(t, 10, "Celsius", unitCelsius, {{"", -40, 300}, {"", 300, 1000}});
    addFunction(t, 11, "Celsius", unitFahrenheit, {{"", -40, 572}, {"", 572, 1832}});
    addFunction(t, 12, "DCuA", unitAmpere, {{"u", 220}, {"u", 2200}});
    addFunction(t, 13, "ACuA", unitAmpere, {{"u", 220}, {"u", 2200}});
    addFunction(t, 14, "DCmA", unitAmpere, {{"m", 22}, {"m", 220}});
    addFunction(t, 15, "ACmA", unitAmpere, {{"m", 22}, {"m", 220}});
    addFunction(t, 16, "DCA", unitAmpere, {{"", 2}, {"", 22}});
    addFunction(t, 17, "ACA", unitAmpere, {{"", 2}, {"", 22}});
    addCommonTail(t);
    // Functions 24 and 25 have no counterpart in table A, so one reply of either is enough for
    // onlyTableWith to name B.
    addFunction(t, 24, "LPF", unitVolt, {{"", 2}, {"", 22}, {"", 220}, {"", 1000}});
    addFunction(t, 25, "AC+DC", unitVolt, {{"", 2}, {"", 22}, {"", 220}, {"", 1000}});
}

// A linear search; no pair occurs twice within a table, so the first match is the sole one. Null
// when there is none.
const ModeEntry *findIn(const QList<ModeEntry *> &table, quint8 functionCode, quint8 rangeCharacter)
{
    for (const ModeEntry *entry : table) {
        if (entry->functionCode() == functionCode && entry->rangeCharacter() == rangeCharacter)
            return entry;
    }
    return nullptr;
}

} // namespace

ModeTables::ModeTables()
{
    buildModeTables();
}

ModeTables::~ModeTables()
{
    // The current table holds the same pointers as one of these two, so deleting its entries as
    // well would free them twice.
    qDeleteAll(m_tableA);
    qDeleteAll(m_tableB);
}

// Can run again on filled tables: the old entries are deleted and the choice of table is kept.
// Pointers that findModeEntry gave out before then no longer point to live entries.
void ModeTables::buildModeTables()
{
    qDeleteAll(m_tableA);
    qDeleteAll(m_tableB);
    m_tableA.clear();
    m_tableB.clear();
    buildTableA(m_tableA);
    buildTableB(m_tableB);
    // The current table must not keep pointers to the entries just deleted.
    m_currentTable = m_tableBCurrent ? m_tableB : m_tableA;
}

// A name outside the known list is judged by its letters, so any text selects one of the tables.
void ModeTables::selectModeTable(const QString &model)
{
    selectModeTable(MeterModels::describe(model).modeTable);
}

void ModeTables::selectModeTable(ModeTable table)
{
    const bool wantB = table == ModeTable::B;
    if (wantB == m_tableBCurrent)
        return;
    m_tableBCurrent = wantB;
    // Copies the list of pointers, not the entries, so an entry found before the switch stays
    // valid after it.
    m_currentTable = wantB ? m_tableB : m_tableA;
}

// The answer depends on the table selected: DCV with range "0" has full scale 6 in table A and 2
// in table B.
const ModeEntry *ModeTables::findModeEntry(quint8 functionCode, quint8 rangeCharacter) const
{
    return findIn(m_currentTable, functionCode, rangeCharacter);
}

// Searches both tables, whichever is current. ACmV with range "1" gives A, RES with range "6"
// gives B, and DCV with range "0" gives nothing because both have it.
std::optional<ModeTable> ModeTables::onlyTableWith(quint8 functionCode, quint8 rangeCharacter) const
{
    const bool inA = findIn(m_tableA, functionCode, rangeCharacter) != nullptr;
    const bool inB = findIn(m_tableB, functionCode, rangeCharacter) != nullptr;
    // Equal means in both or in neither, and neither case tells the tables apart.
    if (inA == inB)
        return std::nullopt;
    return inA ? ModeTable::A : ModeTable::B;
}
