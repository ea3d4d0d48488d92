// SPDX-License-Identifier: MIT
#pragma once

#include "RecordStore.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class DmmData;
class ModeTables;

// The recorded readings on disk while the program runs, so that a crash or a power cut loses
// at most the last second of them. The first line names the format and its version; each
// further line is one reading: its time in ms since the epoch, then the function, range, value
// and unit texts, percent-encoded, and the names of its marks separated by blanks, all
// tab-separated. Journals of the versions before the marks are read too. A normal close or Delete
// removes the file; one found at start was left by a run that ended otherwise.
//
// Every running program records into a journal of its own, held by a lock file: the first of
// recording.journal, recording-2.journal, ... that no other program holds. A left-over journal
// is moved aside (recording.left-over-<time>.journal) before anything records again, so a new
// run never writes into it.
//
// The file work (making the lines, opening, writing, syncing, truncating, removing) happens on
// a thread the journal owns, in the order of the calls: the GUI thread only queues copies of
// the readings' time and texts. That thread writes and syncs at least once every
// flushInterval while there is something to write.
class RecordJournal : public QObject
{
    Q_OBJECT
public:
    // The journal in the user's data folder (~/.local/share/meterdesk), mode 0600.
    static QString defaultPath();

    // `path` names the first journal of the family; the one written may be a later one.
    explicit RecordJournal(const QString &path = defaultPath(), QObject *parent = nullptr);
    // Writes what was appended and ends the writing thread; the journal stays (remove() first
    // to end a recording normally).
    ~RecordJournal() override;

    // The journal being written, or the family's first name before anything was written.
    QString path() const;
    QString basePath() const { return m_basePath; }

    // Appends one reading with the marks it shows; written through to the disk within
    // flushInterval. The first one after construction or remove() starts a new journal.
    void append(const DmmData &record);
    // The same of a recorded row, with its marks.
    void append(const RecordRow &row);
    // Empties the journal: the table was cleared and starts again.
    void restart();
    // Removes the journal: the records are gone on purpose (Delete) or the program ends.
    void remove();
    // Returns once everything called before is done on the disk (written and synced, the
    // journal truncated or removed), after reporting a failure that came of it.
    void flush();

    int flushInterval() const;
    void setFlushInterval(int ms);

    // The bytes of the journal on disk as far as the writer has written them; 0 while there
    // is none. Kept by the writer, so asking costs no file-system call.
    qint64 size() const;
    // The readings that wait to be written while the journal cannot be (a full disk); written
    // once it can be again, up to a day's of them.
    int waiting() const;

    // Moves every left-over journal of the family aside, so that no new run writes into it.
    static void setAsideLeftOvers(const QString &path = defaultPath());
    // The journals moved aside and not yet exported, discarded or kept as unreadable, oldest
    // first; then those that could not be moved aside, where they are.
    static QStringList leftOvers(const QString &path = defaultPath());
    // Whether a left-over journal is one that could not be moved aside (recording.journal,
    // recording-2.journal, ...).
    static bool isInPlace(const QString &path);
    // False, with the reason, for a journal that cannot be opened, is of a newer format or
    // holds lines of which none is a reading.
    static bool isReadable(const QString &path, QString *reason = nullptr);
    // Renames an unreadable journal to recording.unreadable-<time>.journal, where no start
    // offers it again; returns the new name, or the old one when it cannot be moved.
    static QString keepUnreadable(const QString &path);
    // Reports how far the reading has come: the bytes read and the file's size. Returning
    // false stops it.
    using Progress = std::function<bool(qint64 done, qint64 total)>;
    // Reads the readings of a journal into `records`, calling `progress` (when set) every few
    // thousand lines; a damaged last line (cut by the crash) is skipped. False, with no
    // readings, when the progress stopped it or the journal is unreadable. With `tables` the
    // readings get their mode entries and values back, as an import gives them.
    static bool load(const QString &path, RecordStore *records, const Progress &progress,
                     const ModeTables *tables = nullptr);

signals:
    // The journal cannot be written (no folder, no lock, a full disk); emitted for the first
    // failure, and again for the first after writeResumed().
    void writeFailed(const QString &fileName, const QString &reason);
    // Everything is written again after writeFailed(), the readings that waited too.
    void writeResumed();
    // The number of waiting() readings changed.
    void waitingChanged(int readings);
    // The writer changed the journal's size: at most once a flushInterval while recording,
    // and after a restart or a removal.
    void sizeChanged(qint64 bytes);

private:
    class Writer;
    // On the GUI thread: what the writer has to tell since the last time.
    void takeNews();

    QString m_basePath;
    std::unique_ptr<Writer> m_writer;
    qint64 m_sizeTold = 0;
    int m_waitingTold = 0;
};
