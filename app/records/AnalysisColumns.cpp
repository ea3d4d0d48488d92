// SPDX-License-Identifier: MIT
#include "AnalysisColumns.h"

#include "CsvExport.h"
#include "DmmData.h"
#include "ModeEntry.h"
#include "ReadingMarks.h"
#include "RecordFormat.h"
#include "RecordStore.h"
#include "UnitPrefix.h"

#include <QLocale>

#include <atomic>
#include <cmath>

namespace {

std::atomic<bool> analysisColumns{false};

} // namespace

namespace reading {

template <typename Reading> bool baseValue(const Reading &reading, double *value)
{
    if (reading.overload() != 0)
        return false;
    const QString prefix = reading.modeEntry() ? reading.modeEntry()->prefix() : QString();
    // The prefixes are powers of ten: shifting the decimal exponent of the display text and
    // converting once gives the double nearest to the displayed number, where multiplying
    // would add a rounding error (1.234 * 1000 is not 1234 in every case).
    const int exponent = int(std::lround(std::log10(prefixMultiplier(prefix))));
    bool ok = false;
    *value =
        QString(reading.valueText() + QLatin1Char('e') + QString::number(exponent)).toDouble(&ok);
    return ok && std::isfinite(*value);
}

template <typename Reading> QString baseUnit(const Reading &reading)
{
    const QString unit = reading.modeEntry() ? reading.modeEntry()->unit() : reading.unitText();
    // The meter's one-character degree signs become the two characters most software expects.
    if (unit == unitCelsius)
        return QStringLiteral("\u00B0C");
    if (unit == unitFahrenheit)
        return QStringLiteral("\u00B0F");
    return unit;
}

template bool baseValue<DmmData>(const DmmData &, double *);
template bool baseValue<RecordRow>(const RecordRow &, double *);
template QString baseUnit<DmmData>(const DmmData &);
template QString baseUnit<RecordRow>(const RecordRow &);

QStringList statusFlags(const DmmData &data)
{
    return ReadingMarks::of(data).names();
}

QString numberText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace reading

void setRecordAnalysisColumns(bool on)
{
    analysisColumns.store(on, std::memory_order_relaxed);
}

bool recordAnalysisColumns()
{
    return analysisColumns.load(std::memory_order_relaxed);
}

QStringList analysisColumnTitles()
{
    return {QStringLiteral("ISO Time"), QStringLiteral("Base Value"), QStringLiteral("Base Unit"),
            QStringLiteral("Flags")};
}

void addAnalysisCsvFields(const RecordRow &row, CsvLine &line)
{
    line.addField(recordIsoTimeText(row.msecs()));
    double value = 0;
    line.addField(reading::baseValue(row, &value) ? reading::numberText(value) : QString());
    line.addField(reading::baseUnit(row));
    line.addField(row.marks().text());
}
