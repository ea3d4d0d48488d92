// SPDX-License-Identifier: MIT
// meterlog's CPU per reading on a replay of a capture made at the bench's pace, so that the
// bench's own simulation is not counted, beside the cost of decoding a frame in this process.
// Then meterlog --rate 0 --all --format jsonl --mqtt with four bridges on the virtual bench and a
// local mosquitto broker: readings per second and bridge that reach the broker, against the
// pacing ceiling measured in the same run (one bridge, no broker); CPU per reading; resident
// memory after an hour's worth of readings at the default rate. Then a run with a replug cycle
// per bridge and a broker restart: readings produced, delivered, duplicated and lost per bridge.

#include "DmmData.h"
#include "FrameReader.h"
#include "LocalClock.h"
#include "MeasurementDecoder.h"
#include "ModeTables.h"
#include "MqttBroker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Attached in this order, they get the paths /dev/virtual/hidraw0 .. 3.
const QStringList FourBridges = {"zarnik:A:DCV", "tamrix:A:RES", "zarnik:A:ACV", "tamrix:A:CAP"};

// Starts from this process's own environment because setProcessEnvironment replaces the child's
// whole environment; meterlog still gets PATH and the like, plus the two variables that choose the
// bench.
QProcessEnvironment benchEnvironment(const QString &bench)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("METERDESK_HID", "virtual");
    env.insert("METERDESK_BENCH", bench);
    return env;
}

// User and system CPU time of a process so far, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QByteArray text = stat.readAll();
    // The last ')' is searched for because the name itself may contain one; +2 skips it and the
    // blank after it. Index 0 is then the state, the third field of the line, so 11 and 12 are
    // fields 14 and 15, user and system time in clock ticks. A missing field converts to 0.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// Takes the number from a line such as "VmRSS:   5120 kB", giving 5120. Returns 0 if the file
