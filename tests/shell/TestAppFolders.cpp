// SPDX-License-Identifier: MIT
#include "AppFolders.h"
#include "OptionsFile.h"
#include "Readings.h"
#include "RecordJournal.h"
#include "Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Where the user's files go, that nobody else can have planted or read them, and the move from
// the folders of earlier versions.
class TestAppFolders : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void usersOwnFile_data();
    void usersOwnFile();
    void settingsInTheConfigFolderByDefault();
    void writtenPrivately();
    void linkInPlaceIsNeverFollowed();
    void oversizedOrStrangeFileKeepsDefaults_data();
    void oversizedOrStrangeFileKeepsDefaults();
    void journalIsPrivate();
    void oldFilesMoveOnce();
    void dataFilesBesideTheInstalledProgram();

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    void writeFile(const QString &file, const QByteArray &content) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

int modeOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QList<OptionsFile::Entry> someSettings = {
    {QStringLiteral("SampleRate"), QStringLiteral("250")}};

} // namespace

void TestAppFolders::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_CONFIG_HOME", path("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", path("data").toLocal8Bit());
    qunsetenv("METERDESK_OPTIONS");
    // The owner's bits alone, whatever the caller's umask, so that the modes below are ours.
    ::umask(022);
}

void TestAppFolders::cleanup()
{
    m_dir.reset();
}

void TestAppFolders::writeFile(const QString &file, const QByteArray &content) const
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(content);
}

void TestAppFolders::usersOwnFile_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<QString>("kind"); // "file", "link", "folder" or "none"
    QTest::addColumn<bool>("own");

    QTest::newRow("private file in a private folder") << 0700 << 0600 << "file" << true;
    QTest::newRow("readable by all, writable by the user") << 0755 << 0644 << "file" << true;
    QTest::newRow("file writable by the group") << 0755 << 0664 << "file" << false;
    QTest::newRow("file writable by all") << 0755 << 0646 << "file" << false;
    QTest::newRow("folder writable by the group") << 0775 << 0600 << "file" << false;
    QTest::newRow("folder writable by all, sticky") << 01777 << 0600 << "file" << false;
    QTest::newRow("folder the user cannot write") << 0555 << 0600 << "file" << false;
    QTest::newRow("a link to a private file") << 0700 << 0600 << "link" << false;
    QTest::newRow("a folder by that name") << 0700 << 0700 << "folder" << false;
    QTest::newRow("no file") << 0700 << 0600 << "none" << false;
}

void TestAppFolders::usersOwnFile()
{
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(QString, kind);
    QFETCH(bool, own);

    const QString folder = path("program");
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + "/options.xml";
    if (kind == "file") {
        writeFile(file, "<options/>");
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(fileMode)), 0);
    } else if (kind == "link") {
        writeFile(path("elsewhere.xml"), "<options/>");
        QVERIFY(QFile::link(path("elsewhere.xml"), file));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(file));
    }
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    if (::geteuid() != 0) {
        QCOMPARE(AppFolders::isUsersOwnFile(file), own);
    } else {
        // Root's folders are the system's: never a portable one, whatever the modes.
        QVERIFY(!AppFolders::isUsersOwnFile(file));
        // The same files as another user's, seen by that user.
        const uid_t user = 65534;
        const gid_t group = 65534;
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0711), 0);
        for (const QString &owned : {folder, file, path("elsewhere.xml")})
            ::lchown(QFile::encodeName(owned).constData(), user, group);
        QCOMPARE(::seteuid(user), 0);
        const bool seen = AppFolders::isUsersOwnFile(file);
        QCOMPARE(::seteuid(0), 0);
        QCOMPARE(seen, own);
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);
}

void TestAppFolders::settingsInTheConfigFolderByDefault()
{
    // The build tree holds no options.xml next to the program, so none is taken from there.
    QCOMPARE(OptionsFile::location(), path("config/meterdesk/options.xml"));
    QCOMPARE(AppFolders::dataFolder(), path("data/meterdesk"));
    qputenv("METERDESK_OPTIONS", path("chosen.xml").toLocal8Bit());
    QCOMPARE(OptionsFile::location(), path("chosen.xml"));
}

void TestAppFolders::writtenPrivately()
{
    QVERIFY(OptionsFile::write(someSettings));
    const QString file = path("config/meterdesk/options.xml");
    QCOMPARE(OptionsFile::read(file).value(0).text, QStringLiteral("250"));
    // Folders made on the way are private; so is the file, new or replaced.
    QCOMPARE(modeOf(path("config")), 0700);
    QCOMPARE(modeOf(path("config/meterdesk")), 0700);
    QCOMPARE(modeOf(file), 0600);
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    QVERIFY(OptionsFile::write(someSettings));
    QCOMPARE(modeOf(file), 0600);
}

void TestAppFolders::linkInPlaceIsNeverFollowed()
{
    // Someone's file, and a link to it where the settings go.
    const QString victim = path("victim.txt");
    writeFile(victim, "precious");
    const QString file = path("config/meterdesk/options.xml");
    QVERIFY(AppFolders::makePrivateFolder(path("config/meterdesk")));
    QVERIFY(QFile::link(victim, file));

    QVERIFY(!OptionsFile::write(someSettings));
    QCOMPARE(readAll(victim), QByteArray("precious"));
    QVERIFY(QFileInfo(file).isSymLink());
}

