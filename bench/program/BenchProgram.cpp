// SPDX-License-Identifier: MIT
// Whole-program benchmarks for long recordings. Each sub-command prints its figures beside a
// reference measured in the same run and beside its target:
//   recording  GUI-thread cost of one reading at 1 K and at 1 M (or N) recorded, side by side
//   memory     resident memory per recorded reading at 1 M and 10 M readings
//   clear      Delete and a function change at 1 M and 10 M rows, to the event loop
//   long       scrolling, export and print preview of 10 M rows: the longest freeze
//   export     CSV export time per row at 10 K and 1 M rows, throughput against one write
//   startup    process start to first painted window, meterdesk against an empty window (and
//              another meterdesk with --compare)
//   live       readings per second from the virtual meter through the whole program

#include "CsvExport.h"
#include "DMMChart.h"
#include "DataModel.h"
#include "DmmData.h"
#include "FrameReader.h"
#include "MeasurementDecoder.h"
#include "ModalDriver.h"
#include "ModeTables.h"
#include "RecordFormat.h"
#include "RecordStore.h"
#include "RecordView.h"
#include "Recording.h"
#include "TableColumn.h"
#include "Widget.h"

#include <meterplatform/bench.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

// ---- clocks and memory ------------------------------------------------------------------

double clockNs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

double threadCpuNs()
{
    return clockNs(CLOCK_THREAD_CPUTIME_ID);
}

double wallNs()
{
    return clockNs(CLOCK_MONOTONIC);
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

qint64 heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT met";
}

// ---- a private home for the program ------------------------------------------------------

// Settings and data of the benchmark's own, the virtual bench and the offscreen platform; set
// before anything reads them. The options file holds the given elements.
void useOwnHome(const QTemporaryDir &home, const QByteArray &options)
{
    qputenv("METERDESK_HID", "virtual");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    const QString optionsFile = home.filePath(QStringLiteral("options.xml"));
    qputenv("METERDESK_OPTIONS", optionsFile.toLocal8Bit());
    QFile file(optionsFile);
    if (file.open(QIODevice::WriteOnly))
        file.write("<options>" + options + "</options>\n");
    // Frame dumps and notices would be measured too.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
}

// ---- readings ----------------------------------------------------------------------------

// A DCV reply in the 60 V range showing the reading with three decimals.
QByteArray dcvFrame(double reading)
{
    return buildReplyFrame(2, '1', QByteArray::number(reading, 'f', 3).rightJustified(6, ' '));
}

// An ACV reply in the 60 V range: another function, so the table starts again.
QByteArray acvFrame()
{
    return buildReplyFrame(0, '1', QByteArrayLiteral("23.456"));
}

// One slow swing between 10 and 30 V, as a recording of a drifting supply would show.
std::vector<QByteArray> swingFrames()
{
    std::vector<QByteArray> frames;
    constexpr int period = 6000;
    for (int i = 0; i < period; ++i)
        frames.push_back(dcvFrame(20.0 + 10.0 * std::sin(2 * M_PI * i / period)));
    return frames;
}

