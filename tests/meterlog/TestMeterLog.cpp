// SPDX-License-Identifier: MIT
// meterlog as a user runs it: the built program on the virtual bench, its lines and statuses.

#include "ProgramRun.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString Header = QStringLiteral("No.,Date/Time,Function,Range,Value,Unit");

struct Run
{
    int status = -1;
    QStringList lines; // standard output
    QString errors;
};

// Checks one measurement line; returns an empty text when it is well formed.
QString lineProblem(const QString &line, int number)
{
    const QStringList fields = line.split(QLatin1Char(','));
    if (fields.size() != 6)
        return QStringLiteral("%1 fields in '%2'").arg(fields.size()).arg(line);
    if (fields.at(0) != QString::number(number))
        return QStringLiteral("number %1 in '%2'").arg(fields.at(0), line);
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
    void initTestCase();
    void logsCountLines_data();
    void logsCountLines();
    void badOptions_data();
    void badOptions();
    void deviceErrors_data();
    void deviceErrors();
    void listAndChooseDevice();
    void outputFileCompleteAfterSignal_data();
    void outputFileCompleteAfterSignal();
    void durationEndsLog();
    void sendHoldFreezesReadings();
    void csvForScripts_data();
    void csvForScripts();
    void jsonLines_data();
    void jsonLines();
    void jsonLinesOfTwoBridges();
    void influxLines();
    void longDurationEndsAtItsTime();
    void outputFileIsPrivateAndNoLinkIsFollowed();
    void closedStandardOutput_data();
    void closedStandardOutput();
    void helpAndQuiet();
    void bridgesComeAndGo_data();
    void bridgesComeAndGo();
    void modelFromTheReplies_data();
    void modelFromTheReplies();
    void journalPriorities_data();
    void journalPriorities();
    void notifiesSystemd_data();
    void notifiesSystemd();

private:
    // An empty file, and a certificate with its key, for the checks of the files meterlog reads.
    QTemporaryDir m_files;
    QString emptyFile() const { return m_files.filePath("empty"); }
    QString certificateFile() const { return m_files.filePath("client.crt"); }

    Run run(const QStringList &args, const QString &bench = QStringLiteral("zarnik:A:DCV"),
            int timeoutMs = 15000, const QString &events = QString());
    QProcessEnvironment environment(const QString &bench) const;
};

void TestMeterLog::initTestCase()
{
    QVERIFY(m_files.isValid());
    QFile empty(emptyFile());
    QVERIFY(empty.open(QIODevice::WriteOnly));
    QProcess openssl;
    openssl.setWorkingDirectory(m_files.path());
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "client.key", "-out",
                   "client.crt", "-days", "2", "-subj", "/CN=meterlog test client"});
    QVERIFY(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
}

QProcessEnvironment TestMeterLog::environment(const QString &bench) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("METERDESK_HID"), QStringLiteral("virtual"));
    env.insert(QStringLiteral("METERDESK_BENCH"), bench);
    env.insert(QStringLiteral("METERDESK_ZARNIK_PAUSE_MS"), QStringLiteral("1"));
    return env;
}