void TestAppFolders::oversizedOrStrangeFileKeepsDefaults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("entries");

    QTest::newRow("exactly 1 MB is read") << "1MB" << 1;
    QTest::newRow("a byte more is refused") << "1MB+1" << 0;
    QTest::newRow("100 MB") << "100MB" << 0;
    QTest::newRow("a folder") << "folder" << 0;
    QTest::newRow("a named pipe (would block)") << "fifo" << 0;
}

void TestAppFolders::oversizedOrStrangeFileKeepsDefaults()
{
    QFETCH(QString, kind);
    QFETCH(int, entries);

    const QString file = path("options.xml");
    const QByteArray head = "<options><SampleRate>5</SampleRate>";
    const QByteArray tail = "</options>";
    const auto filled = [&](qint64 size) {
        QByteArray body = head;
        body += QByteArray(int(size) - head.size() - tail.size(), ' ');
        return body + tail;
    };
    if (kind == "1MB") {
        writeFile(file, filled(OptionsFile::maxSize));
    } else if (kind == "1MB+1") {
        writeFile(file, filled(OptionsFile::maxSize + 1));
    } else if (kind == "100MB") {
        // Sparse: as large as a planted file, without writing it.
        writeFile(file, head);
        QFile out(file);
        QVERIFY(out.open(QIODevice::ReadWrite));
        QVERIFY(out.resize(100 * 1024 * 1024));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(file));
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    }
    if (entries == 0)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("options.xml is not a settings file of at most "
                                                "1 MB; the defaults are used"));
    QCOMPARE(OptionsFile::read(file).size(), entries);
}

void TestAppFolders::journalIsPrivate()
{
    QCOMPARE(RecordJournal::defaultPath(), path("data/meterdesk/recording.journal"));
    Readings readings;
    {
        RecordJournal journal;
        journal.append(*readings.make(1, "DCV", "1.000"));
        journal.flush();
        QCOMPARE(modeOf(path("data/meterdesk")), 0700);
        QCOMPARE(modeOf(RecordJournal::defaultPath()), 0600);
        RecordStore loaded;
        QVERIFY(RecordJournal::load(RecordJournal::defaultPath(), &loaded, {}));
        QCOMPARE(loaded.size(), 1);
        journal.remove();
    }
    // A link in the journal's place: nothing is written through it.
    const QString victim = path("victim.txt");
    writeFile(victim, "precious");
    QVERIFY(QFile::link(victim, RecordJournal::defaultPath()));
    {
        RecordJournal journal;
        journal.append(*readings.make(1, "DCV", "2.000"));
        journal.flush();
    }
    QCOMPARE(readAll(victim), QByteArray("precious"));
}

void TestAppFolders::oldFilesMoveOnce()
{
    const QString oldConfig = path("config/Velmor QM-5807");
    const QString oldData = path("data/Velmor QM-5807");
    writeFile(oldConfig + "/options.xml", "old settings");
    writeFile(oldData + "/recording.journal", "old journal");
    writeFile(oldData + "/recording.journal.lock", "4242");

    AppFolders::moveOldFiles();
    QCOMPARE(readAll(path("config/meterdesk/options.xml")), QByteArray("old settings"));
    QCOMPARE(readAll(path("data/meterdesk/recording.journal")), QByteArray("old journal"));
    QCOMPARE(modeOf(path("config/meterdesk/options.xml")), 0600);
    QCOMPARE(modeOf(path("config/meterdesk")), 0700);
    QVERIFY(!QFileInfo::exists(oldConfig));
    QVERIFY(!QFileInfo::exists(oldData + "/recording.journal"));
    // A running old program's lock stays with it, and so does its folder.
    QVERIFY(QFileInfo::exists(oldData + "/recording.journal.lock"));
    QVERIFY(!QFileInfo::exists(path("data/meterdesk/recording.journal.lock")));

    // Once: what the new folder holds is never replaced by an old file.
    writeFile(oldConfig + "/options.xml", "older still");
    AppFolders::moveOldFiles();
    QCOMPARE(readAll(path("config/meterdesk/options.xml")), QByteArray("old settings"));
    QCOMPARE(readAll(oldConfig + "/options.xml"), QByteArray("older still"));
}

void TestAppFolders::dataFilesBesideTheInstalledProgram()
{
    // Not found anywhere: the installed place relative to the program, so a message can name it.
    const QString expected = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                             "/" METERDESK_DATADIR_FROM_BINDIR "/no such file.pdf");
    QCOMPARE(findDataFile(QStringLiteral("no such file.pdf")), expected);
    // The build tree's OTHER.qm sits next to the program.
    QCOMPARE(findDataFile(QStringLiteral("OTHER.qm")),
             QCoreApplication::applicationDirPath() + "/OTHER.qm");
}

QTEST_MAIN(TestAppFolders)
#include "TestAppFolders.moc"