// The main window fed through its display slot with measurements from the decoder, as the
// meter connection would feed it; counts the chart's paints. With alarms, the statistics dock
// is shown and DCV has limits that the swing crosses. The dock floats: docked, it would take
// the chart's room, and a smaller chart costs less to paint.
class Recorder : public QObject
{
public:
    explicit Recorder(bool alarms = false) : m_frames(swingFrames()), m_alarms(alarms)
    {
        for (const QByteArray &frame : m_frames)
            m_decoded.emplace_back(decodeMeasurement(frame, m_tables));
        m_window.show();
        if (alarms) {
            if (auto *statistics = m_window.findChild<QAction *>("actionStatistics"))
                statistics->trigger();
            if (auto *recording = m_window.findChild<Recording *>())
                recording->setLimits({{QStringLiteral("DCV"), FunctionLimits{12.0, 28.0}}});
        }
        m_statistics = m_window.findChild<QDockWidget *>(QStringLiteral("dwStatistics"));
        if (alarms && m_statistics)
            m_statistics->setFloating(true);
        m_chart = m_window.findChild<DMMChart *>(QStringLiteral("chart"));
        m_table = m_window.findChild<RecordView *>(QStringLiteral("tv"));
        m_model = m_table ? qobject_cast<DataModel *>(m_table->model()) : nullptr;
        if (m_chart)
            m_chart->installEventFilter(this);
        // Recording, as after Connect: the readings fed below become rows.
        QMetaObject::invokeMethod(&m_window, "on_actionStart_triggered", Qt::DirectConnection);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    bool ready() const
    {
        const auto *recording = m_window.findChild<Recording *>();
        const bool alarmsSet = !m_alarms || (m_statistics && m_statistics->isVisible() &&
                                             recording && recording->limits().contains("DCV"));
        return m_chart && m_model && alarmsSet &&
               std::all_of(m_decoded.begin(), m_decoded.end(),
                           [](const auto &data) { return bool(data); });
    }
    int rows() const { return m_model->rowCount(); }
    int paints() const { return m_paints; }
    QSize chartSize() const { return m_chart->size(); }
    Widget &window() { return m_window; }

    // One reading through the display slot; false when the slot could not be called.
    bool record() { return feed(m_frames[std::size_t(m_next++) % m_frames.size()]); }
    // The reading of another function: the table is saved and starts again.
    bool recordOtherFunction() { return feed(acvFrame()); }

    // Lets the window lay out and paint what the last readings changed.
    static void settle() { QCoreApplication::processEvents(); }

    // Records until `rows` rows, letting the window paint every `paintEvery` readings.
    bool fillTo(int rows, int paintEvery)
    {
        while (this->rows() < rows) {
            if (!record())
                return false;
            if (this->rows() % paintEvery == 0)
                settle();
        }
        settle();
        return true;
    }

    // Adds rows up to `rows` straight to the table's model and points to the chart, one a
    // second, as the display slot leaves them, without going through the slot: what the LCD,
    // the record flow, the journal and the status bar do per reading keeps nothing, and going
    // through them would take hours at 10 M. The window must have recorded one reading
    // through the slot first, so that the next one continues its table. The times are UTC:
    // local ones would cost a look at the system's zone file each, which the slot's readings
    // pay once, but which would make most of the filling time here.
    void fillDirectlyTo(int rows)
    {
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(rows) * 1000;
        // In batches, each one insertion into the table, as an import adds its rows.
        constexpr int batchRows = 4096;
        RecordStore batch;
        for (int i = this->rows(); i < rows; ++i) {
            DmmData &data = *m_decoded[std::size_t(i) % m_decoded.size()];
            data.setTime(QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 1000, Qt::UTC));
            batch.append(data);
            m_chart->addPoint(data.time(), data.value(), 0);
            if (batch.size() == batchRows || i + 1 == rows) {
                m_model->appendRecords(std::move(batch));
                batch = RecordStore();
                settle();
            }
        }
        settle();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_chart && event->type() == QEvent::Paint)
            ++m_paints;
        return false;
    }

private:
    bool feed(const QByteArray &frame)
    {
        DmmData *data = decodeMeasurement(frame, m_tables);
        return QMetaObject::invokeMethod(&m_window, "slotDmmDisplay", Qt::DirectConnection,
                                         Q_ARG(const DmmData *, data));
    }

    ModeTables m_tables;
    std::vector<QByteArray> m_frames;
    std::vector<std::unique_ptr<DmmData>> m_decoded;
    bool m_alarms;
    Widget m_window;
    QDockWidget *m_statistics = nullptr;
    DMMChart *m_chart = nullptr;
    RecordView *m_table = nullptr;
    DataModel *m_model = nullptr;
    int m_next = 0;
    int m_paints = 0;
};

int parseInt(const QStringList &args, const QString &name, int fallback)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

// ---- 1: per-reading cost against recording length -----------------------------------------

// GUI-thread CPU and wall time of one reading through the display slot and the paint after it.
struct ReadingCost
{
    std::vector<double> cpu;
    std::vector<double> slot;
    std::vector<double> wall;

    void sample(Recorder &recorder)
    {
        const double c0 = threadCpuNs();
        const double w0 = wallNs();
        recorder.record();
        const double c1 = threadCpuNs();
        Recorder::settle();
        const double c2 = threadCpuNs();
        cpu.push_back((c2 - c0) / 1000.0);
        slot.push_back((c1 - c0) / 1000.0);
        wall.push_back((wallNs() - w0) / 1000.0);
    }
};