// cannot be opened or has no such line, as when the process is gone.
qint64 residentKiB(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// Waits at least ms while the event loop runs, so that process output and broker messages keep
// arriving. The short sleep keeps the wait from spinning. It can overrun a little, so rates are
// computed from a separate timer and not from ms.
void pumpFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// Lines meterlog wrote to standard output so far.
int countLines(QProcess &process, int *counted)
{
    *counted += process.readAllStandardOutput().count('\n');
    // Reading drains the process's buffer, so the running total lives with the caller. Counting
    // line feeds means a line split over two reads counts once, when its end arrives.
    return *counted;
}

struct Reference
{
    double rate = 0;  // readings per second
    double cpuUs = 0; // CPU per reading
};

// Runs meterlog without --mqtt and measures it between two snapshots of line count and CPU time. A
// rate of 0 tells main that the process did not start or logged nothing in the window.
Reference measureAlone(const QString &bench, int ms)
{
    QProcess process;
    process.setProcessEnvironment(benchEnvironment(bench));
    process.start(METERLOG_PATH, {"--rate", "0", "--format", "jsonl", "-q", "-o", "-"});
    if (!process.waitForStarted())
        return {};
    int lines = 0;
    // Leaves start-up out of both figures: the lines and CPU time spent until here are subtracted
    // below.
    pumpFor(2000);
    const int start = countLines(process, &lines);
    const double cpu = cpuSeconds(process.processId());
    QElapsedTimer timer;
    timer.start();
    pumpFor(ms);
    const int logged = countLines(process, &lines) - start;
    Reference reference;
    reference.rate = logged * 1000.0 / timer.elapsed();
    // CPU time must be read before terminate(), since the /proc entry goes away with the process.
    reference.cpuUs = logged > 0 ? (cpuSeconds(process.processId()) - cpu) / logged * 1e6 : 0;
    process.terminate();
    process.waitForFinished();
    return reference;
}

const char *verdict(bool ok)
{
    return ok ? "met" : "MISSED";
}

// The machine the figures were taken on, as /proc/cpuinfo names it.
QByteArray cpuModel()
{
    QFile info("/proc/cpuinfo");
    if (!info.open(QIODevice::ReadOnly))
        return "unknown CPU";
    for (const QByteArray &line : info.readAll().split('\n')) {
        if (line.startsWith("model name"))
            return line.mid(line.indexOf(':') + 1).trimmed();
    }
    return "unknown CPU";
}

// CPU time of all threads of a running process so far, in nanoseconds: the scheduler's own
// account of each thread, finer than the clock ticks of /proc/PID/stat.
qint64 cpuNanoseconds(qint64 pid)
{
    qint64 total = 0;
    const QString tasks = QString("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + '/' + task + "/schedstat");
        if (stat.open(QIODevice::ReadOnly))
            total += stat.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

qint64 lineCount(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

const QStringList ReplayArgs = {"--rate", "0", "-q"};

// A session of one Zarnik bridge on the bench at its own pace, captured; the number of readings
// meterlog logged, 0 when it failed.
qint64 captureSession(const QString &capture, const QString &scratch, int seconds)
{
    QProcess process;
    process.setProcessEnvironment(benchEnvironment("zarnik:A:DCV"));
    const QString lines = scratch + "/captured.csv";
    process.start(METERLOG_PATH, ReplayArgs + QStringList{"--capture", capture, "-d",
                                                          QString::number(seconds), "-o", lines});
    if (!process.waitForFinished(seconds * 1000 + 30000) || process.exitCode() != 0) {
        std::fprintf(stderr, "the capture ended with %d: %s\n", process.exitCode(),
                     process.readAllStandardError().constData());
        return 0;
    }
    return lineCount(lines) - 1; // the header
}

// `program` (a meterlog) replaying `capture` at its captured pace: CPU per reading in
// microseconds, taken from the tenth reading to the tenth before the last, so that neither the
// start nor the end is counted. 0 when it did not get that far.
double replayCpuPerReading(const QString &program, const QString &capture, qint64 readings,
                           const QString &scratch)
{
    constexpr qint64 margin = 10;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("METERDESK_HID", "replay:" + capture);
    env.remove("METERDESK_BENCH");
    const QString lines = scratch + "/replayed.csv";
    QFile::remove(lines);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, ReplayArgs + QStringList{"-o", lines});
    if (!process.waitForStarted())
        return 0;
    const qint64 pid = process.processId();
    qint64 fromLines = -1;
    qint64 fromCpu = 0;
    double perReading = 0;
    while (process.state() == QProcess::Running) {
        // Sampled every few ms while readings come about every 130 ms: the error is a part of
        // the idle time between two readings.
        QThread::msleep(5);
        const qint64 logged = lineCount(lines) - 1;
        if (fromLines < 0 && logged >= margin) {
            fromCpu = cpuNanoseconds(pid);
            fromLines = logged;
        } else if (fromLines >= 0 && logged >= readings - margin) {
            perReading = (cpuNanoseconds(pid) - fromCpu) / 1000.0 / double(logged - fromLines);
            break;
        }
        QCoreApplication::processEvents();
    }
    process.waitForFinished(30000);
    return perReading;
}

// Frame loop and decoding of one reply, as meterlog does it for each reading, in this process;
// best of a few rounds, in microseconds.
double decodingCostUs()
{
    const ModeTables tables;
    const QByteArray frame = buildReplyFrame(2, '0', "  3.416");
    constexpr int frames = 20000;
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        FrameReader reader;
        int decoded = 0;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < frames; ++i) {
            reader.feed(frame, [&](const QByteArray &whole) {
                std::unique_ptr<DmmData> data(decodeMeasurement(whole, tables));
                decoded += data != nullptr;
            });
        }
        const double us = timer.nsecsElapsed() / 1000.0 / frames;
        if (decoded != frames) {
            std::fprintf(stderr, "decoded %d of %d frames\n", decoded, frames);
            return 0;
        }
        best = std::min(best, us);
    }
    return best;
}

// A reading's time stamp: Qt's local time of now against the cached clock the decoder uses,
// taken in turn; medians of a few rounds, in microseconds per stamp.
std::pair<double, double> timeStampCostsUs()
{
    constexpr int stamps = 2000;
    std::vector<double> qt;
    std::vector<double> cached;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < stamps; ++i)
            QDateTime::currentDateTime();
        qt.push_back(timer.nsecsElapsed() / 1000.0 / stamps);
        timer.restart();
        for (int i = 0; i < stamps; ++i)
            currentLocalTime();
        cached.push_back(timer.nsecsElapsed() / 1000.0 / stamps);
    }
    return {median(qt), median(cached)};
}

