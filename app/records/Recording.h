// SPDX-License-Identifier: MIT
#pragma once

#include "ExcursionRule.h"
#include "RecordFlow.h"
#include "RecordJournal.h"
#include "RecordStore.h"
#include "RecordingFolder.h"
#include "RunStatistics.h"
#include "TableColumn.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <memory>

class DataModel;
class QDateTime;
class DmmData;
class ModeTables;

// The life of a recording. Each reading goes through the record flow into the table and the
// journal. When another function takes the table, the finished run leaves it at once and is
// saved into the recordings folder on a thread of its own; the journal keeps it until it is
// written. A file's readings are shown whole, without the recording rules. Journals left by
// runs that did not end normally are listed and read back. The window shows what this reports
// and asks the user where there is something to ask.
class Recording : public QObject
{
    Q_OBJECT
public:
    // What the window does with its charts after a reading or an import.
    struct Step
    {
        bool dual = false;          // AC+DC: the second chart is shown and takes the DC points
        bool cleared = false;       // the table started again: both charts are cleared
        bool prefixScaling = false; // of the first chart; the second never scales
        int row = -1;               // the row that gets a point, -1 for none
        bool secondChart = false;   // the point goes to the second chart
    };

    // `model` stays the caller's and outlives this; its rows are the recording's. The journal
    // is the first of the family at `journalPath`; runs are saved beside it in "recordings".
    Recording(DataModel *model, const QList<TableColumn> &columns,
              const QString &journalPath = RecordJournal::defaultPath(), QObject *parent = nullptr);
    // Waits for the runs being saved; their reports are not given. The journal stays unless
    // close() or clear() removed it.
    ~Recording() override;

    // Where the table's run went when the recording ended.
    struct Ending
    {
        int rows = 0;        // of the run that was to be saved; 0 when none was
        QString function;    // its function, as in the saved file's name
        QString fileName;    // the file written, empty when nothing was saved
        QString folder;      // where it was to go
        QString error;       // why it could not be written; the journal keeps it then
        int unjournaled = 0; // of its rows, those the journal could not take either (a full
                             // disk): the table is their only copy
    };

    const DataModel *model() const { return m_model; }
    RecordJournal *journal() const { return m_journal; }
    int rows() const;

    QString recordingsPath() const { return m_recordingsPath; }
    void setRecordingsPath(const QString &path) { m_recordingsPath = path; }

    // The recording options and the pause flag as they stand; read by the next reading.
    void setSettings(const RecordFlow::Settings &settings);
    RecordFlow::Settings settings() const { return m_settings; }
    // Why readings are not recorded now, whatever their value.
    RecordFlow::Hold hold() const;

    // One reading from the meter, which stays the caller's: the table keeps a copy when it is
    // recorded. Another function saves the finished run and starts the table again.
    Step take(const DmmData &reading);
    // A file's readings in place of the table's, shown whole: the live run in the table is
    // saved first, and the next reading starts a table of its own. The step is the table's;
    // each row's chart is onSecondChart.
    Step import(RecordStore records);
    // A left-over journal's readings taken up again as the live run (Restore), in place of
    // the table's, which is saved first. The readings are in this run's journal on return.
    // Each function's readings are a run of their own: all but the last are saved as finished
    // runs; the last fills the table and is recorded on like any run: the next readings of its
    // function join it, another function saves it. The step is the table's; each row's chart
    // is onSecondChart.
    Step restore(RecordStore records);
    // Whether a row's point goes to the second chart.
    bool onSecondChart(int row) const;

    // What a run's readings are, for the user to know them by.
    struct Summary
    {
        int rows = 0;
        // As the table tells functions apart, in the order they first came.
        QStringList functions;
        // Of the first and the last reading, in ms since the epoch.
        qint64 first = RecordStore::noTime;
        qint64 last = RecordStore::noTime;
    };
    static Summary summarize(const RecordStore &records);
    // Empties the table and removes the journal: the readings are gone on purpose (Delete). The
    // flow's memory of the last reading stays.
    void clear();

    // The function the table's rows belong to, as the record flow tells functions apart; empty
    // for an empty table.
    QString function() const;
    // The name the table's run is saved under, without a suffix; empty for an empty table.
    QString runName() const;

    // Something that happened to the run in the table (the cable, the meter, a save): saved
    // with the run, in an events file beside its CSV. A new table starts with none.
    void noteEvent(const QDateTime &time, const QString &text);
    QList<RunEvent> events() const { return m_events; }

    // Of the run in the table, in its base unit; in AC+DC of the readings on the first chart.
    // A new table starts new statistics.
    const RunStatistics &statistics() const { return m_statistics; }
    RunStatistics &statistics() { return m_statistics; }

