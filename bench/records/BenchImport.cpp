// SPDX-License-Identifier: MIT
// bench_import [--rows N] [--rounds R]: what reading a recording back costs.
//   The import's time per row of an exported file of N rows (default 1 M), beside reading the
//   same bytes line by line with std::getline, the two alternating for R rounds (default 5), and
//   the memory each imported reading then takes as a point of the chart.

#include "CsvExport.h"
#include "DMMChart.h"
#include "DataModel.h"
#include "DmmData.h"
#include "ModeTables.h"
#include "RecordFormat.h"
#include "RecordImport.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

int option(const QStringList &args, const char *name, int fallback)
{
    const int at = args.indexOf(QLatin1String(name));
    return at >= 0 ? args.value(at + 1).toInt() : fallback;
}

// Readings of three kinds in runs, with the value texts the meter shows (an overload now and
// then), a second apart with their milliseconds, in the time zone of the machine.
bool writeFile(const QString &path, int rows)
{
    struct Kind
    {
        const char *function;
        const char *range;
        const char *unit;
    };
    const Kind kinds[] = {{"DCV", "6", "V"}, {"RES", "6", "KΩ"}, {"AC+DC: DC", "2", "V"}};
    const QDateTime start(QDate(2026, 3, 14), QTime(9, 0, 0, 125));
    DataModel model(recordColumns());
    DmmData reading;
    for (int i = 0; i < rows; ++i) {
        const Kind &kind = kinds[(i / 1000) % 3];
        reading.setFunctionText(QString::fromUtf8(kind.function));
        reading.setRangeText(QString::fromUtf8(kind.range));
        reading.setUnitText(QString::fromUtf8(kind.unit));
        reading.setTime(start.addMSecs(qint64(i) * 1000 + i % 7));
        reading.setValueText(i % 997 == 0 ? QStringLiteral(" -O.L ")
                                          : QString::number(2.0 + std::sin(i * 0.01), 'f', 3));
        model.appendRecord(reading);
    }
    setRecordTimeMilliseconds(true);
    return exportCsv(&model, path);
}

// What the process holds from the allocator; unlike the resident size, this also grows where
// memory freed by the rounds before is used again.
qint64 allocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

qint64 threadCpuNs()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Times with an offset from UTC, as nearly everywhere: a machine kept on UTC would hide
    // what they cost.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QApplication application(argc, argv);
    const QStringList args = application.arguments().mid(1);
    const int rows = option(args, "--rows", 1000000);
    const int rounds = std::max(1, option(args, "--rounds", 5));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.csv"));
    if (!dir.isValid() || rows < 1 || !writeFile(path, rows)) {
        std::fprintf(stderr, "usage: bench_import [--rows N] [--rounds R] (N at least 1)\n");
        return 1;
    }
    ModeTables tables;
    tables.selectModeTable(QStringLiteral("RX730E"));

    const auto getline = [&] {
        std::ifstream in(QFile::encodeName(path).constData(), std::ios::binary);
        std::string line;
        std::size_t bytes = 0;
        int lines = 0;
        while (std::getline(in, line)) {
            bytes += line.size();
            ++lines;
        }
        return lines == rows + 1 && bytes > 0;
    };
    RecordStore records;
    const auto import = [&] {
        RecordImport importer(&tables);
        if (importer.read(path) != RecordImport::Read)
            return false;
        records = importer.takeRecords();
        return records.size() == rows;
    };
    // CPU time of this thread in ns per row of one run, or -1 when it failed: the machine is
    // shared, and time spent waiting for the processor is no cost of either.
    const auto perRow = [rows](auto run) {
        const qint64 start = threadCpuNs();
        return run() ? double(threadCpuNs() - start) / rows : -1.0;
    };

    std::printf("%d rows, %lld bytes, times in Europe/Berlin; CPU ns per row, round by round:\n",
                rows, static_cast<long long>(QFileInfo(path).size()));
    std::vector<double> importNs, getlineNs, ratios;
    for (int round = 0; round < rounds; ++round) {
        // Freeing the rows of the round before is no part of reading the file again.
        records.clear();
        // Alternating which goes first, so neither always finds the other's cache.
        double lineTime = 0;
        double importTime = 0;
        if (round % 2 == 0) {
            lineTime = perRow(getline);
            importTime = perRow(import);
        } else {
            importTime = perRow(import);
            lineTime = perRow(getline);
        }
        if (lineTime < 0 || importTime < 0) {
            std::fprintf(stderr, "%s failed\n", lineTime < 0 ? "getline" : "import");
            return 1;
        }
        std::printf("  getline %7.1f  import %7.1f  ratio %5.2f\n", lineTime, importTime,
                    importTime / lineTime);
        getlineNs.push_back(lineTime);
        importNs.push_back(importTime);
        ratios.push_back(importTime / lineTime);
    }
    std::printf("median: getline %.1f ns, import %.1f ns per row; import / getline %.2f "
                "(target: at most 4)\n",
                median(getlineNs), median(importNs), median(ratios));

    // The points as the window makes them of the imported rows.
    DMMChart chart;
    const qint64 before = allocatedBytes();
    for (int i = 0; i < records.size(); ++i) {
        const RecordRow row = records.row(i);
        chart.addPoint(row.msecs(), row.overload() != 0 ? qQNaN() : row.value(), 0);
    }
    const double perPoint = double(allocatedBytes() - before) / records.size();
    std::printf("chart: %.1f bytes allocated per imported point, its line's extremes and sums "
                "included; %zu bytes a point (target: at most 20)\n",
                perPoint, sizeof(ChartPoint));
    return 0;
}
