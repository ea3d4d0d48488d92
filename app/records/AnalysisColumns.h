// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

class CsvLine;
class DmmData;
class RecordRow;

// A reading as analysis software takes it: in the base unit of its function, with its marks.
// meterlog's --si columns and the export's analysis columns are made here. `Reading` is a
// DmmData or a RecordRow.
namespace reading {

// The reading in the base unit of its function ("1.234" of "KΩ" gives 1234), taken from the
// display text so that it keeps the meter's decimal digits; false for an overload or a
// display that is no number.
template <typename Reading> bool baseValue(const Reading &reading, double *value);
// V, A, Ω, Hz, F, %, °C, °F, or empty for the functions without a unit.
template <typename Reading> QString baseUnit(const Reading &reading);
// The names of the reading's marks, in the order of ReadingMark.
QStringList statusFlags(const DmmData &data);

// Shortest text that reads back to the same double, in C-locale syntax.
QString numberText(double value);

} // namespace reading

// Whether the record export (and the automatic save of a run) appends the analysis columns,
// for the whole process: off by default, so that files keep the six columns other programs
// read.
void setRecordAnalysisColumns(bool on);
bool recordAnalysisColumns();

// The analysis columns in their order after the record columns.
enum class AnalysisColumn
{
    IsoTime,
    BaseValue,
    BaseUnit,
    Flags
};

constexpr int analysisColumnCount = 4;

// Their titles: ISO Time, Base Value, Base Unit, Flags; never translated.
QStringList analysisColumnTitles();
// Their fields of a row: its time in ISO 8601 with milliseconds and offset, its value and
// unit in the base unit (empty for an overload) and its marks' names separated by blanks.
void addAnalysisCsvFields(const RecordRow &row, CsvLine &line);
