// SPDX-License-Identifier: MIT
#include "RecordingFolder.h"

#include "AppFolders.h"
#include "CsvExport.h"
#include "ExportNames.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int maxNameTries = 1000;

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
        if (!reserved.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo(fileName).exists() || QFileInfo(fileName).isSymLink())
                continue;
            return failure(error, reserved.errorString());
        }
        reserved.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        reserved.close();
        QString reason;
        if (CsvExport(model).write(fileName, &reason) != CsvExport::Written) {
            QFile::remove(fileName);
            return failure(error, reason.isEmpty() ? tr("the file cannot be written") : reason);
        }
        // Whatever way the writer replaced the file, it stays the user's alone.
        QFile::setPermissions(fileName, QFile::ReadOwner | QFile::WriteOwner);
        return fileName;
    }
    return failure(error, tr("every name for it is taken"));
}