int benchRecording(const QStringList &args)
{
    const int large = parseInt(args, QStringLiteral("--readings"), 1000000);
    const int samples = parseInt(args, QStringLiteral("--samples"), 300);
    const bool alarms = args.contains(QStringLiteral("--alarms"));
    constexpr int small = 1000;
    // A window for each length, and with --alarms the same two with the statistics dock and
    // limits, sampled in turn: the machine's speed drifts within seconds, so each ratio is
    // taken within one round of samples.
    std::vector<std::unique_ptr<Recorder>> runs;
    for (const bool withAlarms : {false, true}) {
        if (withAlarms && !alarms)
            break;
        for (int length = 0; length < 2; ++length)
            runs.push_back(std::make_unique<Recorder>(withAlarms));
    }
    // runs[2 * alarmed + long]
    const auto run = [&runs](bool alarmed, bool isLong) -> Recorder & {
        return *runs[std::size_t(2 * int(alarmed) + int(isLong))];
    };
    if (!std::all_of(runs.begin(), runs.end(), [](const auto &each) { return each->ready(); })) {
        std::fprintf(stderr, "the main window lacks its chart, table, statistics or limits\n");
        return 2;
    }
    std::printf("per-reading GUI-thread cost: display slot with decoded DCV readings, LCD, "
                "table, journal and chart painted offscreen at the window's size; %zu windows "
                "recording %d and %d readings%s, sampled in turn (%d rounds)\n",
                runs.size(), small, large,
                alarms ? ", each without and with the statistics dock shown and DCV limits "
                         "crossed by the readings"
                       : "",
                samples);
    QElapsedTimer filling;
    filling.start();
    for (const bool alarmed : {false, true}) {
        if (alarmed && !alarms)
            break;
        Recorder &shortRun = run(alarmed, false);
        Recorder &longRun = run(alarmed, true);
        if (!shortRun.fillTo(small, 100) || !longRun.fillTo(1, 1)) {
            std::fprintf(stderr, "the display slot could not be called\n");
            return 2;
        }
        // The long recording's rows up to the last thousand go straight to its table and
        // chart; the last thousand come through the display slot, as the short one's all do.
        longRun.fillDirectlyTo(std::max(1, large - small));
        if (!longRun.fillTo(large, 100))
            return 2;
    }
    std::printf("  filled in %.1f s (%d rows straight into each long window's table and chart, "
                "the rest through the display slot)\n",
                filling.elapsed() / 1000.0, std::max(0, large - 2 * small));

    std::vector<ReadingCost> costs(runs.size());
    std::vector<int> paintsBefore;
    for (const auto &each : runs)
        paintsBefore.push_back(each->paints());
    std::vector<double> lengthRatios[2];
    std::vector<double> alarmRatios[2];
    const std::size_t count = runs.size();
    for (int i = 0; i < samples; ++i) {
        // Which window goes first rotates too.
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t which = (std::size_t(i) + k) % count;
            costs[which].sample(*runs[which]);
        }
        const auto cpu = [&costs](bool alarmed, bool isLong) {
            return costs[std::size_t(2 * int(alarmed) + int(isLong))].cpu.back();
        };
        for (const bool alarmed : {false, true}) {
            if (alarmed && !alarms)
                break;
            lengthRatios[alarmed].push_back(cpu(alarmed, true) / cpu(alarmed, false));
        }
        if (alarms) {
            for (const bool isLong : {false, true})
                alarmRatios[isLong].push_back(cpu(true, isLong) / cpu(false, isLong));
        }
    }
    std::printf("  %10s %7s %10s %12s %10s %10s %8s\n", "recorded", "alarms", "chart px",
                "GUI CPU us", "in slot", "wall us", "painted");
    for (std::size_t which = 0; which < count; ++which) {
        const QSize chart = runs[which]->chartSize();
        std::printf("  %10d %7s %10s %12.1f %10.1f %10.1f %7d%%\n", runs[which]->rows(),
                    which >= 2 ? "yes" : "no",
                    qPrintable(QStringLiteral("%1x%2").arg(chart.width()).arg(chart.height())),
                    median(costs[which].cpu), median(costs[which].slot), median(costs[which].wall),
                    100 * (runs[which]->paints() - paintsBefore[which]) / samples);
    }
    for (const bool alarmed : {false, true}) {
        if (alarmed && !alarms)
            break;
        const double ratio = median(lengthRatios[alarmed]);
        std::printf("  ratio %d / %d%s (median of the %d rounds' ratios): %.2f (target <= 1.5: "
                    "%s)\n",
                    large, small, alarmed ? " with alarms" : "", samples, ratio,
                    verdict(ratio <= 1.5));
    }
    if (alarms) {
        // No target beyond the noise: the same window without them is the reference.
        for (const bool isLong : {false, true}) {
            std::printf("  ratio with / without alarms at %d (median of the %d rounds' ratios): "
                        "%.2f\n",
                        isLong ? large : small, samples, median(alarmRatios[isLong]));
        }
    }
    std::printf("  took %.1f s in all\n", filling.elapsed() / 1000.0);
    return 0;
}

