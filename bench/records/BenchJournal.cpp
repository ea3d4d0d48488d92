// SPDX-License-Identifier: MIT
// bench_journal: what the recording journal costs the GUI thread. It prints the thread's CPU
// time per append(), per second of recording at the meter's pace (beside the same event loop
// without a journal) and the longest pause of the GUI thread while a large batch of readings
// is written and synced at the end of the journal's interval of one second.
//
//   bench_journal [--dir DIR] [--batch N] [--rate R] [--seconds S] [--rounds K]
//
// The journal is written into a temporary folder in DIR (default: the working directory), so
// it lands on a real disk rather than a memory file system. Only append(), remove() and the
// default interval are used, so the same source builds against an older journal for a before
// and after comparison.

#include "DmmData.h"
#include "RecordJournal.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace {

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Readings of a DCV recording, one a second, with changing values.
std::vector<std::unique_ptr<DmmData>> makeReadings(int count)
{
    std::vector<std::unique_ptr<DmmData>> readings;
    const QDateTime start(QDate(2026, 3, 14), QTime(9, 0));
    for (int i = 0; i < count; ++i) {
        auto data = std::make_unique<DmmData>();
        data->setTime(start.addSecs(i));
        data->setFunctionText(QStringLiteral("DCV"));
        data->setRangeText(QStringLiteral("6"));
        data->setValueText(QString::number(3.3 + (i % 97) / 1000.0, 'f', 3));
        data->setUnitText(QStringLiteral("V"));
        readings.push_back(std::move(data));
    }
    return readings;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Pass
{
    qint64 wallNs = 0; // the longest pass
    qint64 cpuNs = 0;  // the most CPU time of the GUI thread in one pass
};

// Runs the event loop for `ms`, polling, and returns its longest single pass. A pass that took
// long on the clock but not on the thread's CPU waited for the disk, or for a busy machine.
Pass longestPass(int ms)
{
    QElapsedTimer total;
    total.start();
    Pass longest;
    while (total.elapsed() < ms) {
        QElapsedTimer pass;
        pass.start();
        const qint64 cpu = threadCpuNs();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest.cpuNs = std::max(longest.cpuNs, threadCpuNs() - cpu);
        longest.wallNs = std::max(longest.wallNs, pass.nsecsElapsed());
    }
    return longest;
}

// The GUI thread's CPU time over `seconds` of readings at `rate` a second, into `journal`
// (none: the same loop without one).
qint64 recordingCpuNs(RecordJournal *journal, const std::vector<std::unique_ptr<DmmData>> &readings,
                      int rate, int seconds)
{
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1000 / rate);
    std::size_t next = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (journal)
            journal->append(*readings[next++ % readings.size()]);
    });
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    const qint64 start = threadCpuNs();
    tick.start();
    loop.exec();
    return threadCpuNs() - start;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption dirOption("dir", "Folder for the journal (a real disk).", "DIR",
                                       QDir::currentPath());
    const QCommandLineOption batchOption("batch", "Appends per sync in the pause test.", "N",
                                         "100000");
    const QCommandLineOption rateOption("rate", "Readings per second of recording.", "R", "10");
    const QCommandLineOption secondsOption("seconds", "Seconds of recording per round.", "S", "5");
    const QCommandLineOption roundsOption("rounds", "Rounds of each measurement.", "K", "3");
    parser.addOptions({dirOption, batchOption, rateOption, secondsOption, roundsOption});
    parser.process(application);
    const int batch = qMax(1, parser.value(batchOption).toInt());
    const int rate = qBound(1, parser.value(rateOption).toInt(), 1000);
    const int seconds = qMax(1, parser.value(secondsOption).toInt());
    const int rounds = qMax(1, parser.value(roundsOption).toInt());

    QTemporaryDir dir(parser.value(dirOption) + QStringLiteral("/bench_journal-XXXXXX"));
    if (!dir.isValid()) {
        QTextStream(stderr) << "bench_journal: no temporary folder in " << parser.value(dirOption)
                            << "\n";
        return 1;
    }
    QTextStream out(stdout);
    out << "bench_journal: journal in " << dir.path() << "\n";
    const auto readings = makeReadings(4096);

    // CPU per append(): batches handed to the journal as a recording at full speed would.
    std::vector<double> perAppend;
    std::vector<double> pauses;
    std::vector<double> pauseCpus;
    std::vector<double> longestAppends;
    for (int round = 0; round < rounds; ++round) {
        RecordJournal journal(dir.filePath(QStringLiteral("recording.journal")));
        journal.append(*readings[0]);
        longestPass(1200); // the journal is open and its first sync is done
        qint64 longestAppend = 0;
        const qint64 start = threadCpuNs();
        for (int i = 0; i < batch; ++i) {
            QElapsedTimer wall;
            wall.start();
            journal.append(*readings[std::size_t(i) % readings.size()]);
            longestAppend = std::max(longestAppend, wall.nsecsElapsed());
        }
        const qint64 cpu = threadCpuNs() - start;
        // The sync of the batch falls into the next second.
        const Pass pass = longestPass(1500);
        pauses.push_back(pass.wallNs / 1e6);
        pauseCpus.push_back(pass.cpuNs / 1e6);
        perAppend.push_back(double(cpu) / batch);
        longestAppends.push_back(longestAppend / 1e6);
        journal.remove();
        longestPass(100);
    }
    out << QString::asprintf("GUI-thread CPU per append(): %.0f ns (median of %d batches of %d)\n",
                             median(perAppend), rounds, batch);
    out << QString::asprintf(
        "longest GUI-thread pause with %d appends per 1 s sync: %.2f ms in the event loop "
        "(median %.2f ms; at most %.2f ms of CPU in one pass), %.2f ms in one append() (%d "
        "rounds)\n",
        batch, *std::max_element(pauses.begin(), pauses.end()), median(pauses),
        *std::max_element(pauseCpus.begin(), pauseCpus.end()),
        *std::max_element(longestAppends.begin(), longestAppends.end()), rounds);
    out.flush();

    // A second of recording at the meter's pace, alternating with the same loop without one.
    std::vector<double> with;
    std::vector<double> without;
    for (int round = 0; round < rounds; ++round) {
        RecordJournal journal(dir.filePath(QStringLiteral("recording.journal")));
        with.push_back(recordingCpuNs(&journal, readings, rate, seconds) / 1e3 / seconds);
        journal.remove();
        without.push_back(recordingCpuNs(nullptr, readings, rate, seconds) / 1e3 / seconds);
    }
    const double withUs = median(with);
    const double withoutUs = median(without);
    out << QString::asprintf(
        "GUI-thread CPU per second of recording at %d readings/s: %.1f us with the journal, "
        "%.1f us without, the journal's share %.1f us (median of %d rounds of %d s)\n",
        rate, withUs, withoutUs, withUs - withoutUs, rounds, seconds);
    return 0;
}
