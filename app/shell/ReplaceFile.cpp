// SPDX-License-Identifier: MIT
#include "ReplaceFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QString userName(uid_t user)
{
    std::vector<char> buffer(16384);
    passwd entry = {};
    passwd *found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(user);
}

} // namespace

ReplaceFile::ReplaceFile(const QString &fileName) : m_fileName(fileName) {}

ReplaceFile::~ReplaceFile()
{
    discard();
}

bool ReplaceFile::fail(const QString &reason)
{
    if (!m_failed) {
        m_failed = true;
        setErrorString(reason);
    }
    return false;
}

bool ReplaceFile::failWithErrno()
{
    return fail(qt_error_string(errno));
}

bool ReplaceFile::open(OpenMode mode)
{
    if (isOpen() || (mode & ReadOnly) || !(mode & WriteOnly) || (mode & Append)) {
        setErrorString(qt_error_string(EINVAL));
        return false;
    }
    m_failed = false;
    m_mode = 0600;
    const QByteArray target = QFile::encodeName(m_fileName);
    struct stat old = {};
    if (::lstat(target.constData(), &old) == 0) {
        // The texts are the export's, which showed them first.
        if (S_ISLNK(old.st_mode))
            return fail(QCoreApplication::translate("CsvExport", "It is a symbolic link."));
        if (S_ISDIR(old.st_mode)) {
            errno = EISDIR;
            return failWithErrno();
        }
        if (S_ISREG(old.st_mode) && old.st_uid != ::geteuid()) {
            return fail(QCoreApplication::translate("CsvExport", "It belongs to the user %1.")
                            .arg(userName(old.st_uid)));
        }
        if (!m_private && S_ISREG(old.st_mode))
            m_mode = old.st_mode & 07777;
    } else if (errno != ENOENT) {
        return failWithErrno();
    }

    // Beside the file, so that the rename stays on its file system; mkostemp makes it 0600.
    QByteArray temp = target + ".XXXXXX";
    m_fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (m_fd < 0)
        return failWithErrno();
    m_tempName = QFile::decodeName(temp);
    if (m_mode != 0600 && ::fchmod(m_fd, m_mode) != 0) {
        failWithErrno();
        discard();
        return false;
    }
    return QIODevice::open(mode | Unbuffered);
}

qint64 ReplaceFile::writeData(const char *data, qint64 length)
{
    if (m_fd < 0 || m_failed)
        return -1;
    qint64 done = 0;
    while (done < length) {
        const ssize_t written = ::write(m_fd, data + done, size_t(length - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            failWithErrno();
            return -1;
        }
        done += written;
    }
    return done;
}

bool ReplaceFile::commit()
{
    if (m_fd < 0) {
        if (!m_failed)
            setErrorString(qt_error_string(EBADF));
        return false;
    }
    // Past the page cache before the name moves: a power cut must find the old file or the
    // whole new one. A file system may not sync at all (EINVAL); a full one may tell only here.
    if (!m_failed && ::fsync(m_fd) != 0 && errno != EINVAL)
        failWithErrno();
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        failWithErrno();
    if (!m_failed && ::rename(QFile::encodeName(m_tempName).constData(),
                              QFile::encodeName(m_fileName).constData()) != 0)
        failWithErrno();
    if (m_failed) {
        discard();
        return false;
    }
    m_tempName.clear();
    QIODevice::close();
    // The rename itself to the disk too; the file is in place either way, so nothing to report.
    const int folder = ::open(QFile::encodeName(QFileInfo(m_fileName).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void ReplaceFile::cancelWriting()
{
    discard();
}

void ReplaceFile::close()
{
    discard();
}

void ReplaceFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_tempName.isEmpty())
        ::unlink(QFile::encodeName(m_tempName).constData());
    m_tempName.clear();
    if (isOpen())
        QIODevice::close();
}