Run TestMeterLog::run(const QStringList &args, const QString &bench, int timeoutMs,
                      const QString &events)
{
    QProcessEnvironment env = environment(bench);
    env.insert(QStringLiteral("METERDESK_BENCH_EVENTS"), events);
    const ProgramRun ran = ProgramRun::of(QStringLiteral(METERLOG_PATH), args, env, timeoutMs);
    Run result;
    result.status = ran.status == -2 ? -1 : ran.status;
    if (ran.status == -2) {
        result.errors = ran.errors;
        return result;
    }
    result.lines = ran.out.split(QLatin1Char('\n'));
    // Every line, the last too, ends with a line feed.
    if (result.lines.last().isEmpty())
        result.lines.removeLast();
    else
        result.errors = QStringLiteral("unterminated last line; ");
    result.errors += ran.errors;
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
    QTest::newRow("default rate") << "zarnik:A:DCV" << QStringList{"--count", "2"} << "DCV"
                                  << "V";
    QTest::newRow("short options, - as output")
        << "zarnik:A:DCV" << QStringList{"-n", "3", "--rate", "0", "-o", "-", "-q"} << "DCV"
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
    const int countAt = std::max(args.indexOf("--count"), args.indexOf("-n"));
    const int count = args.at(countAt + 1).toInt();
    QCOMPARE(result.lines.size(), count + 1);
    QCOMPARE(result.lines.first(), Header);
    for (int i = 1; i <= count; ++i) {
        const QString &line = result.lines.at(i);
        const QString problem = lineProblem(line, i);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(line.section(',', 2, 2), functionText);
        QCOMPARE(line.section(',', 5, 5), unitText);
    }
}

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
    QTest::newRow("nan duration") << QStringList{"--duration", "nan"} << "--duration";
    QTest::newRow("infinite duration") << QStringList{"-d", "inf"} << "--duration";
    QTest::newRow("duration beyond 1e8") << QStringList{"-d", "2e8"} << "--duration";
    QTest::newRow("stale after 0 s") << QStringList{"--stale-after", "0"} << "--stale-after";
    QTest::newRow("stale after nan") << QStringList{"--stale-after", "nan"} << "--stale-after";
    QTest::newRow("stale after a year")
        << QStringList{"--stale-after", "31536000"} << "--stale-after";
    QTest::newRow("unknown time form") << QStringList{"--time", "gmt"} << "--time";
    QTest::newRow("unknown format") << QStringList{"--format", "xml"} << "--format";
    QTest::newRow("all and device") << QStringList{"--all", "--device", "/dev/x"} << "--all";
    QTest::newRow("mqtt without prefix") << QStringList{"--mqtt", "mqtt://localhost"} << "prefix";
    QTest::newRow("mqtt other scheme") << QStringList{"--mqtt", "http://localhost/lab"} << "--mqtt";
    QTest::newRow("mqtt wildcard prefix") << QStringList{"--mqtt", "mqtt://h/lab/#"} << "prefix";
    QTest::newRow("password in the URL")
        << QStringList{"--mqtt", "mqtt://ann:secret@localhost/lab"} << "METERLOG_MQTT_PASSWORD";
    QTest::newRow("empty password in the URL")
        << QStringList{"--mqtt", "mqtt://ann:@localhost/lab"} << "not even an empty one";
    QTest::newRow("encoded colon in the user name")
        << QStringList{"--mqtt", "mqtt://ann%3Abob@localhost/lab"} << "%3A";
    QTest::newRow("lower-case encoded colon")
        << QStringList{"--mqtt", "mqtt://ann%3abob@localhost/lab"} << "%3A";
    QTest::newRow("discovery without mqtt") << QStringList{"--mqtt-discovery"} << "need --mqtt";
    QTest::newRow("password file without mqtt")
        << QStringList{"--mqtt-password-file", "/etc/hostname"} << "need --mqtt";
    QTest::newRow("unknown mqtt id")
        << QStringList{"--mqtt", "mqtt://h/lab", "--mqtt-id", "name"} << "--mqtt-id";
    QTest::newRow("discovery prefix without discovery")
        << QStringList{"--mqtt", "mqtt://h/lab", "--mqtt-discovery-prefix", "ha"}
        << "needs --mqtt-discovery";
    QTest::newRow("wildcard discovery prefix")
        << QStringList{"--mqtt", "mqtt://h/lab", "--mqtt-discovery", "--mqtt-discovery-prefix",
                       "ha/+"}
        << "--mqtt-discovery-prefix";
    QTest::newRow("certificate without key")
        << QStringList{"--mqtt", "mqtts://h/lab", "--mqtt-cert", "/c.pem"} << "go together";
    QTest::newRow("key without certificate")
        << QStringList{"--mqtt", "mqtts://h/lab", "--mqtt-key", "/k.pem"} << "go together";
    QTest::newRow("certificate without TLS")
        << QStringList{"--mqtt", "mqtt://h/lab", "--mqtt-cert", "/c.pem", "--mqtt-key", "/k.pem"}
        << "mqtts://";
    QTest::newRow("queue without mqtt") << QStringList{"--mqtt-queue", "5"} << "--mqtt";
    QTest::newRow("unknown command") << QStringList{"--send", "jump"} << "hold";
    QTest::newRow("stray argument") << QStringList{"now"} << "now";
}

