// SPDX-License-Identifier: MIT
#include "AppFolders.h"
#include "DataModel.h"
#include "OptionsFile.h"
#include "Readings.h"
#include "RecordFormat.h"
#include "RecordJournal.h"
#include "RecordingFolder.h"
#include "Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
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
    void linkedFolder_data();
    void linkedFolder();
    void oldFilesMoveOnce();
    void dataFilesBesideTheInstalledProgram();

private:
    // Inside the current row's own folder; the path need not exist.
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    void writeFile(const QString &file, const QByteArray &content) const;

    // A pointer, so that init() can make a new folder for each row and cleanup() can delete it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// Uses lstat(), so a link gives its own mode and not its target's. The mask drops the file type
// but keeps the sticky bit, and -1 for a missing file equals no mode a test expects.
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

// The two homes are only named here, not made: the code under test has to create them, and its
// modes can be checked. METERDESK_OPTIONS is unset because one test sets it and it would take the
// place of the config folder in the tests after it.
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

// Deletes the row's whole tree. This is why usersOwnFile() puts its folder back to 0700 at the
// end: in a folder of mode 0555 an ordinary user could not delete the file.
void TestAppFolders::cleanup()
{
    m_dir.reset();
}

// Makes the missing folders on the way with the umask's usual modes, and empties a file that is
// already there. The content is on its way to the system when the function returns, since the file
// closes there.
void TestAppFolders::writeFile(const QString &file, const QByteArray &content) const
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(content);
}

// The answer is yes only for a regular file where neither it nor its folder can be written by the
// group or by others, and where the user can write the folder. Reading by others does no harm, as
// the row with 0755 and 0644 shows.
void TestAppFolders::usersOwnFile_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<QString>("kind"); // "file", "link", "folder" or "none"
    QTest::addColumn<bool>("own");

    QTest::newRow("private file in a private folder") << 0700 << 0600 << "file" << true;
    QTest::newRow("readable by all, writable by the user") << 0755 << 0644 << "file" << true;
    QTest::newRow("file writable by the group") << 0755 << 0664 << "file" << false;
    // 0646 leaves the group without the write bit, so this row tests the bit for others alone.
    QTest::newRow("file writable by all") << 0755 << 0646 << "file" << false;
    QTest::newRow("folder writable by the group") << 0775 << 0600 << "file" << false;
    // The sticky bit keeps others from deleting the file but not from putting new ones there, so
    // the folder is refused all the same.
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
        // Set after the file is made, because the umask of 022 would turn a requested 0664 into
        // 0644.
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(fileMode)), 0);
    } else if (kind == "link") {
        writeFile(path("elsewhere.xml"), "<options/>");
        QVERIFY(QFile::link(path("elsewhere.xml"), file));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(file));
    }
    // The folder's mode comes last: with 0555 set earlier, an ordinary user could not create the
    // file in it.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    if (::geteuid() != 0) {
        QCOMPARE(AppFolders::isUsersOwnFile(file), own);
    } else {
        // Root's folders are the system's: never a portable one, whatever the modes.
        QVERIFY(!AppFolders::isUsersOwnFile(file));
        // The same files as another user's, seen by that user.
        const uid_t user = 65534;
        const gid_t group = 65534;
        // The temporary folder is made with 0700, which would stop the other user on the way. 0711
        // lets that user pass through without listing it.
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0711), 0);
        // lchown() gives away the link itself and not what it leads to. Its result is not checked,
        // as elsewhere.xml exists in the link row only.
        for (const QString &owned : {folder, file, path("elsewhere.xml")})
            ::lchown(QFile::encodeName(owned).constData(), user, group);
        // Only the effective user changes; the real one stays root, which is what allows the way
        // back below.
        QCOMPARE(::seteuid(user), 0);
        // Kept and compared only once root is back: a failed comparison leaves the function at
        // once, and the rows after it would run as the other user.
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
    // The variable comes before the config folder and is taken as it is, whether or not the file
    // exists.
    qputenv("METERDESK_OPTIONS", path("chosen.xml").toLocal8Bit());
    QCOMPARE(OptionsFile::location(), path("chosen.xml"));
}

