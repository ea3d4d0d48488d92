// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <set>
#include <vector>

// The readings of one bridge that the broker has not acknowledged yet, kept in a file so that
// they outlive the end or a crash of the process and go out first the next time.
//
// A reading is appended as a line (its JSON) before it is queued, so a crash loses none that
// was queued. Readings are numbered in the order they were appended; one that the broker has
// acknowledged, or that the bounded queue dropped, is settled. At most once a second sync()
// records how many readings from the file's start are settled (an "ack N" line) and makes the
// file durable with fdatasync; the file is emptied once everything is settled and rewritten
// with only the pending readings once it holds more settled ones than the bound. The file is
// locked: one process per bridge.
class ReadingSpool
{
public:
    ReadingSpool(const QString &path, int limit);
    ~ReadingSpool();
    ReadingSpool(const ReadingSpool &) = delete;
    ReadingSpool &operator=(const ReadingSpool &) = delete;

    // Where spool files go: $STATE_DIRECTORY (as systemd sets it), else
    // $XDG_STATE_HOME/meterdesk, else ~/.local/state/meterdesk.
    static QString stateDirectory();
    static QString pathFor(const QString &directory, const QString &name);

    // Creates the folder (0700) and the file (0600) when missing, locks the file and takes what
    // an earlier run left pending (the newest `limit` of it), oldest first, as the readings
    // numbered 0, 1, ...
    bool open(std::vector<QByteArray> *pending, QString *error);
    // The reading's number, or -1 when it could not be written (errorString()).
    qint64 append(const QByteArray &payload);
    void settle(qint64 index);
    // False when the file could not be written or synced (errorString()).
    bool sync();
    QString errorString() const { return m_error; }
    qint64 pendingCount() const { return m_next - m_settled - qint64(m_settledAhead.size()); }

private:
    bool writeAll(int fd, const QByteArray &bytes);
    bool fail(const QString &what);
    // Replaces the file with the readings numbered from m_settled on.
    bool compact();
    bool replaceWith(const QByteArray &content);

    QString m_path;
    int m_limit;
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_first = 0;   // the number of the file's first reading
    qint64 m_next = 0;    // the number the next reading gets
    qint64 m_settled = 0; // every reading below it is settled
    qint64 m_settledRecorded = 0;
    std::set<qint64> m_settledAhead; // settled out of order, above m_settled
    bool m_unsynced = false;
    QString m_error;
};