// ---- 2: memory per recorded reading -------------------------------------------------------

int benchMemory(const QStringList &args)
{
    const int most = parseInt(args, QStringLiteral("--readings"), 10000000);
    Recorder recorder;
    if (!recorder.ready() || !recorder.fillTo(1000, 100)) {
        std::fprintf(stderr, "the main window cannot record\n");
        return 2;
    }
    std::printf("memory per recorded reading (table and chart, filled straight with decoded DCV "
                "readings, then one more through the display slot)\n");
    std::printf("  %10s %14s %14s %14s\n", "readings", "resident MiB", "bytes/reading",
                "heap bytes/r.");
    const qint64 rss0 = residentBytes();
    const qint64 heap0 = heapBytes();
    double perReading = 0.0;
    for (int readings = 1000000; readings <= most; readings *= 10) {
        recorder.fillDirectlyTo(1000 + readings - 1);
        if (!recorder.fillTo(1000 + readings, 1))
            return 2;
        const qint64 rss = residentBytes() - rss0;
        perReading = double(rss) / readings;
        std::printf("  %10d %14.1f %14.1f %14.1f\n", readings, rss / 1048576.0, perReading,
                    double(heapBytes() - heap0) / readings);
        std::fflush(stdout);
    }
    std::printf("  reference: a bare time stamp and value, 16 bytes per reading (%.1f times)\n",
                perReading / 16.0);
    std::printf("  target at %d: <= 64 bytes per reading: %s\n", most, verdict(perReading <= 64.0));
    return 0;
}

// ---- 3: clearing -----------------------------------------------------------------------

// Presses a message box's button, or its first one.
void press(QWidget *modal, QMessageBox::StandardButton button)
{
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        QAbstractButton *pressed = box->button(button);
        (pressed ? pressed : box->buttons().value(0))->click();
    }
}

int benchClear(const QStringList &args)
{
    const int most = parseInt(args, QStringLiteral("--readings"), 10000000);
    std::printf("time from the answer to Delete, or from a reading of another function, to the "
                "event loop (the rows filled straight into the table and chart)\n");
    std::printf("  %10s %12s %16s %14s\n", "rows", "Delete ms", "function ms", "RSS after MiB");
    double worst = 0.0;
    for (int rows = 1000000; rows <= most; rows *= 10) {
        double deleteMs = 0.0;
        double functionMs = 0.0;
        qint64 rssAfter = 0;
        {
            Recorder recorder;
            if (!recorder.ready() || !recorder.fillTo(1, 1))
                return 2;
            recorder.fillDirectlyTo(rows);
            double answeredAt = 0.0;
            ModalDriver yes([&answeredAt](QWidget *modal) {
                answeredAt = wallNs();
                press(modal, QMessageBox::Yes);
            });
            QMetaObject::invokeMethod(&recorder.window(), "on_actionDelete_triggered",
                                      Qt::DirectConnection);
            Recorder::settle();
            deleteMs = (wallNs() - answeredAt) / 1e6;
            if (recorder.rows() != 0) {
                std::fprintf(stderr, "Delete left %d rows\n", recorder.rows());
                return 2;
            }

            recorder.fillTo(1, 1);
            recorder.fillDirectlyTo(rows);
            const double w0 = wallNs();
            recorder.recordOtherFunction();
            Recorder::settle();
            functionMs = (wallNs() - w0) / 1e6;
            if (recorder.rows() != 1) {
                std::fprintf(stderr, "the function change left %d rows\n", recorder.rows());
                return 2;
            }
            rssAfter = residentBytes();
        }
        worst = std::max({worst, deleteMs, functionMs});
        std::printf("  %10d %12.1f %16.1f %14.1f\n", rows, deleteMs, functionMs,
                    rssAfter / 1048576.0);
        std::fflush(stdout);
    }
    std::printf("  target: back to the event loop within 50 ms: %s\n", verdict(worst <= 50.0));
    return 0;
}

