// SPDX-License-Identifier: MIT
#pragma once

#include <QIODevice>
#include <QString>

#include <sys/types.h>

// A file written for the user, replaced as a whole. The new content goes to a temporary file
// beside it, which takes the file's name in commit() only when every write, an fsync and the
// rename succeeded. On any failure the old file stays byte for byte as it was, no temporary
// file is left and errorString() gives the system's reason ("No space left on device").
//
// Writes go straight to the system, unbuffered, so each one is checked where it happens: with
// Qt 5's QSaveFile, a small file stays in its buffer and the error of the final flush on a full
// disk is lost, leaving an empty file in place of the old one.
//
// Never replaced: a symbolic link in the file's place (that would write where it points) and a
// file of another user (as root, that would leave the user a file of root's). A new file gets
// mode 0600; a replaced one keeps its mode unless setPrivate() asks for 0600.
class ReplaceFile : public QIODevice
{
public:
    explicit ReplaceFile(const QString &fileName);
    // Drops what was written unless it was committed.
    ~ReplaceFile() override;
    ReplaceFile(const ReplaceFile &) = delete;
    ReplaceFile &operator=(const ReplaceFile &) = delete;

    QString fileName() const { return m_fileName; }
    // Mode 0600 for the new file, whatever the old one had.
    void setPrivate(bool on) { m_private = on; }

    // Write only. Fails, with the reason, where the file must not or cannot be replaced.
    bool open(OpenMode mode) override;
    bool isSequential() const override { return true; }
    // Replaces the file with what was written. False, with the reason of the first failure
    // (a write that failed before counts, even if nobody looked), and the old file as it was.
    bool commit();
    // Drops what was written; the old file stays.
    void cancelWriting();
    // The same as cancelWriting(): only commit() replaces the file.
    void close() override;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override;

private:
    // Records the first failure and its reason.
    bool fail(const QString &reason);
    bool failWithErrno();
    void discard();

    const QString m_fileName;
    QString m_tempName;
    int m_fd = -1;
    bool m_private = false;
    bool m_failed = false;
    mode_t m_mode = 0600;
};
