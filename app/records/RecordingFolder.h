// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QString>

#include <QDateTime>
#include <QList>

class QAbstractItemModel;

// Something that happened to a run (the cable, the meter, a save) and when.
struct RunEvent
{
    QDateTime time;
    QString text;
};

// The folder finished recordings are saved into when the table makes room for another
// function: private to the user (0700, files 0600), and a saved recording is never replaced.
class RecordingFolder
{
    Q_DECLARE_TR_FUNCTIONS(RecordingFolder)
public:
    explicit RecordingFolder(const QString &path) : m_path(path) {}

    QString path() const { return m_path; }

    // Writes the table as the Export action does, into a new file named after the run's first
    // time stamp and function (see ExportNames::recordingName), " (2)", " (3)" ... added when
    // that name is taken. Returns the file written, or an empty string with `error` set.
    QString save(const QAbstractItemModel *model, const QDateTime &firstTime,
                 const QString &function, QString *error = nullptr) const;

    // The events file of a saved run: its CSV's name with ".events" in place of ".csv".
    static QString eventsFileName(const QString &csvFileName);
    // Lists the events, one "yyyy-MM-dd hh:mm:ss.zzz<tab>text" line each, in the events file
    // of the run saved as `csvFileName`: private, through a temporary file and a rename. False
    // with `error` set when it cannot be written.
    static bool saveEvents(const QString &csvFileName, const QList<RunEvent> &events,
                           QString *error = nullptr);

private:
    QString m_path;
};