void TestMeterLog::badOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, complaint);

    const Run result = run(args);
    QCOMPARE(result.status, 1);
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
    QTest::newRow("two bridges, no choice")
        << "zarnik:A:DCV,tamrix:A:DCV" << QStringList{"--count", "1"}
        << QStringList{"--device", "Zarnik /dev/virtual/hidraw0", "Tamrix /dev/virtual/hidraw1"};
    QTest::newRow("unknown device")
        << "zarnik:A:DCV" << QStringList{"--device", "/dev/nothing", "--count", "1"}
        << QStringList{"/dev/nothing", "Zarnik /dev/virtual/hidraw0"};
    QTest::newRow("output not writable")
        << "zarnik:A:DCV" << QStringList{"--output", "/nonexistent/dir/log.csv", "--count", "1"}
        << QStringList{"/nonexistent/dir/log.csv"};
    // The CA file is checked before any connection: nothing listens on port 1.
    struct CaFile
    {
        const char *tag;
        QString path;
        QString reason;
    };
    for (const CaFile &ca :
         {CaFile{"CA file missing", "/nonexistent/ca.pem", "it does not exist"},
          CaFile{"CA file a folder", "/", "it is a directory"},
          CaFile{"CA file a device", "/dev/null", "it is not a regular file"},
          CaFile{"CA file no certificate", METERLOG_PATH, "it holds no PEM certificate"}})
        QTest::newRow(ca.tag) << "zarnik:A:DCV"
                              << QStringList{"--mqtt",        "mqtts://127.0.0.1:1/lab",
                                             "--mqtt-cafile", ca.path,
                                             "--count",       "1"}
                              << QStringList{"cannot use the CA file " + ca.path +
                                             " for the MQTT broker: " + ca.reason};
    // The client certificate and key are checked the same way.
    for (const CaFile &pem :
         {CaFile{"client certificate missing", "/nonexistent/client.pem", "it does not exist"},
          CaFile{"client certificate no certificate", METERLOG_PATH,
                 "it holds no PEM certificate"}})
        QTest::newRow(pem.tag) << "zarnik:A:DCV"
                               << QStringList{"--mqtt",      "mqtts://127.0.0.1:1/lab",
                                              "--mqtt-cert", pem.path,
                                              "--mqtt-key",  METERLOG_PATH,
                                              "--count",     "1"}
                               << QStringList{"cannot use " + pem.path +
                                              " for the MQTT broker: " + pem.reason};
    QTest::newRow("client key no key")
        << "zarnik:A:DCV" << QStringList{"--mqtt",      "mqtts://127.0.0.1:1/lab",
                                         "--mqtt-cert", certificateFile(),
                                         "--mqtt-key",  METERLOG_PATH,
                                         "--count",     "1"}
        << QStringList{"cannot use " METERLOG_PATH " for the MQTT broker: it holds no PEM "
                       "private key"};
    for (const CaFile &file :
         {CaFile{"password file missing", "/nonexistent/pw", "it does not exist"},
          CaFile{"password file a device", "/dev/null", "it is not a regular file"},
          CaFile{"password file empty", emptyFile(), "it holds no password"}})
        QTest::newRow(file.tag) << "zarnik:A:DCV" << QStringList{"--mqtt",
                                                                 "mqtt://ann@127.0.0.1:1/lab",
                                                                 "--mqtt-password-file",
                                                                 file.path,
                                                                 "--count",
                                                                 "1"}
                                << QStringList{"cannot read the MQTT password from " + file.path +
                                               ": " + file.reason};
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
    QCOMPARE(list.lines.at(0).section('\t', 0, 0), QString("Zarnik"));
    QCOMPARE(list.lines.at(1).section('\t', 0, 0), QString("Tamrix"));
    const QString tamrixPath = list.lines.at(1).section('\t', 1, 1);
    // As the system spells it, the same as the Device column.
    QCOMPARE(tamrixPath, QString("/dev/virtual/hidraw1"));

    // Paths match in any case, as the enumeration upper-cases them.
    const Run chosen =
        run({"--device", tamrixPath.toUpper(), "--model", "RX730E", "--count", "2", "--rate", "0"},
            bench);
    QVERIFY2(chosen.status == 0, qPrintable(chosen.errors));
    QCOMPARE(chosen.lines.size(), 3);
    QCOMPARE(chosen.lines.at(1).section(',', 2, 2), QString("AC+DC: AC"));
    QVERIFY(chosen.errors.contains("Tamrix " + tamrixPath));

    // The serial number is the last column, and --device takes it too, in any case.
    QCOMPARE(list.lines.at(0).count('\t'), 3);
    QCOMPARE(list.lines.at(0).section('\t', 3, 3), QString("ZK100000"));
    QCOMPARE(list.lines.at(1).section('\t', 3, 3), QString("00A3F201"));
    const Run bySerial = run({"--device", "00a3f201", "--model", "RX730E", "--format", "jsonl",
                              "--count", "2", "--rate", "0"},
                             bench);
    QVERIFY2(bySerial.status == 0, qPrintable(bySerial.errors));
    QCOMPARE(bySerial.lines.size(), 2);
    for (const QString &line : bySerial.lines) {
        const QJsonObject json = QJsonDocument::fromJson(line.toUtf8()).object();
        QCOMPARE(json.value("device").toString(), tamrixPath);
        QCOMPARE(json.value("serial").toString(), QString("00A3F201"));
    }
    const Run unknown = run({"--device", "ZK100009", "--count", "1"}, bench);
    QCOMPARE(unknown.status, 2);
    QVERIFY2(unknown.errors.contains("no bridge at ZK100009") &&
                 unknown.errors.contains(", serial 00A3F201"),
             qPrintable(unknown.errors));
}

void TestMeterLog::outputFileCompleteAfterSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
    QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
    QTest::newRow("SIGHUP") << int(SIGHUP) << "SIGHUP";
}

