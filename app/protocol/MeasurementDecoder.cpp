// SPDX-License-Identifier: MIT
#include "MeasurementDecoder.h"

#include "DmmData.h"
#include "LocalClock.h"
#include "ModeTables.h"
#include "UnitPrefix.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string>

namespace {
// A frame that ends early gives a shorter or empty text rather than a read past its end, so
// classifyDisplay takes a frame of any length.
QString displayText(const QByteArray &frame)
{
    return QString::fromLatin1(frame.mid(ReplyOffset::display, ReplyOffset::displayLength));
}

// Bit 0 is the lowest. The offset must lie inside the frame, which decodeMeasurement ensures by
// checking the size first.
bool bit(const QByteArray &frame, int offset, int bitNumber)
{
    return (static_cast<unsigned char>(frame.at(offset)) >> bitNumber) & 1;
}
} // namespace

int classifyDisplay(const QByteArray &frame)
{
    return classifyDisplayText(displayText(frame));
}

// The letters and the minus sign count wherever they stand, since the point and blanks move with
// the range: "-O.L" gives 1, " OL " gives 2. Small letters do not count.
int classifyDisplayText(const QString &shown)
{
    if (!shown.contains(QLatin1Char('O')) || !shown.contains(QLatin1Char('L')))
        return 0;
    return shown.contains(QLatin1Char('-')) ? 1 : 2;
}

int overloadOfClass(int displayClass)
{
    switch (displayClass) {
    case 1:
        return -1;
    case 2:
        return 1;
    default:
        return 0;
    }
}

QString readingValueText(const QString &shown)
{
    if (classifyDisplayText(shown) != 0)
        return shown;
    QString compact = shown;
    compact.remove(QLatin1Char(' '));
    return compact;
}

// In the 60 mV range an overload gives 60 or -60; in the lower Celsius range it gives 300, or -40
// with a minus sign. The limit goes through the same unit factor as a number, so both land on one
// scale.
double readingValue(const ModeEntry &entry, const QString &shown, int *overload)
{
    double base = 0.0;
    const int displayClass = classifyDisplayText(shown);
    switch (displayClass) {
    case 2:
        base = entry.isTemperature() ? entry.upperLimit().toDouble() : entry.fullScale();
        break;
    case 1:
        // For the temperatures the full scale is the lower limit, sign included.
        base = entry.isTemperature() ? entry.fullScale() : -entry.fullScale();
        break;
    default:
        base = readingValueText(shown).toDouble(); // not a number gives 0
        break;
    }
    if (overload)
        *overload = overloadOfClass(displayClass);
    return base * chartUnitFactor(&entry);
}

// Voltages and currents keep their prefixed unit: 12.5 in a mV range stays 12.5.
double chartUnitFactor(const ModeEntry *entry)
{
    return entry && FunctionCode::scalesByPrefix(entry->functionCode())
               ? prefixMultiplier(entry->prefix())
               : 1.0;
}

// Reads the text in one pass and builds a string only for long numbers. "- 1.25" gives mantissa
// 125 with 2 decimals, so -(125 / 100) = -1.25. When it returns false, *number is left as it was.
bool plainReadingNumber(std::string_view shown, double *number)
{
    const char *at = shown.data();
    const char *const end = at + shown.size();
    qint64 mantissa = 0;
    int digits = 0;
    // The digits from `at` on, blanks among them, into the mantissa; how many there were.
    const auto readDigits = [&] {
        // The count runs on from the whole part into the decimals, so each call reports just its
        // own share.
        const int before = digits;
        for (; at < end; ++at) {
            // A character below "0" wraps round to a huge unsigned value, so one comparison rules
            // out both sides.
            const unsigned digit = unsigned(uchar(*at)) - '0';
            if (digit < 10) {
                // Beyond 18 digits the mantissa could overflow; those take the general way.
                if (++digits <= 18)
                    mantissa = mantissa * 10 + digit;
            } else if (*at != ' ') {
                break;
            }
        }
        return digits - before;
    };
    while (at < end && *at == ' ')
        ++at;
    const bool negative = at < end && *at == '-';
    // The bool adds 1 for a minus sign and 0 otherwise; blanks after the sign are skipped by
    // readDigits.
    at += negative;
    readDigits();
    int decimals = 0;
    if (at < end && *at == '.') {
        ++at;
        decimals = readDigits();
    }
    // Anything left over, such as a letter, a second point or a late minus, rejects the text, and
    // so does a text without digits. "5." and ".5" pass.
    if (at != end || digits == 0)
        return false;
    // The digits and the power of ten are exact doubles then, and their quotient is rounded
    // once, as every correct conversion rounds it.
    static constexpr double powersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5,
                                             1e6, 1e7, 1e8, 1e9, 1e10};
    // Fifteen digits stay below 2^53, up to which a double holds every integer exactly. Leading
    // zeros count as digits too, which merely sends such a text the slower way.
    constexpr int exactDigits = 15;
    if (digits <= exactDigits && decimals < int(std::size(powersOfTen))) {
        const double magnitude = double(mantissa) / powersOfTen[decimals];
        *number = negative ? -magnitude : magnitude;
        return true;
    }
    // Both this and QString::toDouble round correctly, so they give the same double.
    std::string compact(shown);
    // from_chars does not skip blanks. The scan above has already checked the form, so where it
    // stops needs no test.
    compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
    return std::from_chars(compact.data(), compact.data() + compact.size(), *number).ec ==
           std::errc();
}

