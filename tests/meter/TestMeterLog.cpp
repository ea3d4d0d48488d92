// meterlog as a user runs it: the built program on the virtual bench, its lines and statuses.

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the built meterlog program as a separate process on a virtual bench and checks its output
// lines, messages and exit status. The environment variables select the bench, run() starts the
// program and collects everything into a Run, and lineProblem judges single measurement lines.
// Status 0 stands for a finished log or list, 1 for bad options and 2 for trouble with the device
// or the output file. The SIGTERM test handles its own process, because it has to act while the
// program is still running.
const QString Header = QStringLiteral("No.,Date/Time,Function,Range,Value,Unit");

struct Run
{
    // Stays -1 when the program timed out or crashed, which no test can mistake for the expected
    // 0, 1 or 2.
    int status = -1;
    QStringList lines; // standard output
    // Standard error, preceded by remarks that run() adds itself.
    QString errors;
};

// Checks one measurement line; returns an empty text when it is well formed.
QString lineProblem(const QString &line, int number)
{
    // A value written with a decimal comma would split into two fields and fail the count of six.
    const QStringList fields = line.split(QLatin1Char(','));
    if (fields.size() != 6)
        return QStringLiteral("%1 fields in '%2'").arg(fields.size()).arg(line);
    // Compared as text, so "03" is not accepted for number 3.
    if (fields.at(0) != QString::number(number))
        return QStringLiteral("number %1 in '%2'").arg(fields.at(0), line);
    // Checks the form only; a month of 13 would pass.
    static const QRegularExpression time(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    if (!time.match(fields.at(1)).hasMatch())
        return QStringLiteral("time in '%1'").arg(line);
    bool ok = false;
    fields.at(4).toDouble(&ok);
    if (!ok)
        return QStringLiteral("value in '%1'").arg(line);
    return QString();
}

} // namespace

class TestMeterLog : public QObject
{
    Q_OBJECT

private slots:
    void logsCountLines_data();
    void logsCountLines();
    void badOptions_data();
    void badOptions();
    void deviceErrors_data();
    void deviceErrors();
    void listAndChooseDevice();
    void outputFileCompleteAfterSigterm();
    void durationEndsLog();
    void sendHoldFreezesReadings();

private:
    Run run(const QStringList &args, const QString &bench = QStringLiteral("zarnik:A:DCV"),
            int timeoutMs = 15000);
    QProcessEnvironment environment(const QString &bench) const;
};

QProcessEnvironment TestMeterLog::environment(const QString &bench) const
{
    // Starts from the caller's environment, so search paths survive, and replaces just the
    // variables that choose the virtual bench.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("METERDESK_HID"), QStringLiteral("virtual"));
    env.insert(QStringLiteral("METERDESK_BENCH"), bench);
    env.insert(QStringLiteral("METERDESK_ZARNIK_PAUSE_MS"), QStringLiteral("1"));
    return env;
}

Run TestMeterLog::run(const QStringList &args, const QString &bench, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment(bench));
    process.start(QStringLiteral(METERLOG_PATH), args);
    Run result;
    // Also false when the program could not be started, so "did not finish" covers that case too.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // After the kill, waits for the process to end before the QProcess object is destroyed.
        process.waitForFinished();
        result.errors = QStringLiteral("did not finish");
        return result;
    }
    // An exit code has a meaning only after a normal exit; a crash is reported as -1.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // "a\nb\n" splits into "a", "b" and an empty text, which is dropped below. Empty output gives
    // one empty text and so ends as an empty list, which the error tests rely on.
    result.lines = out.split(QLatin1Char('\n'));
    // Every line, the last too, ends with a line feed.
    if (result.lines.last().isEmpty())
        result.lines.removeLast();
    else
        result.errors = QStringLiteral("unterminated last line; ");
    // Appended, so that the remark about an unterminated line is kept.
    result.errors += QString::fromUtf8(process.readAllStandardError());
    return result;
}

void TestMeterLog::logsCountLines_data()
{
    QTest::addColumn<QString>("bench");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("functionText");
    QTest::addColumn<QString>("unitText");

    QTest::newRow("Zarnik DCV") << "zarnik:A:DCV" << QStringList{"--count", "3", "--rate", "0"}
                                << "DCV"
                                << "V";
    QTest::newRow("Tamrix DCmV") << "tamrix:A:DCMV" << QStringList{"--count", "3", "--rate", "0"}
                                 << "DCmV"
                                 << "mV";
    // The only row without --rate; it asks for just two lines because the default pace applies.
    QTest::newRow("default rate") << "zarnik:A:DCV" << QStringList{"--count", "2"} << "DCV"
                                  << "V";
    QTest::newRow("table B model")
        << "tamrix:B:ACDC" << QStringList{"--count", "3", "--rate", "0", "--model", "RX730E"}
        << "AC+DC: DC"
        << "V";
}

