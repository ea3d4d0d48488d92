#pragma once

#include <QString>
#include <QVariant>

// One row of a mode table: what a (function code, range character) pair of a reply means.
class ModeEntry
{
public:
    ModeEntry(int key, int fullScale, const QString &name, const QString &prefix,
              const QString &unit, const QVariant &upperLimit = QVariant(0))
        : m_key(key), m_fullScale(fullScale), m_name(name), m_prefix(prefix), m_unit(unit),
          m_upperLimit(upperLimit)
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

private:
    int m_key;
    int m_fullScale;
    QString m_name;
    QString m_prefix;
    QString m_unit;
    QVariant m_upperLimit;
};