// ---- 4: a week-long recording in use ----------------------------------------------------

// The longest time the event loop went without running a timer since the last reset: how
// long the window was frozen.
class FreezeWatch : public QObject
{
public:
    FreezeWatch()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = wallNs();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start(5);
        reset();
    }
    void reset()
    {
        m_last = wallNs();
        m_longest = 0.0;
    }
    // In milliseconds, counting the time since the last tick.
    double longestMs() const { return std::max(m_longest, wallNs() - m_last) / 1e6; }

private:
    QTimer m_timer;
    double m_last = 0.0;
    double m_longest = 0.0;
};

int benchLong(const QStringList &args)
{
    const int rows = parseInt(args, QStringLiteral("--readings"), 10000000);
    QTemporaryDir dir;
    Recorder recorder;
    auto *table = recorder.window().findChild<RecordView *>(QStringLiteral("tv"));
    auto *exportAction = recorder.window().findChild<QAction *>(QStringLiteral("actionExport"));
    auto *printAction = recorder.window().findChild<QAction *>(QStringLiteral("actionPrint"));
    if (!recorder.ready() || !table || !exportAction || !printAction || !recorder.fillTo(1, 1)) {
        std::fprintf(stderr, "the main window lacks its table or actions\n");
        return 2;
    }
    recorder.fillDirectlyTo(rows);
    std::printf("a recording of %d readings (filled straight into the table and chart) in use: "
                "the longest time the window's event loop stood still (target: under 1 s)\n",
                recorder.rows());
    FreezeWatch watch;
    double worst = 0.0;
    const auto report = [&worst](const char *what, double longestMs, const QString &detail) {
        worst = std::max(worst, longestMs);
        std::printf("  %-34s %9.1f ms  %s\n", what, longestMs, qPrintable(detail));
        std::fflush(stdout);
    };

    // Scrolling: to the top, page by page, by the scroll bar to the middle, to the end.
    table->setFocus();
    QElapsedTimer took;
    took.start();
    watch.reset();
    const auto key = [table](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QCoreApplication::sendEvent(table, &press);
        Recorder::settle();
    };
    key(Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 50; ++i)
        key(Qt::Key_PageDown);
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum() / 2);
    Recorder::settle();
    for (int i = 0; i < 50; ++i)
        key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_End, Qt::ControlModifier);
    report("scrolling (keys and scroll bar)", watch.longestMs(),
           QStringLiteral("%1 ms for 103 steps").arg(took.elapsed()));

    // Export through the action, its file dialog and its progress dialog.
    const QString exported = dir.filePath(QStringLiteral("week.csv"));
    bool exportAsked = false;
    {
        ModalDriver answer([&](QWidget *modal) {
            if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    name->setText(exported);
                static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
            } else if (qobject_cast<QMessageBox *>(modal)) {
                exportAsked = true; // "... Do you want to open this file?"
                press(modal, QMessageBox::No);
            }
        });
        took.restart();
        watch.reset();
        exportAction->trigger();
        report("export to CSV", watch.longestMs(),
               QStringLiteral("%1 s, %2 MiB%3")
                   .arg(took.elapsed() / 1000.0, 0, 'f', 1)
                   .arg(QFileInfo(exported).size() / 1048576.0, 0, 'f', 1)
                   .arg(exportAsked ? QString() : QStringLiteral(", NOT written")));
    }

    // The print preview, closed once it is up.
    double shownAfterMs = -1.0;
    {
        ModalDriver answer([&](QWidget *modal) {
            if (qobject_cast<QPrintPreviewDialog *>(modal)) {
                shownAfterMs = took.nsecsElapsed() / 1e6;
                QTimer::singleShot(200, modal, &QWidget::close);
            }
        });
        took.restart();
        watch.reset();
        printAction->trigger();
        report("print preview", watch.longestMs(),
               shownAfterMs < 0 ? QStringLiteral("NOT shown")
                                : QStringLiteral("shown after %1 ms").arg(shownAfterMs, 0, 'f', 1));
    }
    std::printf("  target: no freeze of a second or more: %s\n",
                verdict(worst < 1000.0 && exportAsked && shownAfterMs >= 0));
    return 0;
}

