// SPDX-License-Identifier: MIT
#pragma once

// The record table's columns as the main window makes them, and readings given only by the
// texts the table shows, for the tests of the export, the printing and the journal.

#include "DmmData.h"
#include "TableColumn.h"

#include <QDateTime>
#include <QList>
#include <QString>

inline QList<TableColumn> recordTableColumns()
{
    return {{"No.", 1}, {"Date/Time", 3}, {"Function", 3}, {"Range", 2}, {"Value", 2}, {"Unit", 2}};
}

// A reading without a mode entry: only its time and the texts of its cells.
inline DmmData *textReading(const QDateTime &time, const QString &function, const QString &range,
                            const QString &value, const QString &unit)
{
    auto *data = new DmmData;
    data->setTime(time);
    data->setFunctionText(function);
    data->setRangeText(range);
    data->setValueText(value);
    data->setUnitText(unit);
    return data;
}
