// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

class DmmData;
class QDateTime;

// The forms of a reading meant for scripts and databases rather than for a spreadsheet.
namespace reading {

enum class TimeForm
{
    Local, // "yyyy-MM-dd hh:mm:ss", as the record table shows it
    Iso,   // ISO 8601 local time with milliseconds and the UTC offset
    Utc    // ISO 8601 UTC with milliseconds and "Z"
};

QString timeText(const QDateTime &time, TimeForm form);

// The reading in the base unit of its function ("1.234" of "KΩ" gives 1234), taken from the
// display text so that it keeps the meter's decimal digits; false for an overload or a
// display that is no number.
bool baseValue(const DmmData &data, double *value);
// V, A, Ω, Hz, F, %, °C, °F, or empty for the functions without a unit.
QString baseUnit(const DmmData &data);
// OL, -OL, HOLD, REL, MAX, MIN, P-MAX, P-MIN, MANUAL, LOWBAT, AC, DC, in this order.
QStringList statusFlags(const DmmData &data);

// Shortest text that reads back to the same double, in C-locale syntax.
QString numberText(double value);

// Every field of the reading: seq, time, device, function, range, display, unit, value (null
// for an overload), base_unit and flags.
QJsonObject toJson(const DmmData &data, qint64 seq, const QString &device, TimeForm form);

// A device path as one MQTT topic level: "/dev/" dropped, every character other than a letter,
// a digit, '.', '-' or '_' turned into '_' ("/dev/virtual/hidraw0" gives "virtual_hidraw0").
QString topicName(const QString &devicePath);

} // namespace reading