// ---- 5: CSV export ----------------------------------------------------------------------

// Best of `runs` timings of `work`, in nanoseconds.
double bestOf(int runs, const std::function<bool()> &work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double t0 = wallNs();
        if (!work())
            return -1;
        best = std::min(best, wallNs() - t0);
    }
    return best;
}

int benchExport(const QStringList &args)
{
    const int rows = parseInt(args, QStringLiteral("--rows"), 1000000);
    const int runs = parseInt(args, QStringLiteral("--runs"), 7);
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("export.csv"));
    const QString reference = dir.filePath(QStringLiteral("reference.csv"));

    const QList<TableColumn> columns = recordColumns();
    DataModel model(columns);
    const ModeTables tables;
    const std::vector<QByteArray> frames = swingFrames();
    // One reading a second, as the default sample rate records them.
    const QDateTime start = QDateTime::currentDateTime();
    auto fillTo = [&](int count) {
        for (int i = model.rowCount(); i < count; ++i) {
            std::unique_ptr<DmmData> data(
                decodeMeasurement(frames[std::size_t(i) % frames.size()], tables));
            data->setTime(start.addSecs(i));
            model.appendRecord(*data);
        }
    };
    auto exportOnce = [&] { return exportCsv(&model, exported); };

    std::printf("CSV export of the record table (%s, best of %d runs)\n",
                qPrintable(QDir::toNativeSeparators(dir.path())), runs);
    const int small = std::min(10000, rows);
    fillTo(small);
    const double smallNs = bestOf(runs, exportOnce);
    fillTo(rows);
    // The one write writes the bytes of the export's own file.
    QByteArray bytes;
    if (smallNs >= 0 && exportOnce()) {
        QFile file(exported);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    if (bytes.isEmpty()) {
        std::fprintf(stderr, "the export failed\n");
        return 2;
    }
    auto writeOnce = [&] {
        QFile out(reference);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const bool ok = out.write(bytes) == bytes.size() && out.flush();
        out.close();
        return ok;
    };
    // Export and write alternate, and the ratio is taken within each pair: the machine's
    // speed drifts between pairs.
    double largeNs = 1e300;
    double writeNs = 1e300;
    std::vector<double> pairRatios;
    for (int i = 0; i < runs; ++i) {
        const double exportNs = bestOf(1, exportOnce);
        const double oneWriteNs = bestOf(1, writeOnce);
        if (exportNs < 0 || oneWriteNs < 0) {
            std::fprintf(stderr, "the export or the one write failed\n");
            return 2;
        }
        largeNs = std::min(largeNs, exportNs);
        writeNs = std::min(writeNs, oneWriteNs);
        pairRatios.push_back(oneWriteNs / exportNs);
    }

    const double perRowSmall = smallNs / small;
    const double perRowLarge = largeNs / rows;
    const double flat = perRowLarge / perRowSmall;
    const double exportRate = bytes.size() / (largeNs / 1e9) / 1048576.0;
    const double writeRate = bytes.size() / (writeNs / 1e9) / 1048576.0;
    const double ratio = median(pairRatios);
    std::printf("  %8d rows: %8.1f ms, %7.1f ns per row\n", small, smallNs / 1e6, perRowSmall);
    std::printf("  %8d rows: %8.1f ms, %7.1f ns per row, %.1f MiB\n", rows, largeNs / 1e6,
                perRowLarge, bytes.size() / 1048576.0);
    std::printf("  per row %d / %d: %.2f (target <= 1.5: %s)\n", rows, small, flat,
                verdict(flat <= 1.5));
    std::printf("  export %.1f MiB/s, the same bytes in one buffered write %.1f MiB/s\n",
                exportRate, writeRate);
    std::printf("  ratio export / one write (median of the %d pairs' ratios): %.3f = 1/%.1f "
                "(target >= 1/4: %s)\n",
                runs, ratio, 1.0 / ratio, verdict(ratio >= 0.25));
    return 0;
}

// ---- 6: start-up -------------------------------------------------------------------------

