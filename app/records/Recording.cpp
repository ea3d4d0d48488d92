// SPDX-License-Identifier: MIT
#include "Recording.h"

#include "DataModel.h"
#include "DmmData.h"
#include "ExportNames.h"
#include "ModeEntry.h"
#include "RecordingFolder.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Runs the recording: it lets the flow decide what becomes of each live reading, and keeps the
// table, its statistics, its events and the journal in step. When a table ends other than by
// Delete, its recorded run moves to a save thread, which reports back through a queued call; a
// table from a file is not saved again. The count of runs being saved decides when the journal may
// start again with just the present table. The members are changed on the object's own thread, so
// they need no lock. close() saves the last run itself and then removes the journal.
RecordFlow::Route routeOf(const RecordRow &row)
{
    return RecordFlow::route(row.modeEntry(), row.functionText(), row.acdcText());
}

} // namespace

Recording::Recording(DataModel *model, const QList<TableColumn> &columns,
                     const QString &journalPath, QObject *parent)
    : QObject(parent), m_model(model), m_columns(columns)
{
    // Before anything can record: a new run never writes into the journal of an old one.
    RecordJournal::setAsideLeftOvers(journalPath);
    m_journal = new RecordJournal(journalPath, this);
    connect(m_journal, &RecordJournal::writeFailed, this, &Recording::journalFailed);
    connect(m_journal, &RecordJournal::writeFailed, this,
            [this](const QString &, const QString &reason) {
                noteEvent(QDateTime::currentDateTime(),
                          tr("The journal cannot be written: %1").arg(reason));
            });
    connect(m_journal, &RecordJournal::sizeChanged, this, &Recording::journalSizeChanged);
    // The journal may be a later one of its family, but all lie in one folder, so the recordings
    // folder is the same for each.
    m_recordingsPath = QFileInfo(m_journal->path()).absolutePath() + QStringLiteral("/recordings");
    // One thread, so finished runs are written one after the other, in the order they ended.
    m_saveThread.setMaxThreadCount(1);
}

Recording::~Recording()
{
    // The save jobs use this object to send their reports, so none may still run when it goes.
    m_saveThread.waitForDone();
}

int Recording::rows() const
{
    return m_model->rowCount();
}

void Recording::setSettings(const RecordFlow::Settings &settings)
{
    m_settings = settings;
}

RecordFlow::Hold Recording::hold() const
{
    return RecordFlow::hold(m_settings, rows());
}

Recording::Step Recording::take(const DmmData &reading)
{
    // Asked with the row count of the old table, before a new function empties it.
    const RecordFlow::Step flow = m_flow.next(reading, m_settings, rows());
    Step step;
    step.dual = flow.dual;
    step.cleared = flow.newTable;
    if (flow.newTable)
        empty(Emptied::NewFunction);
    if (flow.record) {
        // Taken after the table may have been emptied and before the append, so it is the index of
        // the new row.
        step.row = rows();
        step.prefixScaling = flow.prefixScaling;
        step.secondChart = flow.secondChart;
        m_model->appendRecord(reading);
        if (!flow.secondChart && addToStatistics(m_model->records().row(step.row), true))
            m_model->addMarks(step.row, ReadingMark::Excursion);
        // Last, so that the journal's line already carries the excursion mark just added.
        m_journal->append(m_model->records().row(step.row));
    }
    reportState();
    return step;
}

// Replaces the table with readings from a file. The flag is set after empty(), which uses its old
// value to decide about saving the former table and then resets it.
Recording::Step Recording::import(RecordStore records)
{
    empty(Emptied::Imported);
    m_inFile = true;
    // The next live reading starts a table of its own.
    m_flow.restart();
    m_model->appendRecords(std::move(records));
    countTable();
    reportState();
    return tableStep();
}