void TestAppFolders::writtenPrivately()
{
    QVERIFY(OptionsFile::write(someSettings));
    const QString file = path("config/meterdesk/options.xml");
    // value(0) gives an empty entry when nothing was read, so a failed read shows as a wrong text
    // and not as a crash.
    QCOMPARE(OptionsFile::read(file).value(0).text, QStringLiteral("250"));
    // Folders made on the way are private; so is the file, new or replaced.
    QCOMPARE(modeOf(path("config")), 0700);
    // With a umask of 022 a folder made in the usual way would have 0755 and a file 0644, so these
    // modes must have been asked for.
    QCOMPARE(modeOf(path("config/meterdesk")), 0700);
    QCOMPARE(modeOf(file), 0600);
    // Opened up by hand, so the second write has to narrow the mode again and not take it over
    // from the file it replaces.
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
    // The folder itself is in order, so the link is the only reason left to refuse the write.
    QVERIFY(AppFolders::makePrivateFolder(path("config/meterdesk")));
    QVERIFY(QFile::link(victim, file));

    QVERIFY(!OptionsFile::write(someSettings));
    QCOMPARE(readAll(victim), QByteArray("precious"));
    // The link is still there too: the write neither went through it nor put a new file in its
    // place.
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
    // Opening a pipe for reading waits until somebody writes to it, so a plain open would hang the
    // test here.
    QTest::newRow("a named pipe (would block)") << "fifo" << 0;
}

void TestAppFolders::oversizedOrStrangeFileKeepsDefaults()
{
    QFETCH(QString, kind);
    QFETCH(int, entries);

    const QString file = path("options.xml");
    const QByteArray head = "<options><SampleRate>5</SampleRate>";
    const QByteArray tail = "</options>";
    // Pads with blanks before the closing tag until the whole is exactly size bytes: the head has
    // 35 and the tail 10, so a size of 100 gets 55 blanks. The XML stays valid, which leaves the
    // size as the only reason to refuse it.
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
        // ReadWrite keeps the head already written, where WriteOnly alone would empty the file.
        QVERIFY(out.open(QIODevice::ReadWrite));
        QVERIFY(out.resize(100 * 1024 * 1024));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(file));
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    }
    // Announced before the read that causes it. The test also fails if the warning does not come,
    // so a refusal has to be reported and not just give no entries.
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
        // Brings the reading to the file while the journal is still open, so that the modes and
        // the content can be checked.
        journal.flush();
        QCOMPARE(modeOf(path("data/meterdesk")), 0700);
        QCOMPARE(modeOf(RecordJournal::defaultPath()), 0600);
        RecordStore loaded;
        QVERIFY(RecordJournal::load(RecordJournal::defaultPath(), &loaded, {}));
        QCOMPARE(loaded.size(), 1);
        // Frees the default path, as the link made below needs a name that is not taken.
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

// With "meterdesk" the program's whole folder is a link; with "meterdesk/recordings" only the
// folder of the saved runs is. In the refusal %1 stands for the link and %2 for its target.
void TestAppFolders::linkedFolder_data()
{
    QTest::addColumn<QString>("link"); // in the data and the config home
    QTest::addColumn<int>("targetMode");
    QTest::addColumn<bool>("othersOwn");
    QTest::addColumn<QString>("refusal"); // empty: the folder is used

    const QString open = "The folder %1 is a link to %2, which others may write.";
    QTest::newRow("open to all") << "meterdesk" << 0777 << false << open;
    QTest::newRow("open to all, sticky") << "meterdesk" << 01777 << false << open;
    QTest::newRow("open to the group") << "meterdesk" << 0770 << false << open;
    QTest::newRow("recordings open to all") << "meterdesk/recordings" << 0777 << false << open;
    QTest::newRow("someone else's") << "meterdesk" << 0700 << true
                                    << "The folder %1 is a link to %2, which belongs to someone "
                                       "else.";
    // Data kept on another disk, in a folder of the user's own.
    QTest::newRow("private") << "meterdesk" << 0700 << false << QString();
}

