// SPDX-License-Identifier: MIT
#pragma once

#include "DmmData.h"
#include "TableColumn.h"

#include <QList>
#include <QStringList>
#include <QVariant>

#include <type_traits>
#include <utility>

class CsvLine;
class QDateTime;
class RecordRow;

// The record table's columns in their order: the table shows them so and the CSV files carry
// them so. Each indexes recordColumnTable.
enum class RecordColumn
{
    Number,
    Time,
    Function,
    Range,
    Value,
    Unit
};

constexpr int recordColumnCount = 6;

// What a column holds, which says how each user makes or reads its field.
enum class RecordColumnKind
{
    RowNumber,  // the row's position + 1, kept nowhere: numbered again after a clear
    Time,       // the time stamp in recordTimeFormat()
    SharedText, // one of the texts a reading shares with the others of its kind
    ValueText   // the value as the meter displayed it
};

// One column of the record table: its TableColumn, and what the other users need of it.
struct RecordColumnInfo
{
    RecordColumn id;
    // The TableColumn's title before translation (in the main window's context) and its share
    // of the printed width.
    const char *title;
    int widthWeight;
    // Its width in the window's table at first, in pixels.
    int viewWidth;
    RecordColumnKind kind;
    // For a SharedText: which of the reading's texts it is, and how a reading gets it.
    QString DmmData::Texts::*text = nullptr;
    void (DmmData::*setText)(const QString &) = nullptr;

    // With the title translated, or the source title when no translation is installed.
    TableColumn tableColumn() const;
};

// The columns, indexed by RecordColumn: the model, the view, the printer, the CSV writer, the
// importer, the journal and meterlog all read them here.
inline constexpr RecordColumnInfo recordColumnTable[recordColumnCount] = {
    {RecordColumn::Number, QT_TRANSLATE_NOOP("Widget", "No."), 1, 50, RecordColumnKind::RowNumber},
    {RecordColumn::Time, QT_TRANSLATE_NOOP("Widget", "Date/Time"), 3, 130, RecordColumnKind::Time},
    {RecordColumn::Function, QT_TRANSLATE_NOOP("Widget", "Function"), 3, 60,
     RecordColumnKind::SharedText, &DmmData::Texts::function, &DmmData::setFunctionText},
    {RecordColumn::Range, QT_TRANSLATE_NOOP("Widget", "Range"), 2, 50, RecordColumnKind::SharedText,
     &DmmData::Texts::range, &DmmData::setRangeText},
    {RecordColumn::Value, QT_TRANSLATE_NOOP("Widget", "Value"), 2, 60, RecordColumnKind::ValueText},
    {RecordColumn::Unit, QT_TRANSLATE_NOOP("Widget", "Unit"), 2, 50, RecordColumnKind::SharedText,
     &DmmData::Texts::unit, &DmmData::setUnitText},
};

static_assert(
    [] {
        for (int i = 0; i < recordColumnCount; ++i) {
            if (int(recordColumnTable[i].id) != i)
                return false;
        }
        return true;
    }(),
    "recordColumnTable is indexed by RecordColumn");

constexpr const RecordColumnInfo &recordColumn(RecordColumn column)
{
    return recordColumnTable[int(column)];
}

namespace detail {
template <typename Visit, std::size_t... Columns>
bool everyRecordColumn(Visit &visit, std::index_sequence<Columns...>)
{
    return (visit(std::integral_constant<RecordColumn, RecordColumn(Columns)>()) && ...);
}
} // namespace detail

// Calls visit with each column in order while it returns true, and returns false when one
// call did. The column comes as a std::integral_constant of its RecordColumn, so that a visit
// can choose its case by `if constexpr` on recordColumn(decltype(column)::value): the export
// and the import make a field of every column of every row.
template <typename Visit> bool everyRecordColumn(Visit visit)
{
    return detail::everyRecordColumn(visit, std::make_index_sequence<recordColumnCount>());
}

// Header texts of the columns before translation: No., Date/Time, Function, Range, Value, Unit.
QStringList recordColumnSourceTitles();
// The columns' TableColumns, as the model and the printer take them.
QList<TableColumn> recordColumns();

// Display value of column `column` for the record in row `row` (0-based): the row number as an
// int, the others as strings; invalid outside the six columns. `Reading` is a DmmData or a
// RecordRow: a live reading and a recorded one give the same cells.
template <typename Reading> QVariant recordCell(const Reading &record, int row, int column);

// The texts of recordCell for columns 0 .. columnCount - 1, straight into a CSV line (empty
// beyond the six columns).
void addRecordCsvFields(const RecordRow &record, int row, int columnCount, CsvLine &line);

// Whether the time stamps carry their milliseconds, for the whole process: off by default, as
// the files written before the setting existed. A row whose time is known to the second only
// (RecordStore::Shared::wholeSeconds) is shown and written without them all the same.
void setRecordTimeMilliseconds(bool on);
bool recordTimeMilliseconds();
// "yyyy-MM-dd hh:mm:ss", or "yyyy-MM-dd hh:mm:ss.zzz" with the milliseconds.
QString recordTimeFormat();

// A time stamp as the table, the files and the chart labels show it, in recordTimeFormat().
QString recordTimeText(const QDateTime &time);
// The same of a time in ms since the epoch shown as local time; empty for RecordStore::noTime.
QString recordTimeText(qint64 msecs);

// ISO 8601 with milliseconds and the offset from UTC, "2026-10-25T02:30:00.005+01:00": the
// form that tells the two same-looking hours of a daylight-saving change apart.
QString recordIsoTimeText(const QDateTime &time);
// The same of a time in ms since the epoch in local time; empty for RecordStore::noTime.
QString recordIsoTimeText(qint64 msecs);

// The local time of a time in ms since the epoch as a time with a fixed offset from UTC: the
// same instant and clock as QDateTime::fromMSecsSinceEpoch gives, without asking the time zone
// for each of many rows. Invalid for RecordStore::noTime.
QDateTime recordLocalTime(qint64 msecs);
