#pragma once

#include <QStringList>
#include <QVariant>

class DmmData;

// The record table's six columns as the table shows them and the CSV files carry them.
constexpr int recordColumnCount = 6;

// Header texts of the columns before translation: No., Date/Time, Function, Range, Value, Unit.
QStringList recordColumnSourceTitles();

// Display value of column `column` for the record in row `row` (0-based): the row number as an
// int, the others as strings; invalid outside the six columns.
QVariant recordCell(const DmmData &record, int row, int column);
