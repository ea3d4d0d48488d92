// SPDX-License-Identifier: MIT
#include "RecordingFolder.h"

#include "AppFolders.h"
#include "CsvExport.h"
#include "ExportNames.h"
#include "ReplaceFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Saves a finished run as a CSV file and its events as a text file beside it. save() prepares the
// folder, reserves a free name by creating the file, and then has the CSV writer fill it.
// saveEvents() derives its file name from the CSV's, so the two stay together.
constexpr int maxNameTries = 1000;

// The empty string it returns is save()'s failure result, so reporting and returning fit in one
// statement; saveEvents() uses it for the message alone.
QString failure(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return QString();
}

} // namespace

QString RecordingFolder::save(const QAbstractItemModel *model, const QDateTime &firstTime,
                              const QString &function, QString *error) const
{
    QString refusal;
    if (!AppFolders::makePrivateFolder(m_path, &refusal))
        return failure(error, refusal.isEmpty() ? tr("the folder cannot be created") : refusal);
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString base = QDir(m_path).filePath(ExportNames::recordingName(firstTime, function));
    for (int n = 1; n <= maxNameTries; ++n) {
        const QString fileName =
            n == 1 ? base + QStringLiteral(".csv") : QStringLiteral("%1 (%2).csv").arg(base).arg(n);
        // Made here first, so a name that is taken (by a file or a link) is never written.
        QFile reserved(fileName);
        // NewOnly makes the check and the creation one step: open() fails on a taken name instead
        // of truncating what is there.
        if (!reserved.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // exists() follows links, so a link whose target is gone shows up only through
            // isSymLink(). Any other failure ends the search, as another number would not cure it.
            if (QFileInfo(fileName).exists() || QFileInfo(fileName).isSymLink())
                continue;
            return failure(error, reserved.errorString());
        }
        reserved.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        reserved.close();
        QString reason;
        if (CsvExport(model).write(fileName, &reason) != CsvExport::Written) {
            // The reserved file is this call's own, so removing it loses no earlier recording and
            // frees the name again.
            QFile::remove(fileName);
            return failure(error, reason.isEmpty() ? tr("the file cannot be written") : reason);
        }
        // Whatever way the writer replaced the file, it stays the user's alone.
        QFile::setPermissions(fileName, QFile::ReadOwner | QFile::WriteOwner);
        return fileName;
    }
    return failure(error, tr("every name for it is taken"));
}

QString RecordingFolder::eventsFileName(const QString &csvFileName)
{
    QString name = csvFileName;
    // "run (2).csv" gives "run (2).events"; a name without the suffix is kept whole.
    if (name.endsWith(QLatin1String(".csv")))
        name.chop(4);
    return name + QStringLiteral(".events");
}

bool RecordingFolder::saveEvents(const QString &csvFileName, const QList<RunEvent> &events,
                                 QString *error)
{
    const QString fileName = eventsFileName(csvFileName);
    ReplaceFile file(fileName);
    file.setPrivate(true);
    if (!file.open(QIODevice::WriteOnly)) {
        failure(error, file.errorString());
        return false;
    }
    QByteArray text;
    for (const RunEvent &event : events) {
        text += event.time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toUtf8() + '\t' +
                event.text.toUtf8() + '\n';
    }
    // After a short write commit() is not reached, so an incomplete list is not put in place.
    if (file.write(text) != text.size() || !file.commit()) {
        failure(error, file.errorString());
        return false;
    }
    return true;
}
