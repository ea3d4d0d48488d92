// SPDX-License-Identifier: MIT
#include "FileSizeLimit.h"
#include "FullFileSystem.h"
#include "ReplaceFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// A file replaced as a whole or not at all: the old one stays byte for byte on every failure,
// no temporary file is left and the reason is the system's.
class TestReplaceFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void replaces_data();
    void replaces();
    void failureKeepsTheOldFile_data();
    void failureKeepsTheOldFile();
    void refused_data();
    void refused();
    void renameFailureLeavesNoTemporaryFile();

private:
    // Each row works in a folder of its own, so tests can name files plainly without meeting
    // leftovers from another row.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QStringList entries(const QString &folder) const
    {
        // Hidden entries are listed too, so a leftover temporary file whose name starts with a dot
        // would also show up. QDir sorts by name, which lets the tests compare whole lists.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

const QByteArray oldContent = "the old content, 401 bytes or so\n";
const QByteArray newContent = "the new content\n";

int modeOf(const QString &path)
{
    // lstat looks at the path itself and does not follow a link. The mask drops the file type and
    // keeps the permission bits, so a plain 0644 file gives exactly 0644. The -1 for a failed call
    // matches no expected mode.
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray readAll(const QString &path)
{
    // The marker text tells a file that is missing or unreadable from one that is empty.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot read>");
}

bool writeOld(const QString &path, int mode = 0644)
{
    // The explicit chmod sets the mode whatever the umask is. The bytes may still be in QFile's
    // buffer at that point; the destructor writes them out on return, through the handle already
    // open.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(oldContent) == oldContent.size() &&
           ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

} // namespace

void TestReplaceFile::init()
{
    // Qt Test runs this before every data row. Assigning the new folder deletes the previous one
    // with all it holds.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    ::umask(022);
}

void TestReplaceFile::replaces_data()
{
    QTest::addColumn<int>("oldMode"); // 0: no old file
    QTest::addColumn<bool>("setPrivate");
    QTest::addColumn<int>("mode");

    // Plain creation under the umask 022 would give 0666 & ~022 = 0644, so an expected 0600 shows
    // that a new file is private without being asked to be.
    QTest::newRow("new file") << 0 << false << 0600;
    QTest::newRow("replaced file keeps its mode") << 0644 << false << 0644;
    QTest::newRow("replaced file made private") << 0644 << true << 0600;
}

void TestReplaceFile::replaces()
{
    QFETCH(int, oldMode);
    QFETCH(bool, setPrivate);
    QFETCH(int, mode);

    const QString file = path("file.txt");
    // The mode doubles as a flag: 0 skips the old file, and the later read then expects the marker
    // text of readAll().
    if (oldMode)
        QVERIFY(writeOld(file, oldMode));
    ReplaceFile out(file);
    out.setPrivate(setPrivate);
    QVERIFY2(out.open(QIODevice::WriteOnly), qPrintable(out.errorString()));
    QCOMPARE(out.write(newContent), qint64(newContent.size()));
    // Nothing of it in place before the commit.
    QCOMPARE(readAll(file), oldMode ? oldContent : QByteArray("<cannot read>"));
    QVERIFY2(out.commit(), qPrintable(out.errorString()));
    QVERIFY(!out.isOpen());
    QCOMPARE(readAll(file), newContent);
    QCOMPARE(modeOf(file), mode);
    // The target is the sole entry left, so the temporary file is gone after a successful commit
    // as well.
    QCOMPARE(entries(m_dir->path()), QStringList{"file.txt"});
}

void TestReplaceFile::failureKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");

    // A file size limit fails the writes as a full disk does.
    QTest::newRow("write fails") << "limit" << qt_error_string(EFBIG);
    // The caller did not look at the failed write and wrote on when there was room again.
    QTest::newRow("failed write not looked at") << "ignored" << qt_error_string(EFBIG);
    // This row needs a real file system of its own and is skipped where none can be mounted.
    QTest::newRow("full disk") << "full" << qt_error_string(ENOSPC);
    // Nothing left to commit.
    QTest::newRow("cancelled") << "cancel" << qt_error_string(EBADF);
    QTest::newRow("closed without commit") << "close" << qt_error_string(EBADF);
    // The reason is empty because no object is left to ask for one.
    QTest::newRow("destroyed without commit") << "destroy" << QString();
}

void TestReplaceFile::failureKeepsTheOldFile()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);

    // Declared ahead of the ReplaceFile below, so on return it is destroyed after it.
    std::unique_ptr<FullFileSystem> disk;
    if (how == "full") {
        disk = std::make_unique<FullFileSystem>(path("disk"));
        if (!disk->isMounted())
            QSKIP("no file system can be mounted here (needs root)");
    }
    const QString folder = disk ? disk->folder() : m_dir->path();
    const QString file = folder + "/file.txt";
    QVERIFY(writeOld(file));
    QStringList expected = {"file.txt"};
    if (disk) {
        // The disk is filled only now, since the old file above needed room to be written. The
        // filler is put first in the expected list because entries() sorts by name.
        QVERIFY(disk->fill());
        expected.prepend(FullFileSystem::fillerName());
    }

    auto out = std::make_unique<ReplaceFile>(file);
    QVERIFY(out->open(QIODevice::WriteOnly));
    if (how == "limit" || how == "ignored") {
        // The new content is 16 bytes, so a limit of 4 stops it. The limit object lives only to
        // the end of this block, which is why the extra write of the "ignored" row meets no limit.
        FileSizeLimit limit(4);
        QVERIFY(limit.isSet());
        QCOMPARE(out->write(newContent), qint64(-1));
    } else {
        // The result goes unchecked because this branch serves the full disk as well as the rows
        // whose write has room.
        out->write(newContent);
    }
    if (how == "ignored")
        out->write("more");
    if (how == "cancel")
        out->cancelWriting();
    else if (how == "close")
        out->close();
    else if (how == "destroy")
        out.reset();
    // Only the "destroy" row has no object here. In the "ignored" row the reason must still be
    // that of the first write, although a later one followed.
    if (out) {
        QVERIFY(!out->commit());
        QCOMPARE(out->errorString(), reason);
        QVERIFY(!out->isOpen());
    }

    QCOMPARE(readAll(file), oldContent);
    QCOMPARE(modeOf(file), 0644);
    QCOMPARE(entries(folder), expected);
}

