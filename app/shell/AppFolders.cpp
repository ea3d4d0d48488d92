// SPDX-License-Identifier: MIT
#include "AppFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace AppFolders {

namespace {

const QString folderName = QStringLiteral("meterdesk");
// Where versions before 2.02 kept the same files (named after the window's title).
const QString oldFolderName = QStringLiteral("Velmor QM-5807");

QString folderIn(QStandardPaths::StandardLocation base, const QString &name)
{
    return QStandardPaths::writableLocation(base) + QLatin1Char('/') + name;
}

bool ownedAndClosed(const struct stat &st)
{
    const uid_t user = ::geteuid();
    // Root's own folders are the system's: a program there never writes next to itself.
    return user != 0 && st.st_uid == user && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void moveFiles(const QString &from, const QString &to)
{
    const QDir old(from);
    if (!old.exists())
        return;
    const QFileInfoList files = old.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : files) {
        // A lock belongs to a program that may still run; a link is not ours to move.
        if (file.isSymLink() || !file.isFile() || file.suffix() == QLatin1String("lock"))
            continue;
        const QString target = to + QLatin1Char('/') + file.fileName();
        if (QFileInfo::exists(target) || !makePrivateFolder(to))
            continue;
        if (QFile::rename(file.filePath(), target))
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    old.rmdir(from); // only when nothing is left in it
}

} // namespace

QString configFolder()
{
    return folderIn(QStandardPaths::GenericConfigLocation, folderName);
}

QString dataFolder()
{
    return folderIn(QStandardPaths::GenericDataLocation, folderName);
}

bool makePrivateFolder(const QString &path, QString *refusal)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    // Every folder found on the way is looked at: one made inside a link to an open folder is
    // as open as that.
    if (QFileInfo(absolute).isDir())
        return isTrustedFolder(absolute, refusal);
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !makePrivateFolder(parent, refusal))
        return false;
    if (::mkdir(QFile::encodeName(absolute).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // Made here, or meanwhile by someone else.
    if (QFileInfo(absolute).isDir())
        return isTrustedFolder(absolute, refusal);
    errno = ENOTDIR; // something else is in its place
    return false;
}

bool isTrustedFolder(const QString &path, QString *reason)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat link = {};
    struct stat folder = {};
    if (::lstat(name.constData(), &link) != 0 || !S_ISLNK(link.st_mode) ||
        ::stat(name.constData(), &folder) != 0)
        return true;
    QString why;
    if (folder.st_uid != ::geteuid())
        why = QCoreApplication::translate("AppFolders",
                                          "The folder %1 is a link to %2, which belongs to "
                                          "someone else.");
    else if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        why = QCoreApplication::translate("AppFolders",
                                          "The folder %1 is a link to %2, which others may "
                                          "write.");
    else
        return true;
    if (reason)
        *reason = why.arg(QDir::toNativeSeparators(path),
                          QDir::toNativeSeparators(QFileInfo(path).symLinkTarget()));
    errno = EPERM;
    return false;
}

bool isUsersOwnFile(const QString &path)
{
    struct stat fileStat = {};
    struct stat folderStat = {};
    const QFileInfo info(path);
    if (::lstat(QFile::encodeName(info.absoluteFilePath()).constData(), &fileStat) != 0 ||
        ::stat(QFile::encodeName(info.absolutePath()).constData(), &folderStat) != 0)
        return false;
    return S_ISREG(fileStat.st_mode) && S_ISDIR(folderStat.st_mode) && ownedAndClosed(fileStat) &&
           ownedAndClosed(folderStat) && (folderStat.st_mode & S_IWUSR) != 0;
}

void moveOldFiles()
{
    moveFiles(folderIn(QStandardPaths::GenericConfigLocation, oldFolderName), configFolder());
    moveFiles(folderIn(QStandardPaths::GenericDataLocation, oldFolderName), dataFolder());
}

} // namespace AppFolders