void TestMeterLog::outputFileCompleteAfterSignal()
{
    QFETCH(int, signal);
    QFETCH(QString, name);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath("log.csv");
    QFile old(fileName);
    QVERIFY(old.open(QIODevice::WriteOnly));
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
            if (!file.open(QIODevice::ReadOnly))
                return false;
            const int lines = file.readAll().count('\n');
            file.close();
            return lines >= 4;
        },
        10000));
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QVERIFY(process.readAllStandardError().contains(name.toLatin1()));

    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(file.readAll());
    QVERIFY(content.endsWith('\n'));
    QStringList lines = content.split('\n');
    lines.removeLast();
    QCOMPARE(lines.first(), Header);
    for (int i = 1; i < lines.size(); ++i) {
        const QString problem = lineProblem(lines.at(i), i);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

void TestMeterLog::durationEndsLog()
{
    QElapsedTimer timer;
    timer.start();
    const Run result = run({"--duration", "0.5", "--rate", "0"});
    QVERIFY2(result.status == 0, qPrintable(result.errors));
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
    for (int i = 4; i <= 8; ++i)
        held << result.lines.at(i).section(',', 4, 4);
    QCOMPARE(held.size(), 1);

    const Run free = run({"--rate", "0", "--count", "8"});
    QSet<QString> values;
    for (int i = 4; i <= 8; ++i)
        values << free.lines.value(i).section(',', 4, 4);
    QVERIFY(values.size() > 1);
}

void TestMeterLog::csvForScripts_data()
{
    QTest::addColumn<QString>("bench");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("timePattern");
    // Of the Device column, with the Serial column's after a blank when there is one, in any
    // order; none: none.
    QTest::addColumn<QStringList>("devices");

    const QString local = QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$");
    const QString iso =
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$");
    const QString utc = QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$");
    QTest::newRow("base columns") << "zarnik:A:RES:4700" << QStringList{"--si"}
                                  << "No.,Date/Time,Function,Range,Value,Unit,Base Value,Base "
                                     "Unit,Flags"
                                  << local << QStringList();
    QTest::newRow("iso time") << "zarnik:A:DCV" << QStringList{"--time", "iso"}
                              << "No.,Date/Time,Function,Range,Value,Unit" << iso << QStringList();
    QTest::newRow("utc time") << "zarnik:A:DCV" << QStringList{"--time", "utc"}
                              << "No.,Date/Time,Function,Range,Value,Unit" << utc << QStringList();
    QTest::newRow("all of two bridges")
        << "zarnik:A:RES:4700,tamrix:A:DCMV:0.04569"
        << QStringList{"--all", "--si", "--time", "iso"}
        << "No.,Date/Time,Device,Serial,Function,Range,Value,Unit,Base Value,Base Unit,Flags" << iso
        << QStringList{"/dev/virtual/hidraw0 ZK100000", "/dev/virtual/hidraw1 00A3F201"};
    QTest::newRow("all of one bridge") << "tamrix:A:DCV" << QStringList{"--all"}
                                       << "No.,Date/Time,Device,Serial,Function,Range,Value,Unit"
                                       << local << QStringList{"/dev/virtual/hidraw0 00A3F200"};
    QTest::newRow("two --device") << "zarnik:A:DCV,zarnik:A:DCV,tamrix:A:DCV"
                                  << QStringList{"--device", "/dev/virtual/hidraw2", "--device",
                                                 "/DEV/VIRTUAL/HIDRAW0"}
                                  << "No.,Date/Time,Device,Function,Range,Value,Unit" << local
                                  << QStringList{"/dev/virtual/hidraw0", "/dev/virtual/hidraw2"};
}

void TestMeterLog::csvForScripts()
{
    QFETCH(QString, bench);
    QFETCH(QStringList, args);
    QFETCH(QString, header);
    QFETCH(QString, timePattern);
    QFETCH(QStringList, devices);

    const int count = 10;
    const Run result = run(args + QStringList{"--rate", "0", "-n", QString::number(count)}, bench);
    QVERIFY2(result.status == 0, qPrintable(result.errors));
    QCOMPARE(result.lines.size(), count + 1);
    QCOMPARE(result.lines.first(), header);
    const QStringList titles = header.split(',');
    const QRegularExpression time(timePattern);
    QSet<QString> seen;
    for (int i = 1; i <= count; ++i) {
        const QStringList fields = result.lines.at(i).split(',');
        QCOMPARE(fields.size(), titles.size());
        QCOMPARE(fields.at(0), QString::number(i));
        QVERIFY2(time.match(fields.at(1)).hasMatch(), qPrintable(fields.at(1)));
        if (titles.contains("Serial"))
            seen << fields.at(titles.indexOf("Device")) + ' ' + fields.at(titles.indexOf("Serial"));
        else if (titles.contains("Device"))
            seen << fields.at(titles.indexOf("Device"));
        if (titles.contains("Base Value")) {
            // The steady bench signals, in the base unit whatever the meter's prefix.
            const QString unit = fields.at(titles.indexOf("Unit"));
            const QString value = fields.at(titles.indexOf("Base Value"));
            const QString base = fields.at(titles.indexOf("Base Unit"));
            if (unit == "mV")
                QVERIFY2(base == "V" && qAbs(value.toDouble() - 0.04569) < 0.0002,
                         qPrintable(value));
            else
                QVERIFY2(base == QString("\u03A9") && qAbs(value.toDouble() - 4700) < 20,
                         qPrintable(value));
            QCOMPARE(fields.at(titles.indexOf("Flags")), QString());
        }
    }
    QCOMPARE(QSet<QString>(devices.begin(), devices.end()), seen);
}

void TestMeterLog::jsonLines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("timeEnd"); // how the time text ends

    QTest::newRow("ISO by default") << QStringList{} << "[+-]\\d\\d:\\d\\d$";
    QTest::newRow("utc") << QStringList{"--time", "utc"} << "\\.\\d{3}Z$";
    QTest::newRow("local") << QStringList{"--time", "local"} << " \\d\\d:\\d\\d:\\d\\d$";
}

