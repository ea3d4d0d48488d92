// SPDX-License-Identifier: MIT
// bench_record_store: what a long recording costs in the record store.
//   memory [--rows N]  resident bytes per row of a RecordStore filled with decoded readings,
//                      at 1 M and at N (default 10 M)
//   clear [--rows N] [--model-only]
//                      time to the event loop after clearing N rows (default 10 M): the
//                      record model without a view and under a QTableView, then (unless
//                      --model-only) a model reset against a removal of every row under a
//                      QTableView, the chart, the window's row numbers of the points and the
//                      journal

#include "DMMChart.h"
#include "DataModel.h"
#include "DmmData.h"
#include "FrameReader.h"
#include "MeasurementDecoder.h"
#include "ModeTables.h"
#include "RecordFormat.h"
#include "RecordJournal.h"
#include "RecordStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTableView>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

int parseRows(const QStringList &args, int fallback)
{
    const int at = args.indexOf(QStringLiteral("--rows"));
    return at >= 0 ? args.value(at + 1).toInt() : fallback;
}

// The most the process has held in memory: the store only grows, so that is what it holds.
qint64 peakResidentBytes()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// Decoded DCV readings of a slow swing between 10 and 30 V, one a second from now on.
class Readings
{
public:
    Readings()
    {
        constexpr int period = 6000;
        for (int i = 0; i < period; ++i) {
            const double volts = 20.0 + 10.0 * std::sin(2 * M_PI * i / period);
            m_decoded.emplace_back(decodeMeasurement(
                buildReplyFrame(2, '1', QByteArray::number(volts, 'f', 3).rightJustified(6, ' ')),
                m_tables));
        }
        m_start = QDateTime::currentMSecsSinceEpoch();
    }

    void fill(RecordStore &store, int rows)
    {
        for (int i = store.size(); i < rows; ++i) {
            DmmData &reading = *m_decoded[std::size_t(i) % m_decoded.size()];
            reading.setTime(QDateTime::fromMSecsSinceEpoch(m_start + qint64(i) * 1000, Qt::UTC));
            store.append(reading);
        }
    }

private:
    ModeTables m_tables;
    std::vector<std::unique_ptr<DmmData>> m_decoded;
    qint64 m_start = 0;
};

int memory(const QStringList &args)
{
    const int rows = parseRows(args, 10000000);
    std::printf("row: %zu bytes (sizeof)\n", sizeof(RecordStore::Row));
    Readings readings;
    RecordStore store;
    const qint64 before = peakResidentBytes();
    for (const int count : {1000000, rows}) {
        readings.fill(store, count);
        const double perRow = double(peakResidentBytes() - before) / count;
        std::printf("%9d rows: %6.1f bytes per row resident (target: at most 64, limit 16)\n",
                    count, perRow);
    }
    return 0;
}

// Rows without content, to see what a view makes of a reset and of a removal.
class CountModel : public QAbstractTableModel
{
public:
    explicit CountModel(int rows) : m_rows(rows) {}
    int rowCount(const QModelIndex & = QModelIndex()) const override { return m_rows; }
    int columnCount(const QModelIndex & = QModelIndex()) const override { return 6; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
    }
    void reset()
    {
        beginResetModel();
        m_rows = 0;
        endResetModel();
    }
    void removeAll()
    {
        beginRemoveRows(QModelIndex(), 0, m_rows - 1);
        m_rows = 0;
        endRemoveRows();
    }

private:
    int m_rows;
};

// Milliseconds from the call to the next return to the event loop.
template <typename Clear> double toEventLoop(Clear clear)
{
    QElapsedTimer timer;
    timer.start();
    clear();
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

int clear(const QStringList &args)
{
    const int rows = parseRows(args, 10000000);
    Readings readings;
    std::printf("clearing %d rows, ms to the event loop (target: at most 50)\n", rows);
    {
        DataModel model(recordColumns());
        RecordStore store;
        readings.fill(store, rows);
        model.appendRecords(std::move(store));
        std::printf("record model, no view:       %8.1f ms\n",
                    toEventLoop([&] { model.clearRecords(); }));
    }
    {
        DataModel model(recordColumns());
        QTableView view;
        view.setModel(&model);
        view.resize(600, 400);
        view.show();
        RecordStore store;
        readings.fill(store, rows);
        model.appendRecords(std::move(store));
        view.scrollToBottom();
        settle();
        std::printf("record model, QTableView:    %8.1f ms\n",
                    toEventLoop([&] { model.clearRecords(); }));
    }
    if (args.contains(QStringLiteral("--model-only")))
        return 0;
    for (const bool reset : {true, false}) {
        CountModel model(rows);
        QTableView view;
        view.setModel(&model);
        view.resize(600, 400);
        view.show();
        view.scrollToBottom();
        settle();
        std::printf("QTableView, %-17s %8.1f ms\n", reset ? "model reset:" : "rows removed:",
                    toEventLoop([&] { reset ? model.reset() : model.removeAll(); }));
    }
    {
        DMMChart chart;
        chart.resize(600, 400);
        chart.show();
        const QDateTime start = QDateTime::currentDateTime();
        for (int i = 0; i < rows; ++i)
            chart.addPoint(start.addSecs(i), 20.0 + std::sin(i * 0.001), 0);
        settle();
        std::printf("chart (DMMChart::clear):     %8.1f ms\n", toEventLoop([&] { chart.clear(); }));
    }
    {
        // As the window keeps them: a row number for each point, the vector freed on clearing.
        std::vector<int> chartRows;
        for (int i = 0; i < rows; ++i)
            chartRows.push_back(i);
        const double ms = toEventLoop([&] {
            chartRows.clear();
            chartRows.shrink_to_fit();
        });
        std::printf("window's chart rows:         %8.1f ms (%zu left)\n", ms, chartRows.capacity());
    }
    {
        QTemporaryDir dir;
        RecordJournal journal(dir.filePath(QStringLiteral("bench.journal")));
        RecordStore store;
        readings.fill(store, std::min(rows, 100000));
        for (int i = 0; i < rows; ++i)
            journal.append(*store.reading(i % store.size()));
        journal.flush();
        const qint64 size = QFileInfo(journal.path()).size();
        std::printf("journal restart (%5.0f MB):   %8.1f ms\n", size / 1e6,
                    toEventLoop([&] { journal.restart(); }));
        for (int i = 0; i < rows; ++i)
            journal.append(*store.reading(i % store.size()));
        journal.flush();
        std::printf("journal remove (%5.0f MB):    %8.1f ms\n", size / 1e6,
                    toEventLoop([&] { journal.remove(); }));
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList args = application.arguments().mid(1);
    const QString command = args.value(0);
    if (command == QLatin1String("memory"))
        return memory(args);
    if (command == QLatin1String("clear"))
        return clear(args);
    std::fprintf(stderr, "usage: bench_record_store memory [--rows N] | clear [--rows N] "
                         "[--model-only]\n");
    return 1;
}