// Milliseconds from spawning the program to its first painted window, as the start-up probe
// reports it; negative when it did not report within the time-out.
double startOnce(const QString &program, const QStringList &extraEnv, int timeoutMs)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    QList<QByteArray> env;
    for (char **e = environ; *e; ++e)
        env.append(QByteArray(*e));
    for (const QString &e : extraEnv)
        env.append(e.toLocal8Bit());
    env.append("METERDESK_PROBE_FD=" + QByteArray::number(fds[1]));
    std::vector<char *> envp;
    for (QByteArray &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    QByteArray path = program.toLocal8Bit();
    char *argv[] = {path.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The offscreen platform's notices would bury the figures.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const double t0 = wallNs();
    const int spawned = posix_spawn(&pid, path.constData(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return -1;
    }
    pollfd p{fds[0], POLLIN, 0};
    char line[64] = {};
    double result = -1;
    if (poll(&p, 1, timeoutMs) == 1) {
        const ssize_t n = read(fds[0], line, sizeof line - 1);
        if (n > 0)
            result = (std::atof(line) * 1e9 - t0) / 1e6;
    }
    close(fds[0]);
    if (result < 0)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return result;
}

int benchStartup(const QStringList &args)
{
    const int runs = parseInt(args, QStringLiteral("--runs"), 31);
    const QString bin = QCoreApplication::applicationDirPath();
    const QString meterdesk = bin + QStringLiteral("/meterdesk");
    const QString empty = bin + QStringLiteral("/bench_empty_window");
    const QString plugins = QDir(bin + QStringLiteral("/../plugins")).canonicalPath();
    const int compareAt = args.indexOf(QStringLiteral("--compare"));
    const QString other = compareAt >= 0 ? args.value(compareAt + 1) : QString();
    if (!QFile::exists(meterdesk) || !QFile::exists(empty) ||
        !QFile::exists(plugins + QStringLiteral("/generic/libstartupprobe.so"))) {
        std::fprintf(stderr, "needs meterdesk, bench_empty_window and the startupprobe plug-in "
                             "built next to bench_program\n");
        return 2;
    }
    if (compareAt >= 0 && !QFile::exists(other)) {
        std::fprintf(stderr, "--compare needs the path of another meterdesk\n");
        return 2;
    }
    const QStringList env = {QStringLiteral("QT_PLUGIN_PATH=") + plugins,
                             QStringLiteral("QT_QPA_GENERIC_PLUGINS=startupprobe")};
    struct Program
    {
        QString path;
        const char *label;
        std::vector<double> times;
        std::vector<double> ratios; // to the empty window of the same round
    };
    std::vector<Program> programs = {{meterdesk, "meterdesk", {}, {}}};
    if (!other.isEmpty())
        programs.push_back({other, "--compare", {}, {}});
    std::vector<double> reference;
    std::vector<double> betweenPrograms; // meterdesk over --compare, within each round
    // Alternating, so that all see the same state of the machine and of the file cache; the
    // ratios are taken within each round, as the machine's speed drifts between rounds.
    for (const Program &program : programs)
        startOnce(program.path, env, 20000);
    startOnce(empty, env, 20000);
    for (int i = 0; i < runs; ++i) {
        std::vector<double> round;
        for (const Program &program : programs)
            round.push_back(startOnce(program.path, env, 20000));
        const double b = startOnce(empty, env, 20000);
        if (b < 0 || std::any_of(round.begin(), round.end(), [](double t) { return t < 0; })) {
            std::fprintf(stderr, "a program did not report its first paint\n");
            return 2;
        }
        reference.push_back(b);
        for (size_t k = 0; k < programs.size(); ++k) {
            programs[k].times.push_back(round[k]);
            programs[k].ratios.push_back(round[k] / b);
        }
        if (round.size() > 1)
            betweenPrograms.push_back(round[0] / round[1]);
    }
    const auto printTimes = [](const char *label, std::vector<double> times) {
        std::printf("  %-31s %7.1f ms (min %.1f, max %.1f)\n", label, median(times),
                    *std::min_element(times.begin(), times.end()),
                    *std::max_element(times.begin(), times.end()));
    };
    std::printf("start-up, process start to first painted window (%s, median of %d runs)\n",
                qgetenv("QT_QPA_PLATFORM").constData(), runs);
    for (const Program &program : programs)
        printTimes((program.label + QByteArray(":")).constData(), program.times);
    printTimes("reference, one empty window:", reference);
    for (const Program &program : programs) {
        const double ratio = median(program.ratios);
        std::printf("  %s / empty window (median of the %d rounds' ratios): %.2f (target <= "
                    "1.5: %s)\n",
                    program.label, runs, ratio, verdict(ratio <= 1.5));
    }
    if (!betweenPrograms.empty())
        std::printf("  meterdesk / --compare %s (median of the rounds' ratios): %.3f\n",
                    qPrintable(other), median(betweenPrograms));
    return 0;
}

// ---- 7: live pipeline --------------------------------------------------------------------

void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int benchLive(const QStringList &args)
{
    const int seconds = parseInt(args, QStringLiteral("--seconds"), 10);
    constexpr double pacingPauseMs = 100.0;

    Widget window;
    window.show();
    QAction *connectAction = window.findChild<QAction *>(QStringLiteral("actionConnect"));
    QAction *disconnectAction = window.findChild<QAction *>(QStringLiteral("actionDisconnect"));
    auto *table = window.findChild<RecordView *>(QStringLiteral("tv"));
    const std::vector<int> bridges = meterbench::bridges();
    if (!connectAction || !disconnectAction || !table || bridges.empty()) {
        std::fprintf(stderr, "needs the window's actions and table and a virtual bridge\n");
        return 2;
    }
    meterbench::setReplyDelay(bridges.front(), 0);
    connectAction->trigger();
    // Warm-up: the connection opens and the first readings arrive.
    runEventsFor(1500);
    const int rows0 = table->model()->rowCount();
    if (rows0 == 0) {
        std::fprintf(stderr, "no readings arrive\n");
        return 2;
    }
    const quint64 replies0 = meterbench::meterState(bridges.front()).replies;
    const double cpu0 = threadCpuNs();
    const double wall0 = wallNs();
    runEventsFor(seconds * 1000);
    const double wall = wallNs() - wall0;
    const double cpu = threadCpuNs() - cpu0;
    const int rows = table->model()->rowCount() - rows0;
    const quint64 replies = meterbench::meterState(bridges.front()).replies - replies0;
    disconnectAction->trigger();
    runEventsFor(200);

    const double rate = rows / (wall / 1e9);
    const double ceiling = 1000.0 / pacingPauseMs;
    const double share = 100.0 * cpu / wall;
    std::printf("live pipeline: virtual Zarnik bridge answering at once, sample rate 0, "
                "%d s through meter connection, record flow, table and chart\n",
                seconds);
    std::printf("  readings recorded: %d (%.2f per second); the meter sent %llu replies\n", rows,
                rate, static_cast<unsigned long long>(replies));
    std::printf("  ceiling of the pacing thread's %.0f ms pause: %.2f per second; reached "
                "%.1f%% (target >= 90%%: %s)\n",
                pacingPauseMs, ceiling, 100.0 * rate / ceiling, verdict(rate >= 0.9 * ceiling));
    std::printf("  GUI thread: %.2f%% of a core, %.0f us per reading (target < 5%%: %s)\n", share,
                rows ? cpu / rows / 1000.0 : 0.0, verdict(share < 5.0));
    return 0;
}

void usage()
{
    std::fprintf(stderr, "usage: bench_program recording [--readings N] [--samples S] [--alarms]\n"
                         "       bench_program memory [--readings N]\n"
                         "       bench_program clear [--readings N]\n"
                         "       bench_program long [--readings N]\n"
                         "       bench_program export [--rows N] [--runs R]\n"
                         "       bench_program startup [--runs R] [--compare OTHER_METERDESK]\n"
                         "       bench_program live [--seconds S]\n");
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        usage();
        return 2;
    }
    const QByteArray command = argv[1];
    QTemporaryDir home;
    // Every reading is recorded: no sample-rate gate, no limit, no repeat filter.
    useOwnHome(home, "<SampleRate>0</SampleRate><Infinite>1</Infinite><SkipRepeat>0</SkipRepeat>");
    // The recording benchmarks feed the slot themselves and need no bridge.
    if (command != "live")
        qputenv("METERDESK_BENCH", "none");

    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (command == "recording")
        return benchRecording(args);
    if (command == "memory")
        return benchMemory(args);
    if (command == "clear")
        return benchClear(args);
    if (command == "long")
        return benchLong(args);
    if (command == "export")
        return benchExport(args);
    if (command == "startup")
        return benchStartup(args);
    if (command == "live")
        return benchLive(args);
    usage();
    return 2;
}
