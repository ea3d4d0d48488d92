// SPDX-License-Identifier: MIT
#pragma once

// Readings given only by the texts the record table shows, for the tests of the export, the
// printing and the journal; long runs for the tests of saving them.

#include "DmmData.h"
#include "RecordStore.h"

#include <QDateTime>
#include <QString>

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

// `count` rows to follow `first`, one a second, valued and written 1, 2, ...: a run that takes
// a while to write.
inline RecordStore rowsAfter(const RecordRow &first, int count)
{
    RecordStore more;
    for (int i = 1; i <= count; ++i)
        more.append(first.msecs() + i * 1000, i, QString::number(i), first.shared());
    return more;
}