Recording::Step Recording::restore(RecordStore records)
{
    // The table's own run goes first, as at a function change.
    empty(Emptied::NewFunction);
    m_flow.restart();
    // This run's readings now: journalled before the left-over journal can go.
    for (int row = 0; row < records.size(); ++row)
        m_journal->append(records.row(row));
    m_journal->flush();

    // Where each function's readings start.
    std::vector<int> runStarts;
    QString function;
    for (int row = 0; row < records.size(); ++row) {
        // For readings of functions A, A, B, A the runs start at 0, 2 and 3: the first two runs
        // are saved, [0, 2) and [2, 3), and the last, from 3, stays in the table. `function` ends
        // as the last row's key, which the flow is given below.
        const QString key = routeOf(records.row(row)).functionKey;
        if (row == 0 || key != function)
            runStarts.push_back(row);
        function = key;
    }
    if (runStarts.size() <= 1) {
        m_model->appendRecords(std::move(records));
    } else {
        for (std::size_t run = 0; run < runStarts.size(); ++run) {
            const bool last = run + 1 == runStarts.size();
            const int end = last ? records.size() : runStarts[run + 1];
            RecordStore rows;
            for (int row = runStarts[run]; row < end; ++row) {
                const RecordRow each = records.row(row);
                rows.append(each.msecs(), each.value(), each.valueText(), each.shared());
            }
            m_model->appendRecords(std::move(rows));
            // Takes the rows out of the table, so the next run is appended to an empty one.
            if (!last)
                saveFinishedRun();
        }
    }
    // The flow was restarted above and knows nothing of these rows, so it gets the function and
    // the last value text to go on from.
    if (rows() > 0)
        m_flow.resume(function, m_model->records().row(rows() - 1).valueText());
    countTable();
    reportState();
    return tableStep();
}

// Describes a table that was replaced as a whole, going by its first row; an empty one leaves the
// chart settings at their defaults.
Recording::Step Recording::tableStep() const
{
    Step step;
    step.cleared = true;
    if (rows() > 0) {
        const RecordFlow::Route route = routeOf(m_model->records().row(0));
        step.dual = route.dual;
        step.prefixScaling = route.prefixScaling;
    }
    return step;
}

// Takes the times of the first and the last row as they stand, without looking for the earliest or
// latest. Functions are listed once each, in the order they first appear: A, A, B, A gives A, B.
Recording::Summary Recording::summarize(const RecordStore &records)
{
    Summary summary;
    summary.rows = records.size();
    if (records.isEmpty())
        return summary;
    summary.first = records.row(0).msecs();
    summary.last = records.row(records.size() - 1).msecs();
    QString function;
    for (int row = 0; row < records.size(); ++row) {
        const QString key = routeOf(records.row(row)).functionKey;
        if ((row == 0 || key != function) && !summary.functions.contains(key))
            summary.functions.append(key);
        function = key;
    }
    return summary;
}

bool Recording::onSecondChart(int row) const
{
    const RecordStore &records = m_model->records();
    if (row < 0 || row >= records.size())
        return false;
    // The table is one function: the first row's says whether there is a second chart.
    return routeOf(records.row(0)).dual && routeOf(records.row(row)).secondChart;
}

void Recording::clear()
{
    empty(Emptied::Deleted);
    reportState();
}

void Recording::empty(Emptied why)
{
    // First of all, as it needs the rows, the events and m_inFile, which are reset below. It also
    // raises m_runsBeingSaved, which the choice about the journal at the end looks at.
    if (why != Emptied::Deleted)
        saveFinishedRun();
    m_model->clearRecords();
    m_events.clear();
    m_statistics.clear();
    endExcursion(true);
    m_inFile = false;
    if (why != Emptied::NewFunction) {
        m_journal->remove(); // nothing recorded is in the table now
    } else if (m_runsBeingSaved == 0) {
        // While a finished run is being written, the journal keeps it: a crash meanwhile must
        // not lose it. The journal starts again once no run is waiting (journalTable).
        m_journal->restart();
    }
}

QString Recording::function() const
{
    const RecordStore &records = m_model->records();
    return records.isEmpty() ? QString() : routeOf(records.row(0)).functionKey;
}

QString Recording::runName() const
{
    const RecordStore &records = m_model->records();
    return records.isEmpty() ? QString()
                             : ExportNames::recordingName(records.row(0).time(), function());
}