void TestMeterLog::logsCountLines()
{
    QFETCH(QString, bench);
    QFETCH(QStringList, args);
    QFETCH(QString, functionText);
    QFETCH(QString, unitText);

    const Run result = run(args, bench);
    QVERIFY2(result.status == 0, qPrintable(result.errors));
    // The expected number comes from the row's own arguments, so each row has to contain --count
    // with a value.
    const int count = args.at(args.indexOf("--count") + 1).toInt();
    // One line more than the count, for the header.
    QCOMPARE(result.lines.size(), count + 1);
    QCOMPARE(result.lines.first(), Header);
    // The header is at index 0, so a line's index is also the number it must carry.
    for (int i = 1; i <= count; ++i) {
        const QString &line = result.lines.at(i);
        const QString problem = lineProblem(line, i);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(line.section(',', 2, 2), functionText);
        QCOMPARE(line.section(',', 5, 5), unitText);
    }
}

// The second column is a text the error message must contain, usually the offending option or
// word.
void TestMeterLog::badOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("complaint");

    QTest::newRow("unknown option") << QStringList{"--bogus"} << "bogus";
    QTest::newRow("missing value") << QStringList{"--count"} << "count";
    QTest::newRow("count 0") << QStringList{"--count", "0"} << "--count";
    QTest::newRow("count not a number") << QStringList{"--count", "five"} << "--count";
    QTest::newRow("negative rate") << QStringList{"--rate", "-5"} << "--rate";
    QTest::newRow("zero duration") << QStringList{"--duration", "0"} << "--duration";
    // The message has to name hold, a command that is accepted, and not just reject jump.
    QTest::newRow("unknown command") << QStringList{"--send", "jump"} << "hold";
    QTest::newRow("stray argument") << QStringList{"now"} << "now";
}

void TestMeterLog::badOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, complaint);

    // The default bench has a working bridge, so status 1 can only come from the arguments.
    const Run result = run(args);
    QCOMPARE(result.status, 1);
    // Not even the header may be printed when the options are refused.
    QVERIFY(result.lines.isEmpty());
    QVERIFY2(result.errors.contains(complaint), qPrintable(result.errors));
}

void TestMeterLog::deviceErrors_data()
{
    QTest::addColumn<QString>("bench");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("complaints");

    QTest::newRow("no bridge") << "none" << QStringList{"--count", "1"} << QStringList{"no bridge"};
    QTest::newRow("list without bridge")
        << "none" << QStringList{"--list"} << QStringList{"no bridge"};
    // With two bridges and no choice, the message must point to --device and list both candidates.
    QTest::newRow("two bridges, no choice")
        << "zarnik:A:DCV,tamrix:A:DCV" << QStringList{"--count", "1"}
        << QStringList{"--device", "Zarnik /DEV/", "Tamrix /DEV/"};
    // The message repeats the path that was not found and shows the one that exists.
    QTest::newRow("unknown device")
        << "zarnik:A:DCV" << QStringList{"--device", "/dev/nothing", "--count", "1"}
        << QStringList{"/dev/nothing", "Zarnik /DEV/"};
    // The bridge is fine here; an output file that cannot be opened gives the same status 2.
    QTest::newRow("output not writable")
        << "zarnik:A:DCV" << QStringList{"--output", "/nonexistent/dir/log.csv", "--count", "1"}
        << QStringList{"/nonexistent/dir/log.csv"};
}

void TestMeterLog::deviceErrors()
{
    QFETCH(QString, bench);
    QFETCH(QStringList, args);
    QFETCH(QStringList, complaints);

    const Run result = run(args, bench);
    QCOMPARE(result.status, 2);
    QVERIFY(result.lines.isEmpty());
    for (const QString &complaint : complaints)
        QVERIFY2(result.errors.contains(complaint), qPrintable(result.errors));
}

