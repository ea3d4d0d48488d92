// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QVariant>

// Function codes of the mode tables that decoding and the views treat specially.
namespace FunctionCode {
constexpr int Frequency = 4;
constexpr int DutyCycle = 5;
constexpr int Resistance = 6;
constexpr int ShortCircuit = 7;
constexpr int Diode = 8;
constexpr int Capacitance = 9;
constexpr int Celsius = 10;
constexpr int Fahrenheit = 11;
constexpr int HFE = 18;
constexpr int Live = 19;
constexpr int NCV = 20;
constexpr int Frequency2 = 22;
constexpr int DutyCycle2 = 23;
constexpr int ACDC = 25;

// Functions whose value is given in the base unit (Hz, ohm, F) rather than the prefixed one;
// their values span many decades, so the chart labels them with a unit prefix too.
inline bool scalesByPrefix(int code)
{
    switch (code) {
    case Frequency:
    case Resistance:
    case ShortCircuit:
    case Capacitance:
    case HFE:
    case Live:
    case NCV:
    case Frequency2:
        return true;
    default:
        return false;
    }
}

// Functions without a range limit; their range text is "-".
inline bool hasNoRange(int code)
{
    return code == DutyCycle || code == HFE || code == Live || code == NCV || code == DutyCycle2;
}

inline bool isTemperature(int code)
{
    return code == Celsius || code == Fahrenheit;
}
} // namespace FunctionCode

// One row of a mode table: what a (function code, range character) pair of a reply means.
class ModeEntry
{
public:
    ModeEntry(int key, int fullScale, const QString &name, const QString &prefix,
              const QString &unit, const QVariant &upperLimit = QVariant(0))
        : m_key(key), m_fullScale(fullScale), m_name(name), m_prefix(prefix), m_unit(unit),
          m_upperLimit(upperLimit), m_unitText(prefix + unit), m_rangeText(buildRangeText())
    {}

    // Function code in bits 8..15, range character in bits 0..7.
    int key() const { return m_key; }
    // Full scale in the prefixed unit; for the temperatures the lower limit of the range.
    int fullScale() const { return m_fullScale; }
    QString name() const { return m_name; }
    QString prefix() const { return m_prefix; }
    QString unit() const { return m_unit; }
    // Upper limit of a temperature range, 0 for every other entry.
    QVariant upperLimit() const { return m_upperLimit; }

    int functionCode() const { return (m_key >> 8) & 0xFF; }
    int rangeCharacter() const { return m_key & 0xFF; }

    // The two texts every measurement of this entry carries, built once so that all of them
    // share one copy: the prefix followed by the unit, and the range limit ("-" for functions
    // without a range, the upper limit for the temperatures, else the full scale).
    QString unitText() const { return m_unitText; }
    QString rangeText() const { return m_rangeText; }
    bool isTemperature() const { return FunctionCode::isTemperature(functionCode()); }

private:
    QString buildRangeText() const
    {
        if (FunctionCode::hasNoRange(functionCode()))
            return QStringLiteral("-");
        return QString::number(isTemperature() ? m_upperLimit.toInt() : m_fullScale);
    }

    int m_key;
    int m_fullScale;
    QString m_name;
    QString m_prefix;
    QString m_unit;
    QVariant m_upperLimit;
    QString m_unitText;
    QString m_rangeText;
};
