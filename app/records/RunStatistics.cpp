// SPDX-License-Identifier: MIT
#include "RunStatistics.h"

#include "ModeEntry.h"
#include "UnitPrefix.h"

#include <algorithm>

// Keeps the figures of a run up to date one reading at a time, without storing the readings. Both
// kinds of reading move the time span on, but only finite values reach the count, extremes, mean
// and deviation. The span comes from the first and last call, so readings must arrive in time
// order. The static helpers use none of this state.
void RunStatistics::noteTime(qint64 msecs)
{
    if (m_figures.first == noTime)
        m_figures.first = msecs;
    m_figures.last = msecs;
}

void RunStatistics::add(qint64 msecs, double value)
{
    if (!std::isfinite(value)) {
        addOverload(msecs);
        return;
    }
    noteTime(msecs);
    Figures &f = m_figures;
    ++f.count;
    if (f.count == 1) {
        f.min = f.max = f.mean = value;
        f.minTime = f.maxTime = msecs;
    } else {
        if (value < f.min) {
            f.min = value;
            f.minTime = msecs;
        }
        if (value > f.max) {
            f.max = value;
            f.maxTime = msecs;
        }
    }
    // One factor uses the mean before the update, the other the mean after it. For 2 then 4: delta
    // is 2, the mean becomes 3, the squares grow by 2 * 1 = 2, and the deviation is sqrt(2 / 1),
    // about 1.414.
    const double delta = value - f.mean;
    f.mean += delta / double(f.count);
    m_squares += delta * (value - f.mean);
    f.standardDeviation = f.count > 1 ? std::sqrt(m_squares / double(f.count - 1)) : qQNaN();
}

void RunStatistics::addOverload(qint64 msecs)
{
    noteTime(msecs);
    ++m_figures.overloads;
}

double RunStatistics::baseFactor(const ModeEntry *entry)
{
    if (!entry || FunctionCode::scalesByPrefix(entry->functionCode()))
        return 1.0;
    return prefixMultiplier(entry->prefix());
}

QString RunStatistics::valueText(double value, const QString &unit)
{
    const double magnitude = std::abs(value);
    QString symbol;
    double multiplier = 1.0;
    if (magnitude > 0.0) {
        // The first prefix not above the magnitude, the smallest for anything below it.
        for (const UnitPrefix &prefix : unitPrefixes()) {
            multiplier = prefix.multiplier;
            symbol = prefix.symbol.trimmed();
            if (prefix.multiplier <= magnitude)
                break;
        }
    }
    const double shown = value / multiplier;
    const double digits = shown == 0.0 ? 0.0 : std::floor(std::log10(std::abs(shown)));
    // 5.1 has digits 0 and gets three decimals, 123.4 has digits 2 and gets one. The clamp holds
    // 0.05 to three decimals and 12345 to none.
    const int decimals = int(std::clamp(3.0 - digits, 0.0, 3.0));
    return QStringLiteral("%1 %2%3").arg(QString::number(shown, 'f', decimals), symbol, unit);
}

// 5250 ms is 5 whole seconds with 250 left over, giving "0:00:05.250".
QString RunStatistics::durationText(qint64 msecs)
{
    const qint64 seconds = msecs / 1000;
    QString text = QStringLiteral("%1:%2:%3")
                       .arg(seconds / 3600)
                       .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (msecs % 1000 != 0)
        text += QStringLiteral(".%1").arg(msecs % 1000, 3, 10, QLatin1Char('0'));
    return text;
}