void TestMeterLog::jsonLines()
{
    QFETCH(QStringList, args);
    QFETCH(QString, timeEnd);

    const Run result =
        run(args + QStringList{"--format", "jsonl", "--rate", "0", "-n", "5"}, "zarnik:A:CAP:1e-7");
    QVERIFY2(result.status == 0, qPrintable(result.errors));
    QCOMPARE(result.lines.size(), 5); // no header
    const QRegularExpression time(timeEnd);
    for (int i = 0; i < 5; ++i) {
        QJsonParseError error;
        const QJsonObject json =
            QJsonDocument::fromJson(result.lines.at(i).toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(result.lines.at(i)));
        QCOMPARE(json.value("seq").toInt(), i + 1);
        QCOMPARE(json.value("device").toString(), QString("/dev/virtual/hidraw0"));
        QCOMPARE(json.value("function").toString(), QString("CAP"));
        QCOMPARE(json.value("unit").toString(), QString("nF"));
        QCOMPARE(json.value("base_unit").toString(), QString("F"));
        QVERIFY(qAbs(json.value("value").toDouble() - 1e-7) < 1e-9);
        QVERIFY(json.value("flags").isArray());
        QVERIFY(json.contains("range") && json.contains("display"));
        QVERIFY2(time.match(json.value("time").toString()).hasMatch(),
                 qPrintable(json.value("time").toString()));
    }
}

void TestMeterLog::jsonLinesOfTwoBridges()
{
    const QString bench = QStringLiteral("zarnik:A:DCV,tamrix:A:RES");
    const int count = 12;
    const QStringList args{
        "--all", "--format", "jsonl", "--rate", "0", "-n", QString::number(count)};
    QStringList runs;
    for (int pass = 0; pass < 2; ++pass) {
        const Run result = run(args, bench);
        QVERIFY2(result.status == 0, qPrintable(result.errors));
        QCOMPARE(result.lines.size(), count);
        QHash<QString, int> bridgeSeqs; // the last of each serial
        QSet<QString> runIds;
        for (int i = 0; i < count; ++i) {
            const QJsonObject json = QJsonDocument::fromJson(result.lines.at(i).toUtf8()).object();
            QCOMPARE(json.value("seq").toInt(), i + 1);
            const QString serial = json.value("serial").toString();
            QCOMPARE(serial, json.value("device").toString().endsWith("0") ? QString("ZK100000")
                                                                           : QString("00A3F201"));
            // Each bridge's own count, without a gap, beside the one through the run.
            QCOMPARE(json.value("bridge_seq").toInt(), bridgeSeqs.value(serial) + 1);
            bridgeSeqs[serial] = json.value("bridge_seq").toInt();
            runIds << json.value("run").toString();
            QCOMPARE(QDateTime::fromString(json.value("time").toString(), Qt::ISODateWithMs)
                         .toMSecsSinceEpoch(),
                     qint64(json.value("time_ms").toDouble()));
        }
        QCOMPARE(bridgeSeqs.size(), 2);
        QCOMPARE(bridgeSeqs.value("ZK100000") + bridgeSeqs.value("00A3F201"), count);
        QCOMPARE(runIds.size(), 1);
        runs << *runIds.begin();
    }
    // One id per process, another for the next.
    QVERIFY2(runs.at(0) != runs.at(1), qPrintable(runs.join(' ')));
}

