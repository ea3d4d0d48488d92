// SPDX-License-Identifier: MIT
#include "RecordFlow.h"

#include "DmmData.h"
#include "ModeEntry.h"

// Decides for each reading whether it starts a new table, is held back, or is recorded. next()
// takes the route first, then the hold, then the repeat check, and remembers the function and the
// last recorded text for the following call.
RecordFlow::Hold RecordFlow::hold(const Settings &settings, int rows)
{
    if (!settings.recording)
        return Hold::Paused;
    if (!settings.infinite) {
        if (settings.samplePoints <= 0)
            return Hold::NothingRecorded;
        // rows excludes the current reading: with 100 sample points, 99 rows still let one in and
        // 100 do not.
        if (rows >= settings.samplePoints)
            return Hold::LimitReached;
    }
    return Hold::None;
}

RecordFlow::Route RecordFlow::route(const ModeEntry *entry, const QString &functionText,
                                    const QString &acdcText)
{
    Route route;
    // Without an entry the code is -1, so entry->name() below is reached only with an entry.
    const int function = entry ? entry->functionCode() : -1;
    route.dual = function == FunctionCode::ACDC;
    // Both halves of AC+DC are one function.
    route.functionKey = route.dual ? entry->name() : functionText;
    route.secondChart = route.dual && acdcText != QLatin1String("AC");
    route.prefixScaling = FunctionCode::scalesByPrefix(function);
    return route;
}

RecordFlow::Step RecordFlow::next(const DmmData &data, const Settings &settings, int rows)
{
    Step step;
    const Route route = RecordFlow::route(data.modeEntry(), data.functionText(), data.acdcText());
    step.dual = route.dual;

    // Checked before the hold, so a change of function is noticed while paused too, and reported
    // once.
    if (route.functionKey != m_lastFunctionKey) {
        step.newTable = true;
        m_lastFunctionKey = route.functionKey;
        // The table is empty now; the new function's first reading belongs in it.
        m_lastValueText.clear();
        // Otherwise a full old table would give LimitReached for the new function's first reading.
        rows = 0;
    }

    step.hold = hold(settings, rows);
    if (step.hold != Hold::None)
        return step;
    // Held and skipped readings leave m_lastValueText alone, so the comparison is with the last
    // recorded one.
    if (settings.skipRepeat && data.valueText() == m_lastValueText)
        return step;

    m_lastValueText = data.valueText();
    step.record = true;
    step.prefixScaling = route.prefixScaling;
    step.secondChart = route.secondChart;
    return step;
}

void RecordFlow::restart()
{
    m_lastFunctionKey.clear();
    m_lastValueText.clear();
}

void RecordFlow::resume(const QString &functionKey, const QString &lastValueText)
{
    m_lastFunctionKey = functionKey;
    m_lastValueText = lastValueText;
}