// The replay figure, for this meterlog and, when given, another one (an older build) replayed
// in turn with it, round after round; false when the target is missed or a run failed.
bool measureReplay(int seconds, int rounds, const QString &other)
{
    constexpr double TargetUs = 50;
    QTemporaryDir scratch;
    const QString capture = scratch.filePath("session.cap");
    std::printf("meterlog replaying a capture of one Zarnik bridge on the bench (%d s at its own "
                "pace), %s, on %s\n",
                seconds, qPrintable(ReplayArgs.join(' ')), cpuModel().constData());
    std::fflush(stdout);
    const qint64 readings =
        scratch.isValid() ? captureSession(capture, scratch.path(), seconds) : 0;
    if (readings < 40) {
        std::fprintf(stderr, "the capture logged %lld readings, too few\n", (long long)readings);
        return false;
    }
    const QStringList programs =
        other.isEmpty() ? QStringList{METERLOG_PATH} : QStringList{METERLOG_PATH, other};
    std::vector<std::vector<double>> costs(programs.size());
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < programs.size(); ++i) {
            const double cost = replayCpuPerReading(programs[i], capture, readings, scratch.path());
            if (cost <= 0) {
                std::fprintf(stderr, "the replay into %s did not log its readings\n",
                             qPrintable(programs[i]));
                return false;
            }
            costs[i].push_back(cost);
        }
    }
    const double decoding = decodingCostUs();
    const auto [qtStamp, cachedStamp] = timeStampCostsUs();
    const double ours = median(costs[0]);
    std::printf("  %lld readings; CPU per reading (all threads), median of %d rounds: %.1f us "
                "(target <= %.0f us: %s); frame decoding alone: %.2f us\n",
                (long long)readings, rounds, ours, TargetUs, verdict(ours <= TargetUs), decoding);
    std::printf("  a time stamp: %.2f us with the cached zone offset, %.2f us asking the zone "
                "(QDateTime::currentDateTime)\n",
                cachedStamp, qtStamp);
    if (programs.size() > 1) {
        // Within each round, so that a drift of the machine's speed hits both alike.
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round)
            ratios.push_back(costs[0][round] / costs[1][round]);
        std::printf("  %s, replayed in turn with it: %.1f us per reading; this one / that one, "
                    "median of the rounds' ratios: %.2f\n",
                    qPrintable(other), median(costs[1]), median(ratios));
    }
    for (int i = 0; i < programs.size(); ++i) {
        std::printf("  rounds of %s:", qPrintable(QFileInfo(programs[i]).absoluteFilePath()));
        for (const double cost : costs[i])
            std::printf(" %.1f", cost);
        std::printf(" us\n");
    }
    std::fflush(stdout);
    return ours <= TargetUs;
}

// A reading by what names it uniquely: run, bridge serial and bridge_seq.
QString readingKey(const QByteArray &json, QString *serial)
{
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    *serial = object.value("serial").toString();
    return object.value("run").toString() + ' ' + *serial + ' ' +
           QString::number(object.value("bridge_seq").toInt());
}