void TestMeterLog::influxLines()
{
    const Run result =
        run({"--format", "influx", "--rate", "0", "-n", "3"}, "zarnik:A:RES:4700,tamrix:A:DCV");
    QCOMPARE(result.status, 2); // two bridges, no choice
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const Run all = run({"--all", "--format", "influx", "--rate", "0", "-n", "4"},
                        "zarnik:A:RES:4700,tamrix:A:DCV");
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QVERIFY2(all.status == 0, qPrintable(all.errors));
    QCOMPARE(all.lines.size(), 4); // no header
    const QRegularExpression line(
        "^meter,bridge=/dev/virtual/hidraw([01]),serial=(ZK100000|00A3F201),function=(RES|DCV),"
        "base_unit=(\\S+) value=(\\S+) (\\d+)$");
    for (const QString &text : all.lines) {
        const QRegularExpressionMatch match = line.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        const bool zarnik = match.captured(1) == "0";
        QCOMPARE(match.captured(2), QString(zarnik ? "ZK100000" : "00A3F201"));
        QCOMPARE(match.captured(4), QString(zarnik ? "\u03A9" : "V"));
        // Nanoseconds of this run.
        const qint64 ns = match.captured(6).toLongLong();
        QVERIFY2(ns >= (before - 1000) * 1000000 && ns <= after * 1000000, qPrintable(text));
        bool ok = false;
        match.captured(5).toDouble(&ok);
        QVERIFY(ok);
    }
}

void TestMeterLog::longDurationEndsAtItsTime()
{
    // 4294968 s once wrapped to a 0.7 s timer: the log ended after the first line.
    const Run result = run({"--duration", "4294968", "--rate", "1000", "-n", "3"});
    QVERIFY2(result.status == 0, qPrintable(result.errors));
    QCOMPARE(result.lines.size(), 4);
}

void TestMeterLog::outputFileIsPrivateAndNoLinkIsFollowed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("new.csv"));
    QCOMPARE(run({"-o", log, "-n", "1", "--rate", "0"}).status, 0);
    QCOMPARE(QFileInfo(log).permissions() & 0x0077, QFileDevice::Permissions());
    QVERIFY(QFileInfo(log).size() > Header.size());

    // A link planted where the log goes: its target, a file of the user's, stays as it was.
    const QString target = dir.filePath(QStringLiteral("precious.txt"));
    QFile precious(target);
    QVERIFY(precious.open(QIODevice::WriteOnly));
    precious.write("keep me\n");
    precious.close();
    const QString link = dir.filePath(QStringLiteral("link.csv"));
    QVERIFY(QFile::link(target, link));
    const Run linked = run({"-o", link, "-n", "1", "--rate", "0"});
    QCOMPARE(linked.status, 2);
    QVERIFY2(linked.errors.contains(link) && linked.errors.contains("symbolic link"),
             qPrintable(linked.errors));
    QVERIFY(precious.open(QIODevice::ReadOnly));
    QCOMPARE(precious.readAll(), QByteArray("keep me\n"));
    precious.close();

    // A device is written, not truncated.
    QCOMPARE(run({"-o", "/dev/null", "-n", "1", "--rate", "0"}).status, 0);

    // A FIFO nobody reads is refused at once, not waited on.
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const Run unread = run({"-o", fifo, "-n", "1", "--rate", "0"});
    QCOMPARE(unread.status, 2);
    QVERIFY2(unread.errors.contains(fifo + ": no program reads the FIFO"),
             qPrintable(unread.errors));

    // An old log is emptied only once the meters are open: a run that cannot start keeps it.
    const Run noBridge = run({"-o", target, "-n", "1"}, QStringLiteral("none"));
    QCOMPARE(noBridge.status, 2);
    QVERIFY(precious.open(QIODevice::ReadOnly));
    QCOMPARE(precious.readAll(), QByteArray("keep me\n"));
}

void TestMeterLog::closedStandardOutput_data()
{
    QTest::addColumn<QStringList>("args"); // FILE: a log file in a fresh folder
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("fileLines"); // -1: no log file

    QTest::newRow("lines to standard output") << QStringList{"-n", "3", "--rate", "0"} << 2 << -1;
    QTest::newRow("list") << QStringList{"--list"} << 2 << -1;
    // Nothing needs standard output here; its number must not be handed to another file.
    QTest::newRow("lines to a file")
        << QStringList{"-n", "3", "--rate", "0", "-o", "FILE"} << 0 << 4;
}

void TestMeterLog::closedStandardOutput()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(int, fileLines);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("log.csv"));
    args.replaceInStrings(QStringLiteral("FILE"), log);
    // QProcess always gives the child a standard output; the shell closes it.
    QProcess process;
    process.setProcessEnvironment(environment(QStringLiteral("zarnik:A:DCV")));
    process.start(QStringLiteral("/bin/sh"),
                  QStringList{"-c", "exec \"$0\" \"$@\" >&-", QStringLiteral(METERLOG_PATH)} +
                      args);
    QVERIFY(process.waitForFinished(15000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitCode() == status, qPrintable(errors));
    const QString complaint =
        QStringLiteral("meterlog: cannot write the output: standard output is closed\n");
    QVERIFY2(errors.endsWith(complaint) == (status != 0), qPrintable(errors));
    if (fileLines >= 0) {
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(content.startsWith(Header.toUtf8() + '\n'), content.constData());
        QCOMPARE(content.count('\n'), fileLines);
    }
}

