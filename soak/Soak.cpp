// SPDX-License-Identifier: MIT
// meterdesk-soak: the main window on the virtual bench for a given time, connected and
// recording, while the bench injects faults at random. It prints what it saw and fails when a
// target is missed: readings back within one reply time-out and a poll after every fault, no
// thread or memory growth.
#include "RecordView.h"
#include "Widget.h"

#include <meterplatform/bench.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A lost reply costs one reply time-out; then the poll is sent again (after the pause, when it
// was the third send), answered after 30 ms and read within the bridge's 100 ms read time-out.
constexpr qint64 replyTimeoutMs = 5000;
constexpr qint64 pollMs = 100 + 30 + 100;
constexpr qint64 recoveryLimitMs = replyTimeoutMs + pollMs;
// A fault whose readings are not back by then counts as never recovered.
constexpr qint64 giveUpMs = 40000;
// The table is emptied through Delete now and then, so its rows do not count as growth.
constexpr int rowsBeforeDelete = 500;

long statusField(const char *name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

struct Sample
{
    long threads;
    long rssKb;
};

Sample sample()
{
    return {statusField("Threads"), statusField("VmRSS")};
}

enum class Fault
{
    StrayBytes,
    Corrupt,
    Split,
    Silent,
    Slow,
    Drop,
    Unplug,
    UnplugDuringRead,
    WrongLength,
    Count
};

const char *faultName(Fault fault)
{
    static const char *const names[] = {
        "stray bytes",   "corrupted replies",    "split replies",
        "silent meter",  "slow replies",         "dropped replies",
        "unplug/replug", "unplug during a read", "wrong length byte"};
    return names[int(fault)];
}

struct KindFigures
{
    int injected = 0;
    qint64 longestGapMs = 0;
    qint64 readingsLost = 0;
};

class Soak : public QObject
{
public:
    Soak(Widget *window, qint64 durationMs, quint32 seed)
        : m_window(window), m_durationMs(durationMs), m_random(seed)
    {
        m_connect = window->findChild<QAction *>(QStringLiteral("actionConnect"));
        m_disconnect = window->findChild<QAction *>(QStringLiteral("actionDisconnect"));
        m_start = window->findChild<QAction *>(QStringLiteral("actionStart"));
        m_delete = window->findChild<QAction *>(QStringLiteral("actionDelete"));
        auto *table = window->findChild<RecordView *>(QStringLiteral("tv"));
        m_rows = table ? table->model() : nullptr;
        if (m_rows) {
            connect(
                m_rows, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { onReadings(last - first + 1); });
        }
        connect(&m_tick, &QTimer::timeout, this, &Soak::tick);
        m_tick.setInterval(50);
    }

    bool ready() const { return m_connect && m_disconnect && m_start && m_delete && m_rows; }

    void run()
    {
        m_bridge = firstBridge();
        m_clock.start();
        connectMeter();
        m_tick.start();
    }

    int finish(const Sample &begin, const Sample &settled)
    {
        const Sample end = sample();
        std::printf("meterdesk-soak: %.0f s on the virtual bench\n", m_clock.elapsed() / 1000.0);
        std::printf("  readings received:        %lld\n", m_readings);
        std::printf("  faults injected:          %d\n", m_injected);
        std::printf("    %-24s%8s%14s%16s\n", "kind", "count", "longest gap", "readings lost");
        for (int f = 0; f < int(Fault::Count); ++f) {
            const KindFigures &k = m_perKind[f];
            std::printf("    %-24s%8d%12.2f s%16lld\n", faultName(Fault(f)), k.injected,
                        k.longestGapMs / 1000.0, k.readingsLost);
        }
        std::printf("  longest gap after a fault ended: %.2f s (%s)\n", m_longestGapMs / 1000.0,
                    m_longestGapKind.isEmpty() ? "-" : qPrintable(m_longestGapKind));
        std::printf("  faults not recovered within %.2f s: %d\n", recoveryLimitMs / 1000.0, m_late);
        std::printf("  unexpected dialogs:       %d\n", m_unexpectedDialogs);
        std::printf("  threads: start %ld, after warm-up %ld, end %ld\n", begin.threads,
                    settled.threads, end.threads);
        std::printf("  memory (RSS): start %ld kB, after warm-up %ld kB, end %ld kB\n", begin.rssKb,
                    settled.rssKb, end.rssKb);
        std::fflush(stdout);
        // Growth is judged against the state after warm-up: the first connection loads fonts,
        // plug-ins and pools once.
        const bool threadsGrew = end.threads > settled.threads + 2;
        const bool memoryGrew = end.rssKb > settled.rssKb + 20 * 1024;
        if (threadsGrew)
            std::printf("FAILED: threads grew\n");
        if (memoryGrew)
            std::printf("FAILED: memory grew by more than 20 MB\n");
        if (m_late)
            std::printf("FAILED: readings not back within a reply time-out and a poll after a "
                        "fault\n");
        if (m_readings == 0)
            std::printf("FAILED: no readings at all\n");
        return (threadsGrew || memoryGrew || m_late || m_readings == 0) ? 1 : 0;
    }

    qint64 elapsed() const { return m_clock.elapsed(); }

private:
    enum class Phase
    {
        Quiet,      // normal operation until the next fault
        InFault,    // injected, waiting for it to be spent or lifted
        Unplugged,  // bridge gone, waiting to replug
        Connecting, // replugged, waiting for the window to be connected again
        Recovering  // fault over, waiting for the first reading
    };

    int firstBridge()
    {
        const std::vector<int> ids = meterbench::bridges();
        return ids.empty() ? -1 : ids.front();
    }

    void connectMeter()
    {
        if (m_connect->isEnabled())
            m_connect->trigger();
        if (m_start->isEnabled())
            m_start->trigger();
    }

    // Adds the replies the meter formed since the last look to the run's total. A bridge's count
    // starts at 0; replies between the last look and an unplug are missed.
    void countReplies()
    {
        const uint64_t replies = meterbench::meterState(m_bridge).replies;
        if (replies > m_bridgeReplies) {
            m_replies += qint64(replies - m_bridgeReplies);
            m_bridgeReplies = replies;
        }
    }

    void onReadings(int count)
    {
        countReplies();
        m_readings += count;
        if (m_phase == Phase::Recovering) {
            const qint64 gap = m_clock.elapsed() - m_faultEndedAt;
            KindFigures &kind = m_perKind[int(m_fault)];
            kind.longestGapMs = qMax(kind.longestGapMs, gap);
            // A reply formed just before the fault may become a reading after it: never below 0.
            kind.readingsLost +=
                qMax<qint64>(0, (m_replies - m_repliesAtFault) - (m_readings - m_readingsAtFault));
            if (gap > m_longestGapMs) {
                m_longestGapMs = gap;
                m_longestGapKind = QString::fromLatin1(faultName(m_fault));
            }
            if (gap > recoveryLimitMs) {
                ++m_late;
                std::printf("  late: %s, readings back after %.1f s\n", faultName(m_fault),
                            gap / 1000.0);
            }
            enterQuiet();
        }
        if (m_rows->rowCount() >= rowsBeforeDelete)
            QTimer::singleShot(0, m_delete, &QAction::trigger);
    }

    // Answers Delete's question with Yes; any other box is unexpected and closed.
    void handleDialogs()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (QAbstractButton *yes = box->button(QMessageBox::Yes)) {
            yes->click();
            return;
        }
        ++m_unexpectedDialogs;
        std::printf("  unexpected dialog at %.1f s: %s\n", m_clock.elapsed() / 1000.0,
                    qPrintable(box->text()));
        box->done(0);
    }

    void enterQuiet()
    {
        m_phase = Phase::Quiet;
        m_phaseUntil = m_clock.elapsed() + m_random.bounded(500, 2000);
    }

    void endFault()
    {
        m_faultEndedAt = m_clock.elapsed();
        m_phase = Phase::Recovering;
    }

    bool faultSpent() const
    {
        const meterbench::Faults f = meterbench::faults(m_bridge);
        return f.strayBytes.empty() && f.dropReplies == 0 && f.corruptReplies == 0 &&
               f.slowReplies == 0 && !f.silent && !f.unplugDuringRead && f.splitReplies <= 1 &&
               f.wrongLengthReplies == 0;
    }

    void inject()
    {
        m_fault = nextFault();
        ++m_injected;
        ++m_perKind[int(m_fault)].injected;
        countReplies();
        m_repliesAtFault = m_replies;
        m_readingsAtFault = m_readings;
        meterbench::Faults f;
        qint64 lift = 0; // time after which a lasting fault is lifted
        switch (m_fault) {
        case Fault::StrayBytes:
            for (int i = 0, n = m_random.bounded(1, 40); i < n; ++i)
                f.strayBytes.push_back(uint8_t(m_random.bounded(256)));
            break;
        case Fault::Corrupt:
            f.corruptReplies = m_random.bounded(1, 4);
            break;
        case Fault::Split:
            f.splitReplies = m_random.bounded(2, 8);
            lift = m_random.bounded(1000, 6000);
            break;
        case Fault::Silent:
            f.silent = true;
            lift = m_random.bounded(500, 12000);
            break;
        case Fault::Slow:
            f.slowReplies = m_random.bounded(1, 4);
            f.slowReplyMs = m_random.bounded(200, 7000);
            break;
        case Fault::Drop:
            f.dropReplies = m_random.bounded(1, 4);
            break;
        case Fault::Unplug:
            meterbench::detach(m_bridge);
            m_phase = Phase::Unplugged;
            m_phaseUntil = m_clock.elapsed() + m_random.bounded(300, 3000);
            return;
        case Fault::UnplugDuringRead:
            f.unplugDuringRead = true;
            break;
        case Fault::WrongLength:
            // A fragment of AB CD in front of a reply reads as length 0xAB; else the replies'
            // own length byte promises more than they hold.
            if (m_random.bounded(2)) {
                f.strayBytes = {0xAB, 0xCD};
            } else {
                f.wrongLengthReplies = m_random.bounded(1, 3);
                f.wrongLength = uint8_t(m_random.bounded(17, 253));
            }
            break;
        case Fault::Count:
            break;
        }
        meterbench::setFaults(m_bridge, f);
        m_phase = Phase::InFault;
        m_liftAt = lift ? m_clock.elapsed() + lift : 0;
        m_phaseUntil = m_clock.elapsed() + giveUpMs;
    }

    void replug()
    {
        meterbench::BridgeSetup setup;
        setup.bridge =
            m_random.bounded(2) ? meterbench::BridgeKind::Tamrix : meterbench::BridgeKind::Zarnik;
        m_bridge = meterbench::attach(setup);
        m_bridgeReplies = 0;
        m_phase = Phase::Connecting;
        m_phaseUntil = m_clock.elapsed() + giveUpMs;
    }

    // Every kind once per round, in random order, so each kind is seen about equally often.
    Fault nextFault()
    {
        if (m_round.empty()) {
            for (int f = 0; f < int(Fault::Count); ++f)
                m_round.push_back(Fault(f));
            std::shuffle(m_round.begin(), m_round.end(), m_random);
        }
        const Fault fault = m_round.back();
        m_round.pop_back();
        return fault;
    }

    bool bridgeAttached() const
    {
        const std::vector<int> ids = meterbench::bridges();
        return std::find(ids.begin(), ids.end(), m_bridge) != ids.end();
    }

    void tick()
    {
        handleDialogs();
        countReplies();
        const qint64 now = m_clock.elapsed();
        switch (m_phase) {
        case Phase::Quiet:
            if (now >= m_durationMs) {
                m_tick.stop();
                QCoreApplication::quit();
            } else if (now >= m_phaseUntil) {
                inject();
            }
            break;
        case Phase::InFault:
            if (m_fault == Fault::UnplugDuringRead) {
                // The bench takes the flag a little before it detaches the bridge: the fault
                // is spent only once the bridge is gone.
                if (!bridgeAttached()) {
                    m_phase = Phase::Unplugged;
                    m_phaseUntil = now + m_random.bounded(300, 3000);
                } else if (now >= m_phaseUntil) {
                    noteNoRecovery("bridge never unplugged");
                    meterbench::setFaults(m_bridge, meterbench::Faults());
                    endFault();
                }
            } else if (m_liftAt && now >= m_liftAt) {
                meterbench::setFaults(m_bridge, meterbench::Faults());
                endFault();
            } else if (!m_liftAt && faultSpent()) {
                endFault();
            } else if (now >= m_phaseUntil) {
                noteNoRecovery("fault never spent");
                meterbench::setFaults(m_bridge, meterbench::Faults());
                endFault();
            }
            break;
        case Phase::Unplugged:
            // The window must have seen the removal before the cable comes back.
            if (now >= m_phaseUntil && m_connect->isEnabled()) {
                replug();
            } else if (now >= m_phaseUntil + 10000) {
                noteNoRecovery("removal not noticed");
                m_disconnect->trigger();
            }
            break;
        case Phase::Connecting:
            if (m_disconnect->isEnabled()) {
                endFault(); // connected again: the gap counts from here
            } else if (now >= m_phaseUntil) {
                noteNoRecovery("could not connect again");
                m_phaseUntil = now + giveUpMs;
            } else if (m_connect->isEnabled() && now >= m_nextConnectAt) {
                m_nextConnectAt = now + 1000;
                connectMeter();
            }
            break;
        case Phase::Recovering:
            if (now - m_faultEndedAt > giveUpMs) {
                noteNoRecovery("no readings");
                enterQuiet();
            }
            break;
        }
    }

    void noteNoRecovery(const char *what)
    {
        ++m_late;
        std::printf("  at %.1f s: %s: %s\n", m_clock.elapsed() / 1000.0, faultName(m_fault), what);
    }

    Widget *m_window;
    qint64 m_durationMs;
    QRandomGenerator m_random;
    QAction *m_connect = nullptr;
    QAction *m_disconnect = nullptr;
    QAction *m_start = nullptr;
    QAction *m_delete = nullptr;
    QAbstractItemModel *m_rows = nullptr;
    QTimer m_tick;
    QElapsedTimer m_clock;
    int m_bridge = -1;
    Phase m_phase = Phase::Quiet;
    Fault m_fault = Fault::StrayBytes;
    qint64 m_phaseUntil = 5000; // a quiet start
    qint64 m_liftAt = 0;
    qint64 m_faultEndedAt = 0;
    qint64 m_nextConnectAt = 0;
    qint64 m_readings = 0;
    qint64 m_longestGapMs = 0;
    QString m_longestGapKind;
    qint64 m_replies = 0; // measurement replies the meters formed, dropped and corrupted ones too
    uint64_t m_bridgeReplies = 0;
    qint64 m_repliesAtFault = 0;
    qint64 m_readingsAtFault = 0;
    std::vector<Fault> m_round;
    int m_injected = 0;
    KindFigures m_perKind[int(Fault::Count)];
    int m_late = 0;
    int m_unexpectedDialogs = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    // The bench, offscreen, with settings and data of its own; set before anything reads them.
    qputenv("METERDESK_HID", "virtual");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    const QString options = home.filePath(QStringLiteral("options.xml"));
    qputenv("METERDESK_OPTIONS", options.toLocal8Bit());
    {
        // Every verified reply becomes a reading, so gaps are measured finely.
        QFile file(options);
        if (file.open(QIODevice::WriteOnly))
            file.write("<options><SampleRate>0</SampleRate><Infinite>1</Infinite></options>\n");
    }

    // Frame dumps and the bridges' notices would fill the log.
    qputenv("QT_LOGGING_RULES", "*.debug=false");

    QApplication application(argc, argv);
    qint64 seconds = 600;
    quint32 seed = quint32(QDateTime::currentMSecsSinceEpoch());
    const QStringList args = application.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--seed") && i + 1 < args.size())
            seed = args[++i].toUInt();
        else {
            std::fprintf(stderr, "usage: meterdesk-soak [--seconds N] [--seed S]\n");
            return 2;
        }
    }
    std::printf("meterdesk-soak: %lld s, seed %u\n", seconds, seed);
    std::fflush(stdout);

    const Sample begin = sample();
    auto window = std::make_unique<Widget>();
    window->show();
    Soak soak(window.get(), seconds * 1000, seed);
    if (!soak.ready()) {
        std::fprintf(stderr, "meterdesk-soak: the window lacks its actions or table\n");
        return 2;
    }
    soak.run();
    // Warm-up: the first connection and a few hundred readings.
    Sample settled = begin;
    QTimer::singleShot(30000, &soak, [&settled] { settled = sample(); });
    application.exec();
    if (settled.threads == begin.threads && settled.rssKb == begin.rssKb)
        settled = sample();
    return soak.finish(begin, settled);
}