// Compares name, range and unit texts and takes the first entry that fits; without one the reading
// stays unchanged. "AC+DC: AC" is looked up under the name "AC+DC".
void identifyReading(DmmData &reading, const ModeTables &tables)
{
    const QString &function = reading.functionText();
    const QString name = function.section(QStringLiteral(": "), 0, 0);
    const QList<ModeEntry *> *order[] = {
        &tables.currentTable(), tables.isTableBCurrent() ? &tables.tableA() : &tables.tableB()};
    for (const QList<ModeEntry *> *table : order) {
        for (const ModeEntry *entry : *table) {
            if (entry->name() != name || entry->rangeText() != reading.rangeText() ||
                entry->unitText() != reading.unitText())
                continue;
            // An AC+DC entry needs the part behind ": " and every other entry must not have it, so
            // a bare "AC+DC" finds nothing.
            const bool dual = entry->functionCode() == FunctionCode::ACDC;
            if (dual != (name != function))
                continue;
            reading.setModeEntry(entry);
            if (dual)
                reading.setAcdcText(function.section(QStringLiteral(": "), 1));
            // Table A lists FREQ under codes 4 and 22 with the same texts; the first one, code 4,
            // wins, and both scale alike.
            return;
        }
    }
}

// Unlike in readingValue, overload must not be null here: without an entry it is written
// unchecked.
double readingValueOfText(const ModeEntry *entry, const QString &shown, int *overload)
{
    if (entry)
        return readingValue(*entry, shown, overload);
    const int displayClass = classifyDisplayText(shown);
    *overload = overloadOfClass(displayClass);
    return displayClass ? 0.0 : readingValueText(shown).toDouble();
}

// Checks the size and the mode entry before allocating, so the null returns leave nothing to free.
// The caller owns the result. The sum is not checked again here.
DmmData *decodeMeasurement(const QByteArray &frame, const ModeTables &tables)
{
    if (frame.size() < measurementFrameSize)
        return nullptr;
    // Where char is signed, a code from 0x80 up would turn negative without the cast.
    const int code = static_cast<unsigned char>(frame.at(ReplyOffset::function));
    const auto range = static_cast<unsigned char>(frame.at(ReplyOffset::range));
    const ModeEntry *entry = tables.findModeEntry(quint8(code), range);
    if (!entry)
        return nullptr;

    auto *data = new DmmData;
    data->setModeEntry(entry);
    // The time is that of decoding; none is read from the frame.
    data->setTime(currentLocalTime());
    // Shared with the entry: a long recording holds one copy of these texts, not one each.
    data->setUnitText(entry->unitText());

    const QString shown = displayText(frame);
    int overload = 0;
    data->setValue(readingValue(*entry, shown, &overload));
    data->setOverload(overload);
    data->setValueText(readingValueText(shown));

    data->setRangeText(entry->rangeText());
    data->setFunctionText(entry->name());

    using namespace ReplyOffset;
    // With both bits set MAX wins over MIN, as P-MAX does over P-MIN below.
    data->setMaxMinText(bit(frame, status1, 3)   ? QStringLiteral("MAX")
                        : bit(frame, status1, 2) ? QStringLiteral("MIN")
                                                 : QString());
    data->setHold(bit(frame, status1, 1));
    data->setRel(bit(frame, status1, 0));
    data->setManualRange(bit(frame, status2, 2));
    data->setBatteryLow(bit(frame, status2, 1));
    data->setPeakText(bit(frame, status3, 2)   ? QStringLiteral("P-MAX")
                      : bit(frame, status3, 1) ? QStringLiteral("P-MIN")
                                               : QString());
    // Gives "AC+DC: AC" or "AC+DC: DC", the form identifyReading takes apart again, so the two
    // must change together. Table A has no such function.
    if (code == FunctionCode::ACDC) {
        data->setAcdcText(bit(frame, status3, 3) ? QStringLiteral("AC") : QStringLiteral("DC"));
        data->setFunctionText(QStringLiteral("%1: %2").arg(entry->name(), data->acdcText()));
    }
    return data;
}