void TestMeterLog::helpAndQuiet()
{
    const Run help = run({"--help"});
    QCOMPARE(help.status, 0);
    const QString text = help.lines.join('\n');
    for (const char *word :
         {"Exit status: 0 done, 1 bad option, 2 no bridge", "3 the last bridge", "-o, --output",
          "-n, --count", "-d, --duration", "-l, --list", "-q, --quiet", "--mqtt <URL>", "--all",
          "--si", "--time <FORM>", "--wait", "--stale-after <S>", "default Automatic",
          "stale (no reading for --stale-after seconds)"})
        QVERIFY2(text.simplified().contains(QLatin1String(word)), word);

    const Run quiet = run({"-q", "-n", "2", "--rate", "0"});
    QCOMPARE(quiet.status, 0);
    QCOMPARE(quiet.lines.size(), 3);
    QCOMPARE(quiet.errors, QString());
    const Run talkative = run({"-n", "2", "--rate", "0"});
    QVERIFY(talkative.errors.contains("reading the Zarnik"));
}

void TestMeterLog::bridgesComeAndGo_data()
{
    QTest::addColumn<QString>("bench");
    QTest::addColumn<QString>("events");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    // In this order on standard error.
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<int>("minLines"); // JSON lines, bridge_seq unbroken per serial

    const QString zarnik = QStringLiteral("ZK100000 (/dev/virtual/hidraw0)");
    QTest::newRow("unplugged and back")
        << "zarnik:A:DCV"
        << "unplug:0@1.5,plug:0@3" << QStringList{"--wait", "-d", "6"} << 0
        << QStringList{"the bridge " + zarnik + " was removed", "waiting for the bridge " + zarnik,
                       "the bridge " + zarnik + " is back; logging goes on"}
        << 4;
    QTest::newRow("the last one gone, no --wait")
        << "zarnik:A:DCV"
        << "unplug:0@1.5,plug:0@3" << QStringList{"-d", "6"} << 3
        << QStringList{"the bridge " + zarnik + " was removed"} << 1;
    QTest::newRow("one of two replugged, no --wait")
        << "zarnik:A:DCV,tamrix:A:RES"
        << "unplug:1@1.5,plug:1@3" << QStringList{"--all", "-d", "6"} << 0
        << QStringList{"the bridge 00A3F201 (/dev/virtual/hidraw1) was removed",
                       "the bridge 00A3F201 (/dev/virtual/hidraw1) is back"}
        << 8;
    QTest::newRow("--wait with no bridge") << "none"
                                           << "" << QStringList{"--wait", "--all", "-d", "1.5"} << 0
                                           << QStringList{"waiting for any bridge"} << 0;
    QTest::newRow("stale, then online")
        << "zarnik:A:DCV"
        << "silent:0@1.5,talk:0@5.5" << QStringList{"--stale-after", "2", "-d", "8"} << 0
        << QStringList{"no reading from the bridge " + zarnik + " for 2 s; it is stale",
                       "the bridge " + zarnik + " reads again"}
        << 4;
}

void TestMeterLog::bridgesComeAndGo()
{
    QFETCH(QString, bench);
    QFETCH(QString, events);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QStringList, said);
    QFETCH(int, minLines);

    const Run result = run(args + QStringList{"--format", "jsonl"}, bench, 20000, events);
    QVERIFY2(result.status == status, qPrintable(result.errors));
    int from = 0;
    for (const QString &text : said) {
        const int at = result.errors.indexOf(text, from);
        QVERIFY2(at >= 0, qPrintable(text + " not in:\n" + result.errors));
        from = at + text.size();
    }
    QVERIFY2(result.lines.size() >= minLines, qPrintable(result.lines.join('\n')));
    QHash<QString, int> bridgeSeqs;
    for (int i = 0; i < result.lines.size(); ++i) {
        const QJsonObject json = QJsonDocument::fromJson(result.lines.at(i).toUtf8()).object();
        QCOMPARE(json.value("seq").toInt(), i + 1);
        const QString serial = json.value("serial").toString();
        QCOMPARE(json.value("bridge_seq").toInt(), bridgeSeqs.value(serial) + 1);
        bridgeSeqs[serial] = json.value("bridge_seq").toInt();
    }
}

void TestMeterLog::modelFromTheReplies_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("warning"); // empty: none

    QTest::newRow("Automatic by default") << QStringList{"-n", "4"} << QString();
    QTest::newRow("the AC+DC model") << QStringList{"--model", "RX730E", "-n", "4"} << QString();
    // Table A has no AC+DC function: no line, once the warning.
    QTest::newRow("a model the replies contradict")
        << QStringList{"--model", "RX730F", "-d", "2"}
        << "the replies of the bridge 00A3F200 (/dev/virtual/hidraw0) do not fit the model "
           "RX730F; they fit RX730E";
}

