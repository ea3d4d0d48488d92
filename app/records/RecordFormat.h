// SPDX-License-Identifier: MIT
#pragma once

#include "TableColumn.h"

#include <QList>
#include <QStringList>
#include <QVariant>

class CsvLine;
class QDateTime;
class RecordRow;

// The record table's six columns as the table shows them and the CSV files carry them.
constexpr int recordColumnCount = 6;

// Header texts of the columns before translation: No., Date/Time, Function, Range, Value, Unit.
QStringList recordColumnSourceTitles();
// The columns with their titles translated (in the main window's context, the source titles
// when no translation is installed) and their shares of the printed width.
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

// The local time of a time in ms since the epoch as a time with a fixed offset from UTC: the
// same instant and clock as QDateTime::fromMSecsSinceEpoch gives, without asking the time zone
// for each of many rows. Invalid for RecordStore::noTime.
QDateTime recordLocalTime(qint64 msecs);
