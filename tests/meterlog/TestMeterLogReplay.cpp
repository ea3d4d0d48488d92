// SPDX-License-Identifier: MIT
// Capture and replay through the programs: a bench session captured by the HID layer and
// replayed into meterlog gives the same readings; an altered or damaged capture is reported.

#include "FileSizeLimit.h"

#include "ProgramRun.h"
#include <QFileInfo>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

struct Run
{
    int status = -1;
    QStringList lines; // standard output
    QString errors;
};

Run runProgram(const QString &program, const QStringList &args,
               const QMap<QString, QString> &settings, int timeoutMs = 60000)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("METERDESK_ZARNIK_PAUSE_MS"), QStringLiteral("1"));
    env.remove(QStringLiteral("METERDESK_CAPTURE"));
    // Qt's own event loop instead of glib's: glib is not built for ThreadSanitizer either, and
    // its wake-up descriptor shows as a race between threads under it.
    env.insert(QStringLiteral("QT_NO_GLIB"), QStringLiteral("1"));
    for (auto it = settings.begin(); it != settings.end(); ++it)
        env.insert(it.key(), it.value());
    const ProgramRun ran = ProgramRun::of(program, args, env, timeoutMs);
    Run result;
    result.status = ran.status == -2 ? -1 : ran.status;
    result.errors = ran.errors;
    if (ran.status == -2)
        return result;
    result.lines = ran.out.split(QLatin1Char('\n'));
    if (result.lines.last().isEmpty())
        result.lines.removeLast();
    return result;
}

// The CSV lines without their time column, which a replay cannot give again.
QStringList readings(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines) {
        QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() > 1)
            fields.removeAt(1);
        out << fields.join(QLatin1Char(','));
    }
    return out;
}

const QStringList ReplayArgs = {"--rate", "0", "--send", "rel"};

Run replay(const QString &file, bool fast = true, const QStringList &args = ReplayArgs)
{
    return runProgram(QStringLiteral(METERLOG_PATH), args,
                      {{"METERDESK_HID", (fast ? "replay-fast:" : "replay:") + file}});
}

// A bench session of `lines` readings captured into file; returns what it logged.
Run captureSession(const QString &bridge, const QString &file, int lines = 6)
{
    return runProgram(
        QStringLiteral(CAPTURE_SESSION_PATH), {bridge, QString::number(lines)},
        {{"METERDESK_HID", "virtual"}, {"METERDESK_BENCH", "none"}, {"METERDESK_CAPTURE", file}});
}