// Sends a journal, a saved run and the settings towards the linked folder in one go, keeps each
// result, and then compares them all with what the row expects.
void TestAppFolders::linkedFolder()
{
    QFETCH(QString, link);
    QFETCH(int, targetMode);
    QFETCH(bool, othersOwn);
    QFETCH(QString, refusal);

    if (othersOwn && ::geteuid() != 0)
        QSKIP("only root can give a folder to another user");
    // The target folder, with a left-over journal planted in it.
    const QString target = path("elsewhere");
    QVERIFY(QDir().mkpath(target));
    writeFile(target + "/recording.left-over-2026-03-14-092600.journal",
              "#meterdesk-journal 1\n1773480360000\tDCV\t6.000\t1.000\tV\n");
    // Set after the journal is planted and the folder made, since the umask would have taken the
    // write bits of group and others away.
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(targetMode)), 0);
    if (othersOwn)
        QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
    // Taken before anything under test runs, to compare with the folder's content at the end.
    const QStringList planted = QDir(target).entryList(QDir::Files);
    // Both homes lead to the same target, so one look into it at the end covers the journal, the
    // runs and the settings.
    for (const QString &home : {path("data"), path("config")}) {
        const QString linked = home + '/' + link;
        QVERIFY(QDir().mkpath(QFileInfo(linked).absolutePath()));
        QVERIFY(QFile::link(target, linked));
    }
    const QString linked = path("data/" + link);
    // Both places are filled in one call, so a percent sign in the first path cannot be taken for
    // the second place.
    const QString expected = refusal.isEmpty() ? QString() : refusal.arg(linked, target);

    Readings readings;
    DataModel run(recordColumns());
    run.appendRecord(*readings.make(1, "DCV", "1.000"));
    QString saved;
    QString error;
    QString optionsReason;
    bool optionsWritten = false;
    QList<QList<QVariant>> failures;
    {
        RecordJournal journal;
        // Listens before the first reading is appended, so a failure reported at once is not
        // missed.
        QSignalSpy failed(&journal, &RecordJournal::writeFailed);
        journal.append(*readings.make(2, "DCV", "2.000"));
        journal.flush();
        // Copied out because the spy ends with this block and the checks come after it.
        failures = failed;
        saved = RecordingFolder(AppFolders::dataFolder() + "/recordings")
                    .save(&run, QDateTime(QDate(2026, 3, 14), QTime(9, 26)), "DCV", &error);
        optionsWritten = OptionsFile::write(someSettings, OptionsFile::location(), &optionsReason);
        // A journal planted there is not offered as the user's.
        if (link == "meterdesk")
            QCOMPARE(RecordJournal::leftOvers().size(), refusal.isEmpty() ? 1 : 0);
        // Takes this test's own journal away again before the folder's content is compared.
        journal.remove();
    }

    if (refusal.isEmpty()) {
        QCOMPARE(failures.size(), 0);
        QVERIFY2(!saved.isEmpty(), qPrintable(error));
        // Looked for under the target's own path, which shows that the run really went through the
        // link.
        QVERIFY(QFileInfo::exists(target + "/recordings/" + QFileInfo(saved).fileName()));
        QVERIFY2(optionsWritten, qPrintable(optionsReason));
        QVERIFY(QFileInfo::exists(target + "/options.xml"));
        return;
    }
    // The run is not saved there; nor, for the whole folder, are the journal (the window's
    // warning says so) and the settings. The message names the link and where it leads.
    QCOMPARE(saved, QString());
    QCOMPARE(error, expected);
    if (link == "meterdesk") {
        // Exactly one report, although both the append and the flush had to do without the file.
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.at(0).at(1).toString(), expected);
        QVERIFY(!optionsWritten);
        // The settings name the link in the config home, while the journal and the run name the
        // one in the data home.
        QCOMPARE(optionsReason, refusal.arg(path("config/meterdesk"), target));
    } else {
        // Only the recordings folder is a link here, so the journal and the settings lie in real
        // folders and are written as usual.
        QCOMPARE(failures.size(), 0);
        QVERIFY(optionsWritten);
    }
    // Nothing went there: no journal, no lock, no recording, no settings.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             planted);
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
    // writeFile() made the old file with 0644, so the move has to narrow its mode as well.
    QCOMPARE(modeOf(path("config/meterdesk/options.xml")), 0600);
    QCOMPARE(modeOf(path("config/meterdesk")), 0700);
    // Nothing was left in the old config folder, so it is removed too. The old data folder still
    // holds the lock and stays.
    QVERIFY(!QFileInfo::exists(oldConfig));
    QVERIFY(!QFileInfo::exists(oldData + "/recording.journal"));
    // A running old program's lock stays with it, and so does its folder.
    QVERIFY(QFileInfo::exists(oldData + "/recording.journal.lock"));
    QVERIFY(!QFileInfo::exists(path("data/meterdesk/recording.journal.lock")));

    // Once: what the new folder holds is never replaced by an old file.
    writeFile(oldConfig + "/options.xml", "older still");
    // Now there is a file in both places. The new one wins, and the old one is left where it is
    // and not deleted.
    AppFolders::moveOldFiles();
    QCOMPARE(readAll(path("config/meterdesk/options.xml")), QByteArray("old settings"));
    QCOMPARE(readAll(oldConfig + "/options.xml"), QByteArray("older still"));
}

void TestAppFolders::dataFilesBesideTheInstalledProgram()
{
    // Not found anywhere: the installed place relative to the program, so a message can name it.
    const QString expected = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                             "/" METERDESK_DATADIR_FROM_BINDIR "/no such file.pdf");
    // cleanPath() works on the text alone, so a path with ".." in it can be compared although the
    // file does not exist.
    QCOMPARE(findDataFile(QStringLiteral("no such file.pdf")), expected);
    // The build tree's OTHER.qm sits next to the program.
    QCOMPARE(findDataFile(QStringLiteral("OTHER.qm")),
             QCoreApplication::applicationDirPath() + "/OTHER.qm");
}

QTEST_MAIN(TestAppFolders)
#include "TestAppFolders.moc"
