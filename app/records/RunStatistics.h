// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

#include <cmath>
#include <limits>

class ModeEntry;

// Figures of a series of readings, kept up to date one reading at a time: Welford's running
// mean and squared deviations, so each reading costs the same however long the run is.
// Overloads are counted apart and never enter the figures. Values are in the base unit.
class RunStatistics
{
public:
    static constexpr qint64 noTime = std::numeric_limits<qint64>::min();

    // The figures as the window shows them, of a run or of a range of it.
    struct Figures
    {
        qint64 count = 0;     // readings with a value
        qint64 overloads = 0; // readings without one
        double min = qQNaN();
        double max = qQNaN();
        qint64 minTime = noTime; // of the first reading with the least value
        qint64 maxTime = noTime;
        double mean = qQNaN();
        double standardDeviation = qQNaN(); // of the sample: n - 1, NaN below two values
        qint64 first = noTime;              // of the first and the last reading, overloads too
        qint64 last = noTime;
        qint64 duration() const { return first == noTime ? 0 : last - first; }
        int excursions = 0;
        qint64 excursionMsecs = 0; // the total time outside the limits, ended excursions
    };

    void clear() { *this = RunStatistics(); }
    // A reading at `msecs` since the epoch.
    void add(qint64 msecs, double value);
    void addOverload(qint64 msecs);
    // An excursion outside the limits began; `msecs` it lasted once it ended.
    void addExcursion() { ++m_figures.excursions; }
    void addExcursionTime(qint64 msecs) { m_figures.excursionMsecs += msecs; }

    const Figures &figures() const { return m_figures; }

    // Multiplies a recorded value into the base unit: the table keeps prefixed values ("mV")
    // except for the functions the chart scales by prefix, which are in the base unit already.
    static double baseFactor(const ModeEntry *entry);

    // A base-unit value with the prefix of its magnitude and four significant digits, as the
    // meter shows readings: "5.100 V", "12.35 kΩ", "-1.200 mA".
    static QString valueText(double value, const QString &unit);
    // "1:02:03" (hours without limit), "0:00:05.250" with milliseconds left over.
    static QString durationText(qint64 msecs);

private:
    void noteTime(qint64 msecs);

    Figures m_figures;
    double m_squares = 0.0; // sum of squared deviations from the running mean
};