void Recording::saveFinishedRun()
{
    // Nothing to save in an empty table, and one from a file is in a file already.
    const int rows = this->rows();
    if (rows == 0 || m_inFile)
        return;
    const QString function = this->function();
    const QDateTime firstTime = m_model->records().row(0).time();
    // The run leaves the table at once and is written on the save thread, as a long one takes
    // seconds; the report comes back here. The run is let go on this thread, where it lives.
    auto run = std::make_shared<DataModel>(m_columns);
    run->appendRecords(m_model->takeRecords());
    // Copies for the save thread, as empty() clears the events as soon as this returns.
    const QString folder = m_recordingsPath;
    const QList<RunEvent> events = m_events;
    ++m_runsBeingSaved;
    // `mutable` lets the job move its `run` into the report. Otherwise std::move would only copy
    // the pointer, and the save thread could be the last to hold the model.
    m_saveThread.start([this, run, folder, firstTime, function, rows, events]() mutable {
        QString error;
        const QString saved = saveRun(run.get(), folder, firstTime, function, &error);
        QString eventsError;
        // Events need the saved file they belong to. Without one, or without events, this counts
        // as done, so that no second failure is reported.
        const bool eventsSaved = saved.isEmpty() || events.isEmpty() ||
                                 RecordingFolder::saveEvents(saved, events, &eventsError);
        QMetaObject::invokeMethod(
            this,
            [this, run = std::move(run), saved, error, folder, function, rows, eventsSaved,
             eventsError] {
                // Back on this object's thread. After the last waiting run the journal is made
                // anew from the table, dropping the lines of the finished runs.
                if (--m_runsBeingSaved == 0)
                    journalTable();
                if (saved.isEmpty()) {
                    noteEvent(QDateTime::currentDateTime(),
                              tr("The %1 %2 readings before these could not be saved to %3: %4")
                                  .arg(rows)
                                  .arg(function, folder, error));
                    emit saveFailed(rows, function, folder, error, run);
                } else {
                    emit runSaved(rows, function, saved);
                    if (!eventsSaved)
                        emit eventsSaveFailed(saved, eventsError);
                }
            },
            Qt::QueuedConnection);
    });
}

QString Recording::saveRun(const DataModel *run, const QString &folder, const QDateTime &firstTime,
                           const QString &function, QString *error)
{
    // The save makes the folder, private to the user, or says why it may not.
    return RecordingFolder(folder).save(run, firstTime, function, error);
}

// Counts one reading and follows the excursions; returns whether the reading lies in one. With
// `live` false, as for a whole table counted again, it makes no events and emits nothing.
bool Recording::addToStatistics(const RecordRow &row, bool live)
{
    const RunStatistics::Figures &figures = m_statistics.figures();
    // Limits belong to a function, so they are looked up when a run begins; a function without an
    // entry gets default ones.
    if (figures.count + figures.overloads == 0) // the run's first reading
        m_rule.setLimits(m_limits.value(routeOf(row).functionKey));
    // An overload has no value to judge: it is counted, but an open excursion stays open and the
    // row is not marked for it.
    if (row.overload() != 0) {
        m_statistics.addOverload(row.msecs());
        return false;
    }
    // Brought to the base unit, in which the limits are compared: with a factor of 0.001, a value
    // of 250 becomes 0.25.
    const double value = row.value() * RunStatistics::baseFactor(row.modeEntry());
    m_statistics.add(row.msecs(), value);
    const ExcursionRule::Change change = m_rule.next(value);
    // Leaving is handled before entering, since one reading may do both and entering overwrites
    // the start and unit that leaving needs. An excursion that began at 1000 ms and is left at
    // 4000 ms adds 3000 ms.
    if (change.left != ExcursionRule::Side::Within) {
        m_statistics.addExcursionTime(row.msecs() - m_excursion.since);
        if (live)
            noteEvent(row.time(), tr("Back within the limits: %1")
                                      .arg(RunStatistics::valueText(value, m_excursion.unit)));
        endExcursion(live);
    }
    if (change.entered != ExcursionRule::Side::Within) {
        m_statistics.addExcursion();
        const ModeEntry *entry = row.modeEntry();
        m_excursion = {change.entered, m_rule.limitOf(change.entered),
                       entry ? entry->unit() : row.unitText(), row.msecs(), value};
        if (live) {
            const QString limit = RunStatistics::valueText(m_excursion.limit, m_excursion.unit);
            const QString shown = RunStatistics::valueText(value, m_excursion.unit);
            noteEvent(row.time(), change.entered == ExcursionRule::Side::Above
                                      ? tr("Above the limit %1: %2").arg(limit, shown)
                                      : tr("Below the limit %1: %2").arg(limit, shown));
            emit excursionBegan(m_excursion);
        }
    }
    // True for the reading that enters and for those that follow outside the limits, false for the
    // first one back within.
    return m_excursion.side != ExcursionRule::Side::Within;
}

void Recording::endExcursion(bool told)
{
    m_rule.reset();
    if (m_excursion.side == ExcursionRule::Side::Within)
        return;
    // Cleared before the signal, so that whoever receives it finds no excursion open.
    m_excursion = Excursion();
    if (told)
        emit excursionEnded();
}

