// SPDX-License-Identifier: MIT
#include "RecordFlow.h"

#include "DmmData.h"
#include "ModeEntry.h"

RecordFlow::Hold RecordFlow::hold(const Settings &settings, int rows)
{
    if (!settings.recording)
        return Hold::Paused;
    if (!settings.infinite) {
        if (settings.samplePoints <= 0)
            return Hold::NothingRecorded;
        if (rows >= settings.samplePoints)
            return Hold::LimitReached;
    }
    return Hold::None;
}

RecordFlow::Step RecordFlow::next(const DmmData &data, const Settings &settings, int rows)
{
    Step step;
    const ModeEntry *entry = data.modeEntry();
    const int function = entry ? entry->functionCode() : -1;
    step.dual = function == FunctionCode::ACDC;

    // In AC+DC the function text carries the AC/DC suffix; both halves are one function.
    const QString functionKey = step.dual ? entry->name() : data.functionText();
    if (functionKey != m_lastFunctionKey) {
        step.newTable = true;
        m_lastFunctionKey = functionKey;
        // The table is empty now; the new function's first reading belongs in it.
        m_lastValueText.clear();
        rows = 0;
    }

    step.hold = hold(settings, rows);
    if (step.hold != Hold::None)
        return step;
    if (settings.skipRepeat && data.valueText() == m_lastValueText)
        return step;

    m_lastValueText = data.valueText();
    step.record = true;
    step.prefixScaling = FunctionCode::scalesByPrefix(function);
    step.secondChart = step.dual && data.acdcText() != QLatin1String("AC");
    return step;
}

void RecordFlow::restart()
{
    m_lastFunctionKey.clear();
    m_lastValueText.clear();
}
