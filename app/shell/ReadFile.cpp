// SPDX-License-Identifier: MIT
#include "ReadFile.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Opens a raw descriptor without blocking, checks its type, then hands it to the QFile. Each
// refusal after the open closes the descriptor first.
bool openRegularFile(QFile &file, const QString &path, QString *reason)
{
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refuse(qt_error_string(errno));
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        ::close(fd);
        // A directory opens read-only without error, so it is caught here and given the system's
        // own wording.
        if (S_ISDIR(info.st_mode))
            return refuse(qt_error_string(EISDIR));
        if (S_ISREG(info.st_mode))
            return refuse(qt_error_string(error));
        return refuse(QCoreApplication::translate("ReadFile", "Not a regular file"));
    }
    // Reads of a regular file wait for the disk as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.setFileName(path);
    // With AutoCloseHandle the QFile owns the descriptor once this succeeds; until then it is
    // closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(file.errorString());
    }
    return true;
}
