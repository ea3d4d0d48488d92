// SPDX-License-Identifier: MIT
#pragma once

// Hand-made measurements for the record, chart and panel tests, filled as the decoder fills
// them. The mode entries they point at live as long as the Readings object, so declare it
// before anything that keeps the measurements.

#include "DmmData.h"
#include "ModeEntry.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

class Readings
{
public:
    // The time of the next reading; each one after it is a second later.
    void startAt(const QDateTime &time) { m_time = time; }

    // A reading of function code `function` in range '1' (full scale 6000, no prefix). The mode
    // entry is named after the function text up to a ':' ("AC+DC: AC" belongs to "AC+DC"); unit
    // and range texts are the entry's, the value is the value text read as a number.
    std::unique_ptr<DmmData> make(int function, const QString &functionText,
                                  const QString &valueText,
                                  const QString &unit = QStringLiteral("V"),
                                  const QString &acdcText = QString())
    {
        const QString name = functionText.section(QLatin1Char(':'), 0, 0);
        m_entries.push_back(
            std::make_unique<ModeEntry>(function * 256 + '1', 6000, name, QString(), unit));
        const ModeEntry *entry = m_entries.back().get();
        auto data = std::make_unique<DmmData>();
        data->setTime(m_time);
        m_time = m_time.addSecs(1);
        data->setModeEntry(entry);
        data->setFunctionText(functionText);
        data->setValueText(valueText);
        data->setValue(valueText.toDouble());
        data->setUnitText(entry->unitText());
        data->setRangeText(entry->rangeText());
        data->setAcdcText(acdcText);
        return data;
    }

private:
    std::vector<std::unique_ptr<ModeEntry>> m_entries;
    QDateTime m_time = QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30));
};
