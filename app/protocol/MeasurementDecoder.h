// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <string_view>

class DmmData;
class ModeEntry;
class ModeTables;

// Offsets inside a reply frame.
namespace ReplyOffset {
constexpr int function = 3;
constexpr int range = 4;
constexpr int display = 5;
constexpr int displayLength = 7;
constexpr int status1 = 14;
constexpr int status2 = 15;
constexpr int status3 = 16;
} // namespace ReplyOffset

// Function code of an acknowledgement of a remote-control command.
constexpr unsigned char acknowledgementCode = 0xFF;
// The shortest measurement reply: everything up to status byte 3 plus the sum.
constexpr int measurementFrameSize = 19;

// 0 normal reading, 1 overload with a minus sign, 2 overload without one.
int classifyDisplay(const QByteArray &frame);
// The same for the text the display showed (or a reading's value text).
int classifyDisplayText(const QString &shown);
// A class of classifyDisplay as DmmData::overload() gives it: 0, -1 for 1 and +1 for 2.
int overloadOfClass(int displayClass);
// The value text of a reading: an overload as shown, a number without its blanks.
QString readingValueText(const QString &shown);
// The value of a reading of this entry that showed `shown` (or has it as its value text), in
// the unit the chart plots; an overload gives the range's limit. `overload` gets
// overloadOfClass of its class.
double readingValue(const ModeEntry &entry, const QString &shown, int *overload = nullptr);

// What readingValue multiplies a number shown by a reading of this entry by: the entry's prefix
// multiplier where it is charted in the base unit, else 1 (also without an entry).
double chartUnitFactor(const ModeEntry *entry);
// The number a value text in UTF-8 shows when it is a plain decimal number (digits, at most
// one point, a leading minus, blanks anywhere), as readingValueText(shown).toDouble() gives
// it; false for any other text. Such a text is no overload.
bool plainReadingNumber(std::string_view shown, double *number);

// A reading known by its texts only, as a file or the journal keeps it, gets the entry its
// function, range and unit texts belong to (in the current table first), or none. An AC+DC
// reading's function text is the entry's name with ": AC" or ": DC" behind it, which becomes
// its AC/DC text.
void identifyReading(DmmData &reading, const ModeTables &tables);
// The value and overload of such a reading from its value text: readingValue with an entry,
// else the number the text shows (0 for an overload).
double readingValueOfText(const ModeEntry *entry, const QString &shown, int *overload);

// A new measurement without parent from one verified reply frame, or null when its function and
// range have no entry in the current table or the frame is too short to be a measurement.
DmmData *decodeMeasurement(const QByteArray &frame, const ModeTables &tables);
