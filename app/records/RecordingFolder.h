// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QString>

class QAbstractItemModel;
class QDateTime;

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

private:
    QString m_path;
};