// Each bridge unplugged and plugged back in turn, the broker stopped for a while in the middle:
// every reading meterlog wrote (standard output) against what a persistent subscriber got.
bool measureReplugs(int seconds)
{
    const QStringList bridges = {"zarnik:A:DCV", "tamrix:A:RES"};
    QStringList events;
    for (int i = 0; i < bridges.size(); ++i) {
        const double unplug = 4 + i * seconds / 4.0;
        events << QString("unplug:%1@%2").arg(i).arg(unplug)
               << QString("plug:%1@%2").arg(i).arg(unplug + 3);
    }
    QTemporaryDir dir;
    const int port = freePort();
    MqttBroker broker(dir.path(), port, {"allow_anonymous true"});
    if (!dir.isValid() || port == 0 || !broker.start()) {
        std::fprintf(stderr, "cannot start the broker %s\n", METERDESK_MOSQUITTO);
        return false;
    }
    MqttSubscriber subscriber(port, "replug/+/reading", "bench-replug-subscriber");
    pumpFor(500);

    QProcess meterlog;
    QProcessEnvironment env = benchEnvironment(bridges.join(','));
    env.insert("METERDESK_BENCH_EVENTS", events.join(','));
    meterlog.setProcessEnvironment(env);
    meterlog.start(METERLOG_PATH,
                   {"--rate", "200", "--all", "--wait", "--format", "jsonl", "-q", "-o", "-",
                    "--mqtt", QString("mqtt://127.0.0.1:%1/replug").arg(port), "--mqtt-discovery",
                    "-d", QString::number(seconds)});
    if (!meterlog.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", METERLOG_PATH);
        return false;
    }
    std::printf("meterlog --all --wait --mqtt, %d bridges, each unplugged for 3 s, the broker "
                "stopped for 4 s, %d s ...\n",
                int(bridges.size()), seconds);
    std::fflush(stdout);
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    bool restarted = false;
    while (meterlog.state() == QProcess::Running) {
        pumpFor(100);
        output += meterlog.readAllStandardOutput();
        if (!restarted && timer.elapsed() > seconds * 1000 / 2) {
            broker.stop();
            pumpFor(4000);
            if (!broker.start()) {
                std::fprintf(stderr, "the broker did not start again\n");
                return false;
            }
            restarted = true;
        }
    }
    output += meterlog.readAllStandardOutput();
    pumpFor(2000); // the last publishes reach the subscriber

    QMap<QString, QSet<QString>> produced; // by serial
    for (const QByteArray &line : output.split('\n')) {
        if (line.isEmpty())
            continue;
        QString serial;
        const QString key = readingKey(line, &serial);
        produced[serial].insert(key);
    }
    QMap<QString, QSet<QString>> delivered;
    QMap<QString, int> messages;
    for (const MqttMessage &message : subscriber.messages()) {
        QString serial;
        const QString key = readingKey(message.payload, &serial);
        delivered[serial].insert(key);
        ++messages[serial];
    }
    bool noneLost = true;
    for (auto it = produced.cbegin(); it != produced.cend(); ++it) {
        const QSet<QString> &got = delivered.value(it.key());
        const int lost = int((it.value() - got).size());
        noneLost = noneLost && lost == 0;
        std::printf("  bridge %s: %d produced, %d delivered, %d duplicated, %d lost (target 0: "
                    "%s)\n",
                    qPrintable(it.key()), int(it.value().size()), int(got.size()),
                    messages.value(it.key()) - int(got.size()), lost, verdict(lost == 0));
    }
    std::printf("  meterlog ended with %d\n", meterlog.exitCode());
    return noneLost && produced.size() == bridges.size() && meterlog.exitCode() == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("meterlog with four bridges publishing to a local broker");
    parser.addHelpOption();
    const QCommandLineOption readingsOption(
        "readings",
        "Readings of all bridges to run for (default 14400: an hour of four bridges at the "
        "default --rate 1000).",
        "N", "14400");
    const QCommandLineOption referenceOption(
        "reference-seconds", "Length of the one-bridge reference run (default 20).", "S", "20");
    const QCommandLineOption replugOption(
        "replug-seconds", "Length of the run with replugs and a broker restart (default 40).", "S",
        "40");
    const QCommandLineOption replaySecondsOption(
        "replay-seconds", "Length of the captured session that is replayed (default 30).", "S",
        "30");
    const QCommandLineOption roundsOption(
        "rounds", "Replays of that session, per meterlog (default 3).", "N", "3");
    const QCommandLineOption compareOption(
        "compare", "Another meterlog (an older build) to replay in turn with this one.", "PATH");
    const QCommandLineOption replayOnlyOption("replay-only",
                                              "Only the replay, without the broker runs.");
    parser.addOptions({readingsOption, referenceOption, replugOption, replaySecondsOption,
                       roundsOption, compareOption, replayOnlyOption});
    parser.process(app);
    const bool replayMet =
        measureReplay(qMax(10, parser.value(replaySecondsOption).toInt()),
                      qMax(1, parser.value(roundsOption).toInt()), parser.value(compareOption));
    if (parser.isSet(replayOnlyOption))
        return replayMet ? 0 : 2;
    const int readings = qMax(2000, parser.value(readingsOption).toInt());
    const int referenceMs = qMax(5, parser.value(referenceOption).toInt()) * 1000;
    const int warmup = 1000;

    // The ceilings: one bridge of each model paced on its own, nothing but a file to write.
    // The models differ: the Tamrix library's reads wait out their own time-out.
    QMap<QString, Reference> ceilings;
    for (const QString &model : {QStringLiteral("zarnik"), QStringLiteral("tamrix")}) {
        ceilings[model] = measureAlone(model + ":A:DCV", referenceMs);
        if (ceilings[model].rate <= 0) {
            std::fprintf(stderr, "the reference run of %s logged nothing\n", qPrintable(model));
            return 1;
        }
    }

    QTemporaryDir dir;
    const int port = freePort();
    MqttBroker broker(dir.path(), port, {"allow_anonymous true"});
    if (!dir.isValid() || port == 0 || !broker.start()) {
        std::fprintf(stderr, "cannot start the broker %s\n", METERDESK_MOSQUITTO);
        return 1;
    }
    MqttSubscriber subscriber(port, "bench/+/reading");
    pumpFor(300);

    QProcess meterlog;
    QProcessEnvironment env = benchEnvironment(FourBridges.join(','));
    // A spool of its own: what an earlier, killed run left would count as duplicates here.
    env.insert("STATE_DIRECTORY", dir.filePath("state"));
    meterlog.setProcessEnvironment(env);
    // Topics by path, which these figures have always used.
    meterlog.start(METERLOG_PATH,
                   {"--rate", "0", "--all", "--format", "jsonl", "-q", "-o", "-", "--mqtt",
                    QString("mqtt://127.0.0.1:%1/bench").arg(port), "--mqtt-id", "path"});
    if (!meterlog.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", METERLOG_PATH);
        return 1;
    }
    const qint64 pid = meterlog.processId();
    int lines = 0;
    while (countLines(meterlog, &lines) < warmup && meterlog.state() == QProcess::Running)
        pumpFor(50);
    const QStringList topics = {"bench/virtual_hidraw0/reading", "bench/virtual_hidraw1/reading",
                                "bench/virtual_hidraw2/reading", "bench/virtual_hidraw3/reading"};
    QList<int> delivered0;
    for (const QString &topic : topics)
        delivered0 << subscriber.on(topic).size();
    const double cpu0 = cpuSeconds(pid);
    const qint64 rss0 = residentKiB(pid);
    const int lines0 = lines;
    QElapsedTimer window;
    window.start();
    std::printf("meterlog --rate 0 --all --format jsonl --mqtt, 4 bridges, local mosquitto\n");
    std::printf("  running for %d readings (%d of warm-up first) ...\n", readings, warmup);
    std::fflush(stdout);
    while (countLines(meterlog, &lines) < readings && meterlog.state() == QProcess::Running)
        pumpFor(200);
    const double seconds = window.elapsed() / 1000.0;
    const double cpu1 = cpuSeconds(pid);
    const qint64 rss1 = residentKiB(pid);
    pumpFor(500); // the last publishes reach the subscriber
    QList<int> delivered;
    for (int i = 0; i < topics.size(); ++i)
        delivered << subscriber.on(topics[i]).size() - delivered0[i];
    const int written = lines - lines0;
    meterlog.terminate();
    meterlog.waitForFinished(10000);
    if (meterlog.exitCode() != 0)
        std::fprintf(stderr, "meterlog ended with %d: %s\n", meterlog.exitCode(),
                     meterlog.readAllStandardError().constData());

    std::printf("  pacing ceilings (one bridge alone, same run): Zarnik %.2f, Tamrix %.2f "
                "readings/s\n",
                ceilings["zarnik"].rate, ceilings["tamrix"].rate);
    bool allMet = true;
    for (int i = 0; i < topics.size(); ++i) {
        const QString model = FourBridges[i].section(':', 0, 0);
        const double ceiling = ceilings[model].rate;
        const double rate = delivered[i] / seconds;
        const bool met = rate >= 0.9 * ceiling;
        allMet = allMet && met;
        std::printf("  bridge %d (%s) at the broker: %6.2f readings/s = %.2f of its ceiling "
                    "(target >= 0.9: %s)\n",
                    i, qPrintable(model), rate, rate / ceiling, verdict(met));
    }
    const double cpuPerReading = written > 0 ? (cpu1 - cpu0) / written * 1e6 : 0;
    std::printf("  CPU: %.1f us per reading (%.1f %% of one core at %.1f readings/s); one "
                "Zarnik alone without a broker: %.1f us\n",
                cpuPerReading, 100 * (cpu1 - cpu0) / seconds, written / seconds,
                ceilings["zarnik"].cpuUs);
    std::printf("  resident memory: %lld KiB after %d readings, %lld KiB after %d "
                "(growth %lld KiB; target <= 1024 KiB: %s)\n",
                (long long)rss0, warmup, (long long)rss1, lines, (long long)(rss1 - rss0),
                verdict(rss1 - rss0 <= 1024));
    const bool noneLost = measureReplugs(qMax(20, parser.value(replugOption).toInt()));
    return replayMet && allMet && rss1 - rss0 <= 1024 && noneLost ? 0 : 2;
}