void TestMeterLog::modelFromTheReplies()
{
    QFETCH(QStringList, args);
    QFETCH(QString, warning);

    const Run result = run(args + QStringList{"--rate", "0"}, "tamrix:B:ACDC");
    QVERIFY2(result.status == 0, qPrintable(result.errors));
    QCOMPARE(result.errors.count("do not fit"), warning.isEmpty() ? 0 : 1);
    QVERIFY2(result.errors.contains(warning), qPrintable(result.errors));
    if (!warning.isEmpty())
        return;
    // Read with table B: the AC+DC function, from the first line on.
    QCOMPARE(result.lines.size(), 5);
    for (int i = 1; i < result.lines.size(); ++i)
        QCOMPARE(result.lines.at(i).section(',', 2, 2), QString("AC+DC: DC"));
}

void TestMeterLog::journalPriorities_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("line"); // with the priority the journal gets

    QTest::newRow("status") << QStringList{"-n", "1", "--rate", "0"}
                            << "<6>meterlog: reading the Zarnik /dev/virtual/hidraw0";
    QTest::newRow("error, several lines")
        << QStringList{"--device", "/dev/none"}
        << "<3>meterlog: no bridge at /dev/none\n<3>  attached: Zarnik";
    // Port 1: nothing listens there.
    QTest::newRow("warning") << QStringList{"-n", "1",      "--rate",
                                            "0",  "--mqtt", "mqtt://127.0.0.1:1/lab"}
                             << "<4>meterlog: cannot connect to the MQTT broker 127.0.0.1:1 for "
                                "ZK100000: connection refused; retrying";
}

void TestMeterLog::journalPriorities()
{
    QFETCH(QStringList, args);
    QFETCH(QString, line);

    // JOURNAL_STREAM naming standard error gets the prefixes; naming another file (a child
    // that inherited it and writes elsewhere) gets none.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString errors = dir.filePath("errors");
    const QString other = dir.filePath("other");
    for (const QString &name : {errors, other}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    for (const bool journal : {true, false}) {
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(journal ? errors : other).constData(), &info), 0);
        QProcessEnvironment env = environment(QStringLiteral("zarnik:A:DCV"));
        env.insert("JOURNAL_STREAM", QString("%1:%2").arg(info.st_dev).arg(info.st_ino));
        env.insert("METERLOG_MQTT_RETRY_MS", "200");
        QProcess process;
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(errors);
        process.start(QStringLiteral(METERLOG_PATH), args);
        QVERIFY(process.waitForFinished(20000));
        QFile file(errors);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        const QString expected = journal ? line : QString(line).remove(QRegularExpression("<\\d>"));
        QVERIFY2(text.contains(expected), qPrintable(text));
        // Every line carries its priority, or none does.
        for (const QString &written : text.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(written.startsWith('<') == journal, qPrintable(text));
    }
}

void TestMeterLog::notifiesSystemd_data()
{
    QTest::addColumn<QString>("watchdogUsec"); // empty: the unit asks for no watchdog
    QTest::addColumn<int>("minPings");
    QTest::addColumn<int>("maxPings");

    QTest::newRow("no watchdog") << QString() << 0 << 0;
    // 200 ms: a ping every 100 ms through the 1.5 s run.
    QTest::newRow("watchdog") << "200000" << 5 << 20;
}

void TestMeterLog::notifiesSystemd()
{
    QFETCH(QString, watchdogUsec);
    QFETCH(int, minPings);
    QFETCH(int, maxPings);

    // The notification socket as systemd makes it for a unit of Type=notify.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath("notify"));
    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    QVERIFY(socket >= 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    QVERIFY(size_t(path.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QCOMPARE(::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    QProcessEnvironment env = environment(QStringLiteral("zarnik:A:DCV"));
    env.insert("NOTIFY_SOCKET", QString::fromLocal8Bit(path));
    if (!watchdogUsec.isEmpty())
        env.insert("WATCHDOG_USEC", watchdogUsec);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(METERLOG_PATH), {"-q", "--rate", "0", "-d", "1.5"});
    // Read as it comes, as systemd does: a full socket queue would hold the sender up.
    QStringList messages;
    const auto receive = [&] {
        char buffer[4096];
        for (ssize_t n; (n = ::recv(socket, buffer, sizeof buffer, 0)) > 0;)
            messages << QString::fromUtf8(buffer, int(n));
    };
    QElapsedTimer waited;
    waited.start();
    while (!process.waitForFinished(20) && waited.elapsed() < 15000)
        receive();
    receive();
    ::close(socket);
    QCOMPARE(process.state(), QProcess::NotRunning);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(!messages.isEmpty(), "nothing was notified");
    QCOMPARE(messages.first(), QString("READY=1"));
    QCOMPARE(messages.last(), QString("STOPPING=1"));
    const int pings = messages.count("WATCHDOG=1");
    QVERIFY2(pings >= minPings && pings <= maxPings, qPrintable(messages.join(' ')));
}

QTEST_GUILESS_MAIN(TestMeterLog)
#include "TestMeterLog.moc"