QString readText(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeText(const QString &fileName, const QString &text)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

class TestMeterLogReplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void replayGivesTheSameReadings_data()
    {
        QTest::addColumn<QString>("bridge");
        QTest::addColumn<bool>("fast");
        QTest::newRow("Zarnik, fast") << "zarnik" << true;
        QTest::newRow("Tamrix, fast") << "tamrix" << true;
        QTest::newRow("Zarnik, captured pace") << "zarnik" << false;
        QTest::newRow("Tamrix, captured pace") << "tamrix" << false;
    }
    void replayGivesTheSameReadings()
    {
        QFETCH(QString, bridge);
        QFETCH(bool, fast);
        const QString file = m_dir.filePath(QTest::currentDataTag() + QString(".cap"));
        const Run session = captureSession(bridge, file);
        QVERIFY2(session.status == 3, qPrintable(session.errors));
        QCOMPARE(session.lines.size(), 7);
        QCOMPARE(QFileInfo(file).permissions() & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                     QFileDevice::WriteUser);
        const QString capture = readText(file);
        for (const char *event : {" open 1 ok ", " write 1 ok ", " read 1 ok ", " read 1 gone"})
            QVERIFY2(capture.contains(event), event);

        const Run replayed = replay(file, fast);
        QVERIFY2(replayed.status == 3, qPrintable(replayed.errors));
        QVERIFY2(!replayed.errors.contains("differs"), qPrintable(replayed.errors));
        QCOMPARE(readings(replayed.lines), readings(session.lines));
    }

    // One poll of the capture altered: reported with both byte strings, and the replay goes
    // on at the next poll, so only that poll's reading is missing.
    void alteredWriteIsReported()
    {
        const QString file = m_dir.filePath("altered.cap");
        const Run session = captureSession("zarnik", file);
        QVERIFY2(session.status == 3, qPrintable(session.errors));
        QString capture = readText(file);
        const QString poll = QStringLiteral("data=06ABCD035E01D9\n");
        int at = -1;
        for (int i = 0; i < 3; ++i)
            at = capture.indexOf(poll, at + 1);
        QVERIFY(at > 0);
        capture.replace(at, poll.size(), QStringLiteral("data=06ABCD035E01DA\n"));
        QVERIFY(writeText(file, capture));

        const Run replayed = replay(file);
        QVERIFY2(replayed.errors.contains("differs from the capture"), qPrintable(replayed.errors));
        QVERIFY2(replayed.errors.contains("captured id=00 len=65 data=06ABCD035E01DA"),
                 qPrintable(replayed.errors));
        QVERIFY2(replayed.errors.contains("written  id=00 len=65 data=06ABCD035E01D9"),
                 qPrintable(replayed.errors));
        QCOMPARE(replayed.status, 3);
        QStringList expected = readings(session.lines);
        expected.removeAt(3); // the third poll's reading
        QStringList got = readings(replayed.lines);
        // Lines are numbered through the run, so compare the readings themselves.
        for (QStringList *list : {&expected, &got})
            for (QString &line : *list)
                line = line.section(',', 1);
        QCOMPARE(got, expected);
    }

    // A damaged line ends the replay there: what came before is logged, then the unplug.
    void damagedCaptureStopsThere()
    {
        const QString file = m_dir.filePath("damaged.cap");
        const Run session = captureSession("tamrix", file);
        QVERIFY2(session.status == 3, qPrintable(session.errors));
        QStringList capture = readText(file).split('\n');
        int line = -1;
        int reads = 0;
        for (int i = 0; i < capture.size() && line < 0; ++i)
            if (capture.at(i).contains(" read 1 ok ") && ++reads == 4)
                line = i;
        QVERIFY(line > 0);
        capture[line].replace(" data=", " data=XY");
        QVERIFY(writeText(file, capture.join('\n')));

        const Run replayed = replay(file);
        QVERIFY2(replayed.errors.contains(QString("damaged at line %1: bad data").arg(line + 1)),
                 qPrintable(replayed.errors));
        QCOMPARE(replayed.status, 3);
        QVERIFY(replayed.lines.size() > 1);
        QVERIFY(replayed.lines.size() < session.lines.size());
        QCOMPARE(readings(replayed.lines), readings(session.lines).mid(0, replayed.lines.size()));
    }

    // The captures kept in the tree, each with the meterlog options it was made with, its
    // exit status and the lines it wrote. A capture from a real cable joins them.
    void keptCapturesReplay_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("Zarnik bench") << "zarnik-bench" << ReplayArgs << 3;
        QTest::newRow("Tamrix bench") << "tamrix-bench" << ReplayArgs << 3;
    }
    void keptCapturesReplay()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        const QString base = QStringLiteral(CAPTURES_DIR "/") + name;
        const QStringList expected = readText(base + ".csv").split('\n', Qt::SkipEmptyParts);
        QVERIFY(expected.size() > 2);
        const Run replayed = replay(base + ".cap", true, args);
        QVERIFY2(replayed.status == status, qPrintable(replayed.errors));
        QVERIFY2(!replayed.errors.contains("differs"), qPrintable(replayed.errors));
        QCOMPARE(readings(replayed.lines), readings(expected));
    }

    void captureOption()
    {
        const QString file = m_dir.filePath("option.cap");
        const QMap<QString, QString> bench = {{"METERDESK_HID", "virtual"},
                                              {"METERDESK_BENCH", "tamrix:A:DCV"}};
        const Run logged = runProgram(QStringLiteral(METERLOG_PATH),
                                      {"--capture", file, "--count", "2", "--rate", "0"}, bench);
        QVERIFY2(logged.status == 0, qPrintable(logged.errors));
        QCOMPARE(logged.lines.size(), 3);
        const QString capture = readText(file);
        QVERIFY(capture.startsWith("meterdesk-hid-capture 1\n"));
        QVERIFY(capture.contains(" set-feature 1 ok id=50 len=9 data=00002580"));
        QVERIFY(capture.endsWith(" close 1\n"));

        // A capture that cannot be made is reported, and meterlog fails: the user asked for it.
        const QString blocked = m_dir.filePath("no-such-folder/x.cap");
        const Run without =
            runProgram(QStringLiteral(METERLOG_PATH),
                       {"--capture", blocked, "--count", "2", "--rate", "0"}, bench);
        QVERIFY2(without.status == 2, qPrintable(without.errors));
        QVERIFY(without.lines.isEmpty());
        QVERIFY2(without.errors.contains("cannot write the HID capture \"" + blocked +
                                         "\": No "
                                         "such file"),
                 qPrintable(without.errors));
        QVERIFY(!QFileInfo::exists(blocked));
    }

    // A replay file that is no regular file is refused at once, never opened to wait for a
    // writer.
    void replayOfFifoIsRefused_data()
    {
        QTest::addColumn<bool>("fast");
        QTest::newRow("replay-fast") << true;
        QTest::newRow("replay") << false;
    }
    void replayOfFifoIsRefused()
    {
        QFETCH(bool, fast);
        const QString fifo = m_dir.filePath(QString("fifo-%1.cap").arg(fast));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const Run replayed =
            runProgram(QStringLiteral(METERLOG_PATH), {"--count", "1"},
                       {{"METERDESK_HID", (fast ? "replay-fast:" : "replay:") + fifo}}, 10000);
        QVERIFY2(replayed.status == 2, qPrintable(replayed.errors));
        QVERIFY2(replayed.errors.contains("the replay file \"" + fifo +
                                          "\" is not a regular file; no devices are shown"),
                 qPrintable(replayed.errors));
        QVERIFY2(replayed.errors.contains("no bridge attached"), qPrintable(replayed.errors));
    }

    // A disk that is full (here: a file size limit, which the program inherits) fails the run
    // with exit status 2. Full from the start, the old capture stays as it was.
    void captureOnFullDisk_data()
    {
        QTest::addColumn<int>("limit"); // bytes a file may grow to
        QTest::addColumn<QString>("message");
        QTest::newRow("full at the start")
            << 0 << "cannot write the HID capture \"%1\": File too large";
        // The header and the opening of the bridge fit, twenty readings do not.
        QTest::newRow("full on the way")
            << 4096 << "the HID capture \"%1\" stops here: File too large";
    }
    void captureOnFullDisk()
    {
        QFETCH(int, limit);
        QFETCH(QString, message);
        const QString file = m_dir.filePath(QTest::currentDataTag() + QString(".cap"));
        const QByteArray old = "meterdesk-hid-capture 1\n# an old capture\n";
        QVERIFY(writeText(file, QString::fromUtf8(old)));
        Run logged;
        {
            FileSizeLimit full(static_cast<rlim_t>(limit));
            QVERIFY(full.isSet());
            logged = runProgram(
                QStringLiteral(METERLOG_PATH), {"--capture", file, "--count", "20", "--rate", "0"},
                {{"METERDESK_HID", "virtual"}, {"METERDESK_BENCH", "tamrix:A:DCV"}});
        }
        QVERIFY2(logged.status == 2, qPrintable(logged.errors));
        QVERIFY2(logged.errors.contains(message.arg(file)), qPrintable(logged.errors));
        QFile capture(file);
        QVERIFY(capture.open(QIODevice::ReadOnly));
        const QByteArray bytes = capture.readAll();
        if (limit == 0) {
            QCOMPARE(bytes, old);
            QVERIFY(logged.lines.isEmpty());
        } else {
            QVERIFY(bytes.startsWith("meterdesk-hid-capture 1\n"));
            QVERIFY(bytes.size() <= limit);
            QCOMPARE(logged.lines.size(), 21); // the log itself is complete
        }
        // No temporary file is left.
        QCOMPARE(QDir(m_dir.path()).entryList({QFileInfo(file).fileName() + ".*"}).size(), 0);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestMeterLogReplay)
#include "TestMeterLogReplay.moc"
