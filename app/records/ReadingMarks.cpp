// SPDX-License-Identifier: MIT
#include "ReadingMarks.h"

#include "DmmData.h"

namespace {

// Converts a reading's annunciators into a set of bits, and that set to and from text.
// readingMarkTable supplies the names for both directions, so what text() writes fromText() reads
// back. Setting goes through set(), which changes one bit and leaves the others alone.
const ReadingMarkInfo &info(ReadingMark mark)
{
    return readingMarkTable[int(mark)];
}

} // namespace

ReadingMarks ReadingMarks::of(const DmmData &reading)
{
    ReadingMarks marks;
    marks.setOverload(reading.overload());
    marks.set(ReadingMark::Hold, reading.hold());
    marks.set(ReadingMark::Rel, reading.rel());
    // The meter's own texts: they are the marks' names.
    for (const QString *text : {&reading.maxMinText(), &reading.peakText(), &reading.acdcText()}) {
        if (text->isEmpty())
            continue;
        for (const ReadingMarkInfo &each : readingMarkTable) {
            // A text that matches no name in the table adds no mark.
            if (*text == QLatin1String(each.name))
                marks.set(each.mark);
        }
    }
    marks.set(ReadingMark::Manual, reading.manualRange());
    marks.set(ReadingMark::LowBattery, reading.batteryLow());
    return marks;
}

// Runs of blanks count as one separator, and an empty text gives an empty set. "HOLD AC" sets bits
// 2 and 10, so bits() is 1028.
bool ReadingMarks::fromText(QStringView text, ReadingMarks *marks)
{
    ReadingMarks found;
    for (qsizetype at = 0; at < text.size();) {
        if (text.at(at) == QLatin1Char(' ')) {
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < text.size() && text.at(end) != QLatin1Char(' '))
            ++end;
        const QStringView name = text.mid(at, end - at);
        const ReadingMarkInfo *known = nullptr;
        for (const ReadingMarkInfo &each : readingMarkTable) {
            if (name == QLatin1String(each.name))
                known = &each;
        }
        // Returns before *marks is written, so the caller's set stays as it was on failure.
        if (!known)
            return false;
        found.set(known->mark);
        at = end;
    }
    *marks = found;
    return true;
}

void ReadingMarks::set(ReadingMark mark, bool on)
{
    const quint16 bit = quint16(1u << int(mark));
    // Hold is enumerator 2, so its bit is 4. The casts bring the result back to 16 bits, as the
    // operators work on int.
    m_bits = on ? quint16(m_bits | bit) : quint16(m_bits & ~bit);
}

int ReadingMarks::overload() const
{
    // A set read from text can hold both overload marks; the positive one then wins.
    if (has(ReadingMark::Overload))
        return 1;
    return has(ReadingMark::NegativeOverload) ? -1 : 0;
}

void ReadingMarks::setOverload(int overload)
{
    set(ReadingMark::Overload, overload > 0);
    set(ReadingMark::NegativeOverload, overload < 0);
}

QStringList ReadingMarks::names() const
{
    QStringList names;
    for (const ReadingMarkInfo &each : readingMarkTable) {
        if (has(each.mark))
            names << QLatin1String(each.name);
    }
    return names;
}

QString ReadingMarks::text() const
{
    return names().join(QLatin1Char(' '));
}

QString ReadingMarks::symbols() const
{
    QString symbols;
    // Walks the gutter order, not the table's: Overload, Hold and Excursion together give "!OH".
    for (const ReadingMark mark : readingMarkGutterOrder) {
        if (has(mark))
            symbols += QString::fromUtf8(info(mark).symbol);
    }
    return symbols;
}
