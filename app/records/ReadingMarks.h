// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

class DmmData;

// What a reading was besides its value: the meter's annunciators, an overload, and whether it
// lay outside its function's limits. The enumerators run in the order the Flags column and
// meterlog's flags list them; files rely on that order and on the names.
enum class ReadingMark
{
    Overload,         // OL
    NegativeOverload, // -OL
    Hold,             // HOLD
    Rel,              // REL
    Max,              // MAX
    Min,              // MIN
    PeakMax,          // P-MAX
    PeakMin,          // P-MIN
    Manual,           // MANUAL
    LowBattery,       // LOWBAT
    Ac,               // AC
    Dc,               // DC
    Excursion,        // EXCURSION: outside the limits, from its start until it ended
};

constexpr int readingMarkCount = 13;

struct ReadingMarkInfo
{
    ReadingMark mark;
    const char *name;   // as files write it
    const char *symbol; // one character (UTF-8) for the record table's gutter
};

// Indexed by ReadingMark.
inline constexpr ReadingMarkInfo readingMarkTable[readingMarkCount] = {
    {ReadingMark::Overload, "OL", "O"},
    {ReadingMark::NegativeOverload, "-OL", "O"},
    {ReadingMark::Hold, "HOLD", "H"},
    {ReadingMark::Rel, "REL", "\u0394"},
    {ReadingMark::Max, "MAX", "\u25B2"},
    {ReadingMark::Min, "MIN", "\u25BC"},
    {ReadingMark::PeakMax, "P-MAX", "\u25B3"},
    {ReadingMark::PeakMin, "P-MIN", "\u25BD"},
    {ReadingMark::Manual, "MANUAL", "M"},
    {ReadingMark::LowBattery, "LOWBAT", "B"},
    {ReadingMark::Ac, "AC", "~"},
    {ReadingMark::Dc, "DC", "="},
    {ReadingMark::Excursion, "EXCURSION", "!"},
};

static_assert(
    [] {
        for (int i = 0; i < readingMarkCount; ++i) {
            if (int(readingMarkTable[i].mark) != i)
                return false;
        }
        return true;
    }(),
    "readingMarkTable is indexed by ReadingMark");

// The gutter shows the marks that tell most first: a narrow one has room for a few only.
inline constexpr ReadingMark readingMarkGutterOrder[readingMarkCount] = {
    ReadingMark::Excursion,  ReadingMark::Overload, ReadingMark::NegativeOverload,
    ReadingMark::Hold,       ReadingMark::Max,      ReadingMark::Min,
    ReadingMark::PeakMax,    ReadingMark::PeakMin,  ReadingMark::Rel,
    ReadingMark::LowBattery, ReadingMark::Manual,   ReadingMark::Ac,
    ReadingMark::Dc,
};

// A set of marks in two bytes, kept with every recorded row.
class ReadingMarks
{
public:
    constexpr ReadingMarks() = default;
    constexpr ReadingMarks(ReadingMark mark) : m_bits(quint16(1u << int(mark))) {}

    // Those the reading shows; never Excursion, which only the limits can tell.
    static ReadingMarks of(const DmmData &reading);
    // The marks of a Flags text (names separated by blanks, in any order); false for a name
    // that is none.
    static bool fromText(QStringView text, ReadingMarks *marks);

    constexpr bool has(ReadingMark mark) const { return m_bits & (1u << int(mark)); }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr quint16 bits() const { return m_bits; }
    void set(ReadingMark mark, bool on = true);

    // 0 normal, -1 overload shown with a minus sign, +1 without one, as DmmData keeps it.
    int overload() const;
    void setOverload(int overload);

    // The names in the order of ReadingMark, as meterlog's flags and the Flags column give
    // them; text() joins them with blanks.
    QStringList names() const;
    QString text() const;
    // The gutter's symbols in readingMarkGutterOrder.
    QString symbols() const;

    constexpr bool operator==(ReadingMarks other) const { return m_bits == other.m_bits; }
    constexpr bool operator!=(ReadingMarks other) const { return m_bits != other.m_bits; }
    constexpr ReadingMarks operator|(ReadingMarks other) const
    {
        ReadingMarks joined;
        joined.m_bits = quint16(m_bits | other.m_bits);
        return joined;
    }

private:
    quint16 m_bits = 0;
};
