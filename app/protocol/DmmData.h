// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class ModeEntry;

// One decoded measurement. The decoder fills it before it is emitted; afterwards it is only
// read. It does not own its mode entry, which lives as long as the meter connection.
class DmmData : public QObject
{
    Q_OBJECT
public:
    explicit DmmData(QObject *parent = nullptr);

    const QDateTime &time() const { return m_time; }
    double value() const { return m_value; }
    const QString &valueText() const { return m_valueText; }
    // 0 normal, -1 overload shown with a minus sign, +1 overload without one.
    int overload() const { return m_overload; }
    const QString &unitText() const { return m_texts->unit; }
    const QString &rangeText() const { return m_texts->range; }
    const QString &functionText() const { return m_texts->function; }
    const ModeEntry *modeEntry() const { return m_modeEntry; }
    const QString &maxMinText() const { return m_texts->maxMin; }
    bool hold() const { return m_hold; }
    bool rel() const { return m_rel; }
    bool manualRange() const { return m_manualRange; }
    bool batteryLow() const { return m_batteryLow; }
    const QString &peakText() const { return m_texts->peak; }
    const QString &acdcText() const { return m_texts->acdc; }

    void setTime(const QDateTime &time) { m_time = time; }
    void setValue(double value) { m_value = value; }
    void setValueText(const QString &valueText) { m_valueText = valueText; }
    void setOverload(int overload) { m_overload = overload; }
    void setUnitText(const QString &unitText);
    void setRangeText(const QString &rangeText);
    void setFunctionText(const QString &functionText);
    void setModeEntry(const ModeEntry *modeEntry) { m_modeEntry = modeEntry; }
    void setMaxMinText(const QString &maxMinText);
    void setHold(bool hold) { m_hold = hold; }
    void setRel(bool rel) { m_rel = rel; }
    void setManualRange(bool manualRange) { m_manualRange = manualRange; }
    void setBatteryLow(bool batteryLow) { m_batteryLow = batteryLow; }
    void setPeakText(const QString &peakText);
    void setAcdcText(const QString &acdcText);

    // The texts a measurement takes from its mode entry and status bytes. Readings repeat the
    // same few combinations, so each combination is kept once for the whole process and every
    // measurement with it points there: a long recording holds no copy of them per reading.
    struct Texts
    {
        QString unit;
        QString range;
        QString function;
        QString maxMin;
        QString peak;
        QString acdc;

        bool operator==(const Texts &other) const;
    };

    // The combination this measurement points to: the same object for every measurement
    // with equal texts, never changed or freed.
    const Texts &texts() const { return *m_texts; }

private:
    template <typename Change> void changeTexts(Change change);

    QDateTime m_time;
    double m_value = 0.0;
    QString m_valueText;
    const Texts *m_texts;
    const ModeEntry *m_modeEntry = nullptr;
    int m_overload = 0;
    bool m_hold = false;
    bool m_rel = false;
    bool m_manualRange = false;
    bool m_batteryLow = false;
};