void TestReplaceFile::refused_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("symbolic link") << "link";
    QTest::newRow("another user's file") << "theirs";
    QTest::newRow("folder") << "folder";
}

void TestReplaceFile::refused()
{
    QFETCH(QString, kind);

    // In the "link" row this path is the link and target.txt the real file; the other rows use
    // this path alone.
    const QString file = path("file.txt");
    const QString target = path("target.txt");
    QString reason;
    if (kind == "link") {
        QVERIFY(writeOld(target));
        QVERIFY(QFile::link(target, file));
        reason = "It is a symbolic link.";
    } else if (kind == "theirs") {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        QVERIFY(writeOld(file));
        QCOMPARE(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
        // The name behind the id 65534 differs between systems, so it is looked up; without an
        // entry the number itself is expected in the message.
        const passwd *owner = ::getpwuid(65534);
        reason = QStringLiteral("It belongs to the user %1.")
                     .arg(owner ? QString::fromLocal8Bit(owner->pw_name) : "65534");
    } else {
        QVERIFY(QDir().mkpath(file));
        reason = qt_error_string(EISDIR);
    }
    // Listed after the set-up, so the comparison below shows that the refused open added nothing,
    // not even a temporary file.
    const QStringList before = entries(m_dir->path());

    ReplaceFile out(file);
    QVERIFY(!out.open(QIODevice::WriteOnly));
    QCOMPARE(out.errorString(), reason);
    // A commit after a refused open has to fail too, or a caller who overlooked the open would
    // believe the file was saved.
    QVERIFY(!out.commit());
    QCOMPARE(entries(m_dir->path()), before);
    // Nothing may have been written through the link to the file behind it.
    if (kind == "link")
        QCOMPARE(readAll(target), oldContent);
    if (kind == "theirs") {
        QCOMPARE(readAll(file), oldContent);
        QCOMPARE(QFileInfo(file).ownerId(), 65534u);
    }
}

void TestReplaceFile::renameFailureLeavesNoTemporaryFile()
{
    const QString file = path("file.txt");
    ReplaceFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(newContent), qint64(newContent.size()));
    // A folder put in its place meanwhile: the rename fails.
    QVERIFY(QDir().mkpath(file + "/inside"));
    // The new content was written in full, so only the last step, putting it in place, can fail
    // here. The system does not rename a file over a folder and reports EISDIR.
    QVERIFY(!out.commit());
    QCOMPARE(out.errorString(), qt_error_string(EISDIR));
    // The one entry is the folder itself, so the temporary file was removed on this path too.
    QCOMPARE(entries(m_dir->path()), QStringList{"file.txt"});
    QVERIFY(QFileInfo(file).isDir());
}

QTEST_MAIN(TestReplaceFile)
#include "TestReplaceFile.moc"
