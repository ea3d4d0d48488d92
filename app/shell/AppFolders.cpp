// SPDX-License-Identifier: MIT
#include "AppFolders.h"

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

bool makePrivateFolder(const QString &path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(absolute).isDir())
        return true;
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !makePrivateFolder(parent))
        return false;
    if (::mkdir(QFile::encodeName(absolute).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    if (QFileInfo(absolute).isDir())
        return true;
    errno = ENOTDIR; // something else is in its place
    return false;
}

bool makePrivate(QFileDevice *file)
{
    return file->handle() >= 0 && ::fchmod(file->handle(), 0600) == 0;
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
