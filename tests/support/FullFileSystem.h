// SPDX-License-Identifier: MIT
#pragma once

// A really full file system: a 64 KiB tmpfs mounted on a folder of the test's, which fill()
// takes up to its last byte, so that writes fail with ENOSPC as on a full disk. Mounting needs
// root; where it fails, isMounted() says so and the test skips.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class FullFileSystem
{
public:
    // What fill() writes; a test that lists the folder expects it there.
    static QString fillerName() { return QStringLiteral(".filler"); }

    explicit FullFileSystem(const QString &folder) : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_mounted =
            ::geteuid() == 0 && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs",
                                        MS_NOSUID | MS_NODEV, "size=64k,mode=0700") == 0;
    }
    ~FullFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    FullFileSystem(const FullFileSystem &) = delete;
    FullFileSystem &operator=(const FullFileSystem &) = delete;

    bool isMounted() const { return m_mounted; }
    QString folder() const { return m_folder; }

    // Writes until no byte more fits; true when the file system is full now.
    bool fill() const
    {
        const QByteArray path = QFile::encodeName(m_folder + QLatin1Char('/') + fillerName());
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        // Blocks first, then single bytes into the last partly used one.
        for (qint64 piece = block.size(); piece > 0;) {
            if (::write(fd, block.constData(), size_t(piece)) < 0)
                piece = errno == ENOSPC ? piece / 2 : 0;
        }
        const bool full = ::write(fd, "x", 1) < 0 && errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    QString m_folder;
    bool m_mounted = false;
};
