// SPDX-License-Identifier: MIT
#pragma once

// What becomes of each reading the meter sends: whether it starts a new table, whether it is
// recorded and on which chart its point goes. The recording applies the step; this class keeps
// only what the decision needs to remember between readings.

#include <QString>

class DmmData;
class ModeEntry;

class RecordFlow
{
public:
    // The recording options as they stand when the reading arrives.
    struct Settings
    {
        bool recording = false; // not paused
        bool infinite = false;
        int samplePoints = 0;
        bool skipRepeat = false;
    };

    // Why readings are not recorded, whatever their value.
    enum class Hold
    {
        None,            // readings are recorded
        Paused,          // the recording flag is off
        NothingRecorded, // a limit of no sample points
        LimitReached,    // the table holds its sample points
    };

    struct Step
    {
        bool dual = false;     // AC+DC: the second chart is shown and gets the DC points
        bool newTable = false; // another function: save the finished run, clear table and charts
        Hold hold = Hold::None;
        bool record = false;        // the reading becomes a row and a chart point
        bool secondChart = false;   // its point goes to the second chart
        bool prefixScaling = false; // of the first chart; the second never scales
    };

    // Where a reading or a row goes, whatever the recording rules.
    struct Route
    {
        // The function as the table tells functions apart: in AC+DC the entry's name, without
        // the AC/DC suffix the function text carries.
        QString functionKey;
        bool dual = false;
        bool secondChart = false;
        bool prefixScaling = false;
    };

    static Hold hold(const Settings &settings, int rows);
    static Route route(const ModeEntry *entry, const QString &functionText,
                       const QString &acdcText);

    // `rows` is the number of rows the table holds before this reading.
    Step next(const DmmData &data, const Settings &settings, int rows);
    // The table was filled from elsewhere: the next reading starts a table of its own.
    void restart();
    // The table holds a run of `functionKey` whose last reading showed `lastValueText`: the
    // next readings of that function go on into it.
    void resume(const QString &functionKey, const QString &lastValueText);

private:
    // The function of the last reading and the text of the last recorded one.
    QString m_lastFunctionKey;
    QString m_lastValueText;
};
