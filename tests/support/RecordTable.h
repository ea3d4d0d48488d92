// SPDX-License-Identifier: MIT
#pragma once

// Readings given only by the texts the record table shows, for the tests of the export, the
// printing and the journal.

#include "DmmData.h"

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
