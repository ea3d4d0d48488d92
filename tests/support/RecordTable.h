// SPDX-License-Identifier: MIT
#pragma once

// Readings given only by the texts the record table shows, for the tests of the export, the
// printing and the journal; long runs for the tests of saving them.

#include "DmmData.h"
#include "RecordStore.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

// A reading without a mode entry: only its time and the texts of its cells.
inline std::unique_ptr<DmmData> textReading(const QDateTime &time, const QString &function,
                                            const QString &range, const QString &value,
                                            const QString &unit)
{
    auto data = std::make_unique<DmmData>();
    data->setTime(time);
    data->setFunctionText(function);
    data->setRangeText(range);
    data->setValueText(value);
    data->setUnitText(unit);
    return data;
}

// Shows the meter's annunciators named in `names` ("HOLD MAX MANUAL") on the reading, as the
// decoder sets them; the others are off.
inline void showAnnunciators(DmmData &reading, const QString &names)
{
    const QStringList shown = names.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto either = [&shown](const char *one, const char *other) {
        for (const char *name : {one, other}) {
            if (shown.contains(QLatin1String(name)))
                return QString::fromLatin1(name);
        }
        return QString();
    };
    reading.setHold(shown.contains(QLatin1String("HOLD")));
    reading.setRel(shown.contains(QLatin1String("REL")));
    reading.setMaxMinText(either("MAX", "MIN"));
    reading.setPeakText(either("P-MAX", "P-MIN"));
    reading.setManualRange(shown.contains(QLatin1String("MANUAL")));
    reading.setBatteryLow(shown.contains(QLatin1String("LOWBAT")));
}

// `count` rows to follow `first`, one a second, valued and written 1, 2, ...: a run that takes
// a while to write.
inline RecordStore rowsAfter(const RecordRow &first, int count)
{
    RecordStore more;
    for (int i = 1; i <= count; ++i)
        more.append(first.msecs() + i * 1000, i, QString::number(i), first.shared());
    return more;
}