// Rows already counted are not judged again; new limits hold from the next reading on. With an
// empty table the first reading looks them up.
void Recording::setLimits(const QMap<QString, FunctionLimits> &limits)
{
    m_limits = limits;
    if (rows() > 0)
        m_rule.setLimits(m_limits.value(function()));
}

void Recording::countTable()
{
    m_statistics.clear();
    endExcursion(true);
    const RecordStore &records = m_model->records();
    // Readings of the second chart stay out of the statistics, as they do in take().
    const bool dual = rows() > 0 && routeOf(records.row(0)).dual;
    for (int row = 0; row < records.size(); ++row) {
        const RecordRow each = records.row(row);
        if (!dual || !routeOf(each).secondChart)
            addToStatistics(each, false);
    }
}

void Recording::noteEvent(const QDateTime &time, const QString &text)
{
    m_events.append({time, text});
}

void Recording::journalTable()
{
    // Readings from a file are not journalled.
    if (m_inFile)
        return;
    m_journal->restart();
    const RecordStore &rows = m_model->records();
    for (int row = 0; row < rows.size(); ++row)
        m_journal->append(rows.row(row));
}

void Recording::reportState()
{
    const int rows = this->rows();
    const RecordFlow::Hold hold = this->hold();
    if (rows == m_rowsTold && hold == m_holdTold)
        return;
    // Noted before the signal, so that a call back into here from a receiver does not tell the
    // same state twice.
    m_rowsTold = rows;
    m_holdTold = hold;
    emit stateChanged(rows, hold);
}

void Recording::waitForSaves()
{
    // Once the jobs are done their reports are posted but not yet run; the next call runs them at
    // once instead of waiting for the event loop.
    m_saveThread.waitForDone();
    // Their reports, while the window is there to show them.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

Recording::Ending Recording::close()
{
    // Before the last run is saved, as the reports may still rewrite the journal from the table.
    waitForSaves();
    Ending ending;
    if (rows() > 0 && !m_inFile) {
        ending.rows = rows();
        ending.function = function();
        ending.folder = m_recordingsPath;
        // Here and now, not on the save thread: the program ends once this returns.
        ending.fileName = saveRun(m_model, ending.folder, m_model->records().row(0).time(),
                                  ending.function, &ending.error);
        // The table, the flag and the journal stay as they are, so the run can still be saved or
        // be found at the next start. Readings the journal could not take are counted in
        // `unjournaled`.
        if (ending.fileName.isEmpty()) {
            m_journal->flush(); // all of the run on the disk for the next start
            ending.unjournaled = m_journal->waiting();
            return ending;
        }
        QString eventsError;
        if (!m_events.isEmpty() &&
            !RecordingFolder::saveEvents(ending.fileName, m_events, &eventsError))
            emit eventsSaveFailed(ending.fileName, eventsError);
        // The run is in its file now: a further close() or a new table does not save it again, and
        // the flow starts afresh.
        m_inFile = true;
        m_flow.restart();
    }
    // Reached only when the run was saved or there was none to save; events that failed to save do
    // not keep the journal.
    m_journal->remove();
    return ending;
}

QStringList Recording::leftOvers() const
{
    // The base name, not path(): that may be a later journal such as recording-2.journal, while
    // left-overs are sought for the whole family.
    return RecordJournal::leftOvers(m_journal->basePath());
}

// `keptAs` is set only for an unreadable journal, and is the old name when it could not be
// renamed.
bool Recording::checkLeftOver(const QString &path, QString *keptAs, QString *reason) const
{
    if (RecordJournal::isReadable(path, reason))
        return true;
    *keptAs = RecordJournal::keepUnreadable(path);
    return false;
}

// Loads into a model of its own and leaves the table alone; null when the progress stopped it or
// the journal is unreadable.
std::unique_ptr<DataModel> Recording::loadLeftOver(const QString &path,
                                                   const RecordJournal::Progress &progress,
                                                   const ModeTables *tables) const
{
    RecordStore records;
    if (!RecordJournal::load(path, &records, progress, tables))
        return nullptr;
    auto run = std::make_unique<DataModel>(m_columns);
    run->appendRecords(std::move(records));
    return run;
}

void Recording::discardLeftOver(const QString &path) const
{
    QFile::remove(path); // the old run's journal only
}