void TestMeterLog::listAndChooseDevice()
{
    const QString bench = QStringLiteral("zarnik:A:DCV,tamrix:B:ACDC-AC");
    const Run list = run({"--list"}, bench);
    QCOMPARE(list.status, 0);
    QCOMPARE(list.lines.size(), 2);
    // The list has one bridge per line in the order of the bench text, with the model before the
    // first tab and the path after it.
    QCOMPARE(list.lines.at(0).section('\t', 0, 0), QString("Zarnik"));
    QCOMPARE(list.lines.at(1).section('\t', 0, 0), QString("Tamrix"));
    const QString tamrixPath = list.lines.at(1).section('\t', 1, 1);
    QVERIFY(!tamrixPath.isEmpty());

    // Paths match in any case, as the enumeration upper-cases them.
    const Run chosen =
        run({"--device", tamrixPath.toLower(), "--model", "RX730E", "--count", "2", "--rate", "0"},
            bench);
    QVERIFY2(chosen.status == 0, qPrintable(chosen.errors));
    QCOMPARE(chosen.lines.size(), 3);
    QCOMPARE(chosen.lines.at(1).section(',', 2, 2), QString("AC+DC: AC"));
    // The chosen device is named on standard error, with the path as listed and not in the lower
    // case that was passed in.
    QVERIFY(chosen.errors.contains("Tamrix " + tamrixPath));
}

void TestMeterLog::outputFileCompleteAfterSigterm()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath("log.csv");
    QFile old(fileName);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // If the file were appended to and not replaced, this text would be its first line and the
    // header check would fail.
    old.write("old content that must go\n");
    old.close();

    QProcess process;
    process.setProcessEnvironment(environment("tamrix:A:DCV"));
    process.start(QStringLiteral(METERLOG_PATH), {"--rate", "0", "--output", fileName});
    QVERIFY(process.waitForStarted());
    QFile file(fileName);
    // Lines reach the file one by one while the program runs.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Opened afresh on each try, so that every count covers the file from its start.
            if (!file.open(QIODevice::ReadOnly))
                return false;
            const int lines = file.readAll().count('\n');
            file.close();
            // Four line feeds are the header and three measurements.
            return lines >= 4;
        },
        10000));
    // Sends SIGTERM on Unix. The program has to catch it, since an uncaught signal would not count
    // as a normal exit.
    process.terminate();
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QVERIFY(process.readAllStandardError().contains("SIGTERM"));

    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(file.readAll());
    QVERIFY(content.endsWith('\n'));
    QStringList lines = content.split('\n');
    // The text ends with a line feed, so the last piece of the split is empty.
    lines.removeLast();
    QCOMPARE(lines.first(), Header);
    // The last line is checked as well, so one cut short by the signal would be found, as would a
    // gap in the numbering.
    for (int i = 1; i < lines.size(); ++i) {
        const QString problem = lineProblem(lines.at(i), i);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

void TestMeterLog::durationEndsLog()
{
    QElapsedTimer timer;
    timer.start();
    // No --count is given, so only the duration can end this run.
    const Run result = run({"--duration", "0.5", "--rate", "0"});
    QVERIFY2(result.status == 0, qPrintable(result.errors));
    // A generous limit, as start-up and connection add to the half second, yet still below the 15
    // s after which run() kills the program.
    QVERIFY(timer.elapsed() < 10000);
    QVERIFY2(result.lines.size() >= 2, qPrintable(result.lines.join('\n')));
    QCOMPARE(result.lines.first(), Header);
}

void TestMeterLog::sendHoldFreezesReadings()
{
    // The bench's default DCV signal moves, so only HOLD keeps the later values equal.
    const Run result = run({"--send", "hold", "--rate", "0", "--count", "8"});
    QVERIFY2(result.status == 0, qPrintable(result.errors));
    QCOMPARE(result.lines.size(), 9);
    QSet<QString> held;
    // The first three lines may still carry moving values from before the command took effect; the
    // five after them must share a single value.
    for (int i = 4; i <= 8; ++i)
        held << result.lines.at(i).section(',', 4, 4);
    QCOMPARE(held.size(), 1);

    // The control run without the command: its values must differ, or equal values above would
    // prove nothing.
    const Run free = run({"--rate", "0", "--count", "8"});
    QSet<QString> values;
    // value() returns an empty text for a missing line, where at() would stop the test program.
    for (int i = 4; i <= 8; ++i)
        values << free.lines.value(i).section(',', 4, 4);
    QVERIFY(values.size() > 1);
}

QTEST_GUILESS_MAIN(TestMeterLog)
#include "TestMeterLog.moc"
