// SPDX-License-Identifier: MIT
#include "ReadingFormat.h"

#include "DmmData.h"
#include "RecordFormat.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>

namespace reading {

namespace {

// Turns one reading and the bridge it came from into what the outputs carry: a JSON object, a line
// of InfluxDB line protocol, a retained description and a Home Assistant discovery configuration.
// The same place builds the topic levels and IDs under which these are published. The functions
// keep no state between calls; each works from its arguments alone. A bridge's ID from topicId
// goes on into discoveryTopic and discoveryConfig, which derive the same object ID from it, and
// the configuration's value template picks the "value" field that toJson writes.
const QString isoFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz");

// Plain ASCII ranges rather than QChar::isLetter, so accented and other non-Latin letters count as
// not plain.
bool isPlain(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
           c == QLatin1Char('-') || c == QLatin1Char('_');
}

// Every character a topic level should not hold turned into '_': the wildcards and the level
// separator above all, but also blanks and control characters a subscriber would trip over.
QString topicLevel(QString text)
{
    // Works on its own copy, one UTF-16 unit at a time: "dmm 3/a" becomes "dmm_3_a", and a
    // character outside the basic plane becomes two underscores.
    for (QChar &c : text) {
        if (!isPlain(c))
            c = QLatin1Char('_');
    }
    // An empty level would leave two slashes side by side in the topic, so it gets a name too.
    return text.isEmpty() ? QStringLiteral("_") : text;
}

// Line protocol tag values: a backslash before each comma, blank and equals sign.
QByteArray influxTag(const QString &value)
{
    QByteArray escaped;
    for (const char c : value.toUtf8()) {
        if (c == ',' || c == ' ' || c == '=')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Home Assistant takes only letters, digits, '-' and '_' in its IDs.
QString discoveryObjectId(const QString &id)
{
    QString objectId = QStringLiteral("meterdesk_") + id;
    // An ID made by topicId holds only letters, digits, '.', '-' and '_', so the dot is the one
    // character left to replace: "hidraw.0" gives "meterdesk_hidraw_0".
    objectId.replace(QLatin1Char('.'), QLatin1Char('_'));
    return objectId;
}

// Lets a consumer tell "has none" (null) from a text; an empty QString on its own would be written
// as "".
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

QString timeText(const QDateTime &time, TimeForm form)
{
    switch (form) {
    case TimeForm::Iso:
        return recordIsoTimeText(time);
    case TimeForm::Utc:
        // The format has no zone of its own, so the time is converted first and the "Z" added by
        // hand.
        return time.toUTC().toString(isoFormat) + QLatin1Char('Z');
    case TimeForm::Local:
        break;
    }
    return recordTimeText(time);
}

// The counters and the epoch time go in as doubles, the number type of JSON in Qt, which holds
// integers exactly up to 2^53; today's milliseconds have 13 digits and fit easily.
QJsonObject toJson(const DmmData &data, const Position &position, const Source &source,
                   TimeForm form)
{
    double value = 0;
    const bool haveValue = baseValue(data, &value);
    return QJsonObject{
        {QStringLiteral("seq"), double(position.seq)},
        {QStringLiteral("bridge_seq"), double(position.bridgeSeq)},
        {QStringLiteral("run"), position.run},
        {QStringLiteral("time"), timeText(data.time(), form)},
        {QStringLiteral("time_ms"), double(data.time().toMSecsSinceEpoch())},
        {QStringLiteral("device"), source.path},
        {QStringLiteral("serial"), textOrNull(source.serial)},
        {QStringLiteral("function"), data.functionText()},
        {QStringLiteral("range"), data.rangeText()},
        {QStringLiteral("display"), data.valueText()},
        {QStringLiteral("unit"), data.unitText()},
        {QStringLiteral("value"), haveValue ? QJsonValue(value) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("base_unit"), baseUnit(data)},
        {QStringLiteral("flags"), QJsonArray::fromStringList(statusFlags(data))},
    };
}

QByteArray influxLine(const DmmData &data, const Source &source)
{
    double value = 0;
    QByteArray field;
    // Overload is asked first, so such a reading never gets a value field. With neither an
    // overload nor a number the result is empty, and the caller has no line to write.
    if (data.overload() != 0)
        field = "overload=true";
    else if (baseValue(data, &value))
        field = "value=" + numberText(value).toLatin1();
    else
        return {};
    QByteArray line = "meter";
    const std::pair<const char *, QString> tags[] = {{"bridge", source.path},
                                                     {"serial", source.serial},
                                                     {"function", data.functionText()},
                                                     {"base_unit", baseUnit(data)}};
    // The protocol has no empty tag value: a tag without one is left out.
    for (const auto &[key, tagValue] : tags) {
        if (!tagValue.isEmpty())
            line += ',' + QByteArray(key) + '=' + influxTag(tagValue);
    }
    // Milliseconds times 1000000 are nanoseconds: 1700000000000 becomes 1700000000000000000, which
    // a qint64 holds until the year 2262.
    return line + ' ' + field + ' ' +
           QByteArray::number(data.time().toMSecsSinceEpoch() * 1000000) + '\n';
}

QJsonObject metaJson(const DmmData &data, const Source &source)
{
    return QJsonObject{
        {QStringLiteral("model"), source.meterModel},
        {QStringLiteral("bridge"), source.bridge},
        {QStringLiteral("serial"), textOrNull(source.serial)},
        {QStringLiteral("path"), source.path},
        {QStringLiteral("function"), data.functionText()},
        {QStringLiteral("unit"), data.unitText()},
        {QStringLiteral("base_unit"), baseUnit(data)},
        {QStringLiteral("range"), data.rangeText()},
    };
}

QString deviceClass(const QString &baseUnit)
{
    // Matched against the whole base unit, so "V" is found but "mV" would not be. A unit missing
    // here gives an empty string, and discoveryConfig then leaves device_class out.
    static const std::pair<const char *, const char *> classes[] = {
        {"V", "voltage"},           {"A", "current"},           {"Hz", "frequency"},
        {"\u00B0C", "temperature"}, {"\u00B0F", "temperature"},
    };
    for (const auto &[unit, name] : classes) {
        if (baseUnit == QString::fromUtf8(unit))
            return QString::fromLatin1(name);
    }
    return QString();
}

QJsonObject discoveryConfig(const DmmData &data, const Source &source, const QString &id,
                            const QString &readingTopic, const QString &statusTopic)
{
    const QString objectId = discoveryObjectId(id);
    // The serial number tells two bridges of the same model apart; without one the path has to do.
    const QString name = source.serial.isEmpty()
                             ? QStringLiteral("%1 %2").arg(source.bridge, source.path)
                             : QStringLiteral("%1 %2").arg(source.bridge, source.serial);
    QJsonObject config{
        {QStringLiteral("name"), QStringLiteral("Reading")},
        {QStringLiteral("unique_id"), objectId},
        {QStringLiteral("object_id"), objectId},
        {QStringLiteral("state_topic"), readingTopic},
        {QStringLiteral("value_template"), QStringLiteral("{{ value_json.value }}")},
        {QStringLiteral("state_class"), QStringLiteral("measurement")},
        {QStringLiteral("availability_topic"), statusTopic},
        {QStringLiteral("payload_available"), QStringLiteral("online")},
        {QStringLiteral("payload_not_available"), QStringLiteral("offline")},
        {QStringLiteral("device"),
         QJsonObject{
             {QStringLiteral("identifiers"), QJsonArray{objectId}},
             {QStringLiteral("name"), name},
             {QStringLiteral("model"), source.meterModel},
             {QStringLiteral("manufacturer"),
              source.maker.isEmpty() ? QStringLiteral("MeterDesk") : source.maker},
         }},
    };
    // The base unit, not the displayed one, because the template reads "value", which is given in
    // base units.
    const QString unit = baseUnit(data);
    if (!unit.isEmpty())
        config.insert(QStringLiteral("unit_of_measurement"), unit);
    const QString sensorClass = deviceClass(unit);
    if (!sensorClass.isEmpty())
        config.insert(QStringLiteral("device_class"), sensorClass);
    return config;
}

QString discoveryTopic(const QString &prefix, const QString &id)
{
    return prefix + QStringLiteral("/sensor/") + discoveryObjectId(id) + QStringLiteral("/config");
}

QString newRunId()
{
    quint32 words[2];
    QRandomGenerator::system()->fillRange(words);
    // Each word is padded with zeros to 8 digits, so the ID always has 16: 0x1f is written as
    // "0000001f".
    return QStringLiteral("%1%2")
        .arg(words[0], 8, 16, QLatin1Char('0'))
        .arg(words[1], 8, 16, QLatin1Char('0'));
}

QString topicName(const QString &devicePath)
{
    QString name = devicePath;
    // "/dev/ttyUSB0" becomes "ttyUSB0"; a path without the prefix keeps its full length, and
    // "/dev/" alone ends up as "_".
    if (name.startsWith(QLatin1String("/dev/"), Qt::CaseInsensitive))
        name.remove(0, 5);
    return topicLevel(name);
}

QString topicId(const Source &source, bool byPath)
{
    return byPath || source.serial.isEmpty() ? topicName(source.path) : topicLevel(source.serial);
}

} // namespace reading
