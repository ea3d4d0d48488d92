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
    explicit DmmData(QObject *parent = nullptr) : QObject(parent) {}

    const QDateTime &time() const { return m_time; }
    double value() const { return m_value; }
    const QString &valueText() const { return m_valueText; }
    // 0 normal, -1 overload shown with a minus sign, +1 overload without one.
    int overload() const { return m_overload; }
    const QString &unitText() const { return m_unitText; }
    const QString &rangeText() const { return m_rangeText; }
    const QString &functionText() const { return m_functionText; }
    const ModeEntry *modeEntry() const { return m_modeEntry; }
    const QString &maxMinText() const { return m_maxMinText; }
    bool hold() const { return m_hold; }
    bool rel() const { return m_rel; }
    bool manualRange() const { return m_manualRange; }
    bool batteryLow() const { return m_batteryLow; }
    const QString &peakText() const { return m_peakText; }
    const QString &acdcText() const { return m_acdcText; }

    void setTime(const QDateTime &time) { m_time = time; }
    void setValue(double value) { m_value = value; }
    void setValueText(const QString &valueText) { m_valueText = valueText; }
    void setOverload(int overload) { m_overload = overload; }
    void setUnitText(const QString &unitText) { m_unitText = unitText; }
    void setRangeText(const QString &rangeText) { m_rangeText = rangeText; }
    void setFunctionText(const QString &functionText) { m_functionText = functionText; }
    void setModeEntry(const ModeEntry *modeEntry) { m_modeEntry = modeEntry; }
    void setMaxMinText(const QString &maxMinText) { m_maxMinText = maxMinText; }
    void setHold(bool hold) { m_hold = hold; }
    void setRel(bool rel) { m_rel = rel; }
    void setManualRange(bool manualRange) { m_manualRange = manualRange; }
    void setBatteryLow(bool batteryLow) { m_batteryLow = batteryLow; }
    void setPeakText(const QString &peakText) { m_peakText = peakText; }
    void setAcdcText(const QString &acdcText) { m_acdcText = acdcText; }

private:
    // The small fields sit together: a long recording holds a million of these.
    QDateTime m_time;
    double m_value = 0.0;
    QString m_valueText;
    QString m_unitText;
    QString m_rangeText;
    QString m_functionText;
    const ModeEntry *m_modeEntry = nullptr;
    QString m_maxMinText;
    QString m_peakText;
    QString m_acdcText;
    int m_overload = 0;
    bool m_hold = false;
    bool m_rel = false;
    bool m_manualRange = false;
    bool m_batteryLow = false;
};
