// SPDX-License-Identifier: MIT
#pragma once

// baseValue, baseUnit, statusFlags and numberText, which the window's export shares.
#include "AnalysisColumns.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <utility>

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

// The bridge a reading comes from, as the outputs name it.
struct Source
{
    Source(QString path = {}, QString serial = {}, QString bridge = {}, QString maker = {},
           QString meterModel = {})
        : path(std::move(path)), serial(std::move(serial)), bridge(std::move(bridge)),
          maker(std::move(maker)), meterModel(std::move(meterModel))
    {}

    QString path;       // as the system spells it, "/dev/hidraw3"
    QString serial;     // the bridge's USB serial number; empty when it has none
    QString bridge;     // the bridge model, "Zarnik"
    QString maker;      // the bridge's manufacturer string
    QString meterModel; // --model
};

// Where a reading stands in the run: `seq` through the whole run, `bridgeSeq` within its
// bridge, both from 1; `run` is the same for every reading of one process.
struct Position
{
    qint64 seq = 0;
    qint64 bridgeSeq = 0;
    QString run;
};

// Every field of the reading: seq, bridge_seq, run, time, time_ms, device, serial (null
// without one), function, range, display, unit, value (null for an overload), base_unit and
// flags.
QJsonObject toJson(const DmmData &data, const Position &position, const Source &source,
                   TimeForm form);

// InfluxDB line protocol with its line feed: measurement "meter", the tags bridge, serial,
// function and base_unit (each left out when empty), the field value (or overload=true for an
// overload) and the time in nanoseconds. Empty for a display that is no number.
QByteArray influxLine(const DmmData &data, const Source &source);

// The bridge's retained description: model, bridge, serial, path and the function, unit,
// base unit and range of `data`.
QJsonObject metaJson(const DmmData &data, const Source &source);

// Home Assistant's MQTT discovery configuration of one sensor: the bridge's reading, in the
// base unit of the function of `data`, with the availability from its status topic.
QJsonObject discoveryConfig(const DmmData &data, const Source &source, const QString &id,
                            const QString &readingTopic, const QString &statusTopic);
// Where that configuration goes: <prefix>/sensor/meterdesk_<id>/config.
QString discoveryTopic(const QString &prefix, const QString &id);
// The Home Assistant class of a base unit, empty where it has none.
QString deviceClass(const QString &baseUnit);

// 16 hexadecimal digits from the system's random source, new for every call.
QString newRunId();

// A device path as one MQTT topic level: "/dev/" dropped, every character other than a letter,
// a digit, '.', '-' or '_' turned into '_' ("/dev/virtual/hidraw0" gives "virtual_hidraw0").
QString topicName(const QString &devicePath);
// The topic level of a bridge: its serial number made one level the same way ('+', '#' and
// '/' become '_'), or the path's name when it has none or `byPath` is asked for.
QString topicId(const Source &source, bool byPath);

} // namespace reading
