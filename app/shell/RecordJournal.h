#pragma once

#include "TableColumn.h"

#include <QFile>
#include <QList>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class DmmData;

// The recorded readings on disk while the program runs, so that a crash or a power cut loses
// at most the last second of them. Each line is one reading: its time in ms since the epoch,
// then the function, range, value and unit texts, percent-encoded and tab-separated. A normal
// close or Delete removes the file; one found at start was left by a run that ended otherwise.
class RecordJournal : public QObject
{
    Q_OBJECT
public:
    // The journal in the user's data directory (QStandardPaths::AppDataLocation).
    static QString defaultPath();

    explicit RecordJournal(const QString &path = defaultPath(), QObject *parent = nullptr);
    ~RecordJournal() override;

    QString path() const { return m_path; }

    // Appends one reading; written through to the disk within flushInterval.
    void append(const DmmData &record);
    // Empties the journal: the table was cleared and starts again.
    void restart();
    // Removes the journal: the records are gone on purpose (Delete) or the program ends.
    void remove();
    // Writes what is buffered to the disk now.
    void flush();

    int flushInterval() const { return m_flushTimer.interval(); }
    void setFlushInterval(int ms) { m_flushTimer.setInterval(ms); }

    // A journal left by a run that did not end normally: the file exists and no running
    // program holds its lock.
    static bool isLeftOver(const QString &path = defaultPath());
    // The readings of a journal, as new measurements the caller owns; a damaged last line (cut
    // by the crash) is skipped.
    static QList<DmmData *> load(const QString &path = defaultPath());
    // Writes the readings of the journal as the Export action writes a table with these
    // columns.
    static bool exportCsv(const QString &csvFile, const QList<TableColumn> &columns,
                          const QString &path = defaultPath(), QString *reason = nullptr);

private:
    bool openFile();

    QString m_path;
    QFile m_file;
    std::unique_ptr<QLockFile> m_lock;
    QTimer m_flushTimer;
    bool m_dirty = false;
};