    // The limits of each function (by its function key, "DCV"), in its base unit. Readings of
    // the run in the table are held against those of its function from the next one on.
    void setLimits(const QMap<QString, FunctionLimits> &limits);
    QMap<QString, FunctionLimits> limits() const { return m_limits; }
    // A live run's time outside its function's limits.
    struct Excursion
    {
        ExcursionRule::Side side = ExcursionRule::Side::Within;
        double limit = 0.0; // in the base unit
        QString unit;       // the base unit
        qint64 since = RunStatistics::noTime;
        double value = 0.0; // the reading that began it
    };
    // The excursion going on, side Within for none.
    const Excursion &excursion() const { return m_excursion; }

    // Until every run handed to the save thread is written and reported.
    void waitForSaves();
    // The program ends normally: waits for the runs being saved (their reports come first),
    // then writes the table's run, if it is in no file yet, into the recordings folder as a
    // function change does, and removes the journal once that file is on disk. A failed save
    // keeps the journal, so the next start offers it as after a crash. The table stays as it
    // is; the next reading starts a table of its own. Calling it again saves nothing twice.
    Ending close();

    // Journals left by runs that did not end normally, oldest first.
    QStringList leftOvers() const;
    // False, with the reason, for a left-over journal that cannot be read; it is then kept
    // under a new name (`keptAs`), where no start offers it again.
    bool checkLeftOver(const QString &path, QString *keptAs, QString *reason) const;
    // Its readings as a table with the recording's columns; null when `progress` stopped it.
    // With `tables` they get their mode entries and values back, as for restore().
    std::unique_ptr<DataModel> loadLeftOver(const QString &path,
                                            const RecordJournal::Progress &progress,
                                            const ModeTables *tables = nullptr) const;
    // Exported or let go: the left-over journal goes.
    void discardLeftOver(const QString &path) const;

signals:
    // A finished run was written to `fileName`.
    void runSaved(int rows, const QString &function, const QString &fileName);
    // It could not be written into `folder`: `run` holds its readings, for the user to export
    // elsewhere.
    void saveFailed(int rows, const QString &function, const QString &folder, const QString &error,
                    const std::shared_ptr<DataModel> &run);
    // Once per journal: it cannot be written, so a crash would lose the readings.
    void journalFailed(const QString &fileName, const QString &reason);
    void journalSizeChanged(qint64 bytes);
    // A run was saved to `csvFileName`, but its events file could not be written.
    void eventsSaveFailed(const QString &csvFileName, const QString &error);
    // The table's rows or the hold changed.
    void stateChanged(int rows, RecordFlow::Hold hold);
    // A live reading left its function's limits; once per excursion.
    void excursionBegan(const Recording::Excursion &excursion);
    // It came back within them by the hysteresis, or its run ended.
    void excursionEnded();

private:
    enum class Emptied
    {
        NewFunction, // the run is saved; the journal starts again
        Imported,    // the run is saved; the journal goes, as a file is not journalled
        Deleted,     // the run is dropped; the journal goes
    };
    // The one way the table is emptied.
    void empty(Emptied why);
    // The table's rows, if any were recorded, leave it at once and go to a new file in the
    // recordings folder, written on the save thread.
    void saveFinishedRun();
    // Writes a run into `folder` (made private first); the file written, or empty with `error`.
    static QString saveRun(const DataModel *run, const QString &folder, const QDateTime &firstTime,
                           const QString &function, QString *error);
    // Once no run is being saved: the journal holds the table's readings and no others.
    void journalTable();
    void reportState();
    // The step of a table filled whole: the charts start again with its first row's route.
    Step tableStep() const;

    DataModel *m_model;
    QList<TableColumn> m_columns;
    RecordJournal *m_journal;
    QString m_recordingsPath;
    RecordFlow m_flow;
    RecordFlow::Settings m_settings;
    // The table's readings are in a file already (imported, or saved by close()): they need
    // no saving and no journal.
    bool m_inFile = false;
    // Runs handed to the save thread and not yet reported; the journal holds them meanwhile.
    int m_runsBeingSaved = 0;
    // Writes the finished runs, one after the other.
    QThreadPool m_saveThread;
    int m_rowsTold = -1;
    RecordFlow::Hold m_holdTold = RecordFlow::Hold::None;
    // Of the run in the table.
    QList<RunEvent> m_events;
    RunStatistics m_statistics;
    QMap<QString, FunctionLimits> m_limits;
    ExcursionRule m_rule;
    Excursion m_excursion;
    // Counts the row and holds it against the limits; `live` notes and reports excursions.
    // True when the row lies in an excursion.
    bool addToStatistics(const RecordRow &row, bool live);
    void endExcursion(bool told);
    // The statistics of the table's rows from its first.
    void countTable();
};
