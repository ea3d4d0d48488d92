// SPDX-License-Identifier: MIT
#include "ReadingFormat.h"

#include "DmmData.h"
#include "ModeEntry.h"
#include "RecordFormat.h"
#include "UnitPrefix.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLocale>

#include <cmath>

namespace reading {

namespace {

// "+01:00", "-03:30", "+00:00"
QString offsetText(int seconds)
{
    // The sign is taken first and the rest works on the absolute value, so it appears once: -12600
    // s gives "-" and 210 minutes, hence "-03:30". Dividing the signed number would put a minus
    // into both fields.
    const QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(sign)
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The quoted T is a literal letter. The pattern itself carries no zone, so each use has to append
// the offset or the "Z".
const QString isoFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz");

} // namespace

// Local leaves the switch for the formatter shared with the record table; the other two forms
// return from inside it.
QString timeText(const QDateTime &time, TimeForm form)
{
    switch (form) {
    case TimeForm::Iso:
        // Qt leaves the offset out for local times; at a daylight-saving change it is what
        // tells the two same-looking hours apart.
        return time.toString(isoFormat) + offsetText(time.offsetFromUtc());
    case TimeForm::Utc:
        return time.toUTC().toString(isoFormat) + QLatin1Char('Z');
    case TimeForm::Local:
        break;
    }
    return recordTimeText(time);
}

// An overload returns before *value is touched, while a failed conversion may already have written
// to it, so callers must go by the result alone.
bool baseValue(const DmmData &data, double *value)
{
    if (data.overload() != 0)
        return false;
    const QString prefix = data.modeEntry() ? data.modeEntry()->prefix() : QString();
    // The prefixes are powers of ten: shifting the decimal exponent of the display text and
    // converting once gives the double nearest to the displayed number, where multiplying
    // would add a rounding error (1.234 * 1000 is not 1234 in every case).
    const int exponent = int(std::lround(std::log10(prefixMultiplier(prefix))));
    bool ok = false;
    *value = QString(data.valueText() + QLatin1Char('e') + QString::number(exponent)).toDouble(&ok);
    return ok && std::isfinite(*value);
}

// Without a mode entry the unit text is used as it is, which matches baseValue(): there the prefix
// is then empty too.
QString baseUnit(const DmmData &data)
{
    const QString unit = data.modeEntry() ? data.modeEntry()->unit() : data.unitText();
    // The meter's one-character degree signs become the two characters most software expects.
    if (unit == unitCelsius)
        return QStringLiteral("\u00B0C");
    if (unit == unitFahrenheit)
        return QStringLiteral("\u00B0F");
    return unit;
}

// The tests run in the order of the output, so a new flag's place here is its place in the list.
QStringList statusFlags(const DmmData &data)
{
    QStringList flags;
    if (data.overload() > 0)
        flags << QStringLiteral("OL");
    else if (data.overload() < 0)
        flags << QStringLiteral("-OL");
    if (data.hold())
        flags << QStringLiteral("HOLD");
    if (data.rel())
        flags << QStringLiteral("REL");
    if (!data.maxMinText().isEmpty())
        flags << data.maxMinText();
    if (!data.peakText().isEmpty())
        flags << data.peakText();
    if (data.manualRange())
        flags << QStringLiteral("MANUAL");
    if (data.batteryLow())
        flags << QStringLiteral("LOWBAT");
    if (!data.acdcText().isEmpty())
        flags << data.acdcText();
    return flags;
}

// The shortest form may use an exponent for large or small values, so readers must accept that
// notation.
QString numberText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QJsonObject toJson(const DmmData &data, qint64 seq, const QString &device, TimeForm form)
{
    double value = 0;
    // The result decides between a number and null below; otherwise an overload would show up as a
    // real 0.
    const bool haveValue = baseValue(data, &value);
    // QJsonObject keeps its keys sorted, so the order written here is not the order in the output.
    // seq goes in as a double, which is exact up to 2^53.
    return QJsonObject{
        {QStringLiteral("seq"), double(seq)},
        {QStringLiteral("time"), timeText(data.time(), form)},
        {QStringLiteral("device"), device},
        {QStringLiteral("function"), data.functionText()},
        {QStringLiteral("range"), data.rangeText()},
        {QStringLiteral("display"), data.valueText()},
        {QStringLiteral("unit"), data.unitText()},
        {QStringLiteral("value"), haveValue ? QJsonValue(value) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("base_unit"), baseUnit(data)},
        {QStringLiteral("flags"), QJsonArray::fromStringList(statusFlags(data))},
    };
}

QString topicName(const QString &devicePath)
{
    QString name = devicePath;
    if (name.startsWith(QLatin1String("/dev/"), Qt::CaseInsensitive))
        name.remove(0, 5);
    // '/', '+' and '#' have a meaning in MQTT topics, so they must not survive. The ranges are
    // spelled out because QChar's letter test would also let non-ASCII letters through.
    for (QChar &c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_');
        if (!plain)
            c = QLatin1Char('_');
    }
    // A path of just "/dev/" has nothing left at this point; the placeholder keeps the topic level
    // from being empty.
    return name.isEmpty() ? QStringLiteral("_") : name;
}

} // namespace reading
