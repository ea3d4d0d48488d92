// SPDX-License-Identifier: MIT
// bench_records: the cost per row of the CSV export for tables of 10 K, 100 K and 1 M rows of
// the record model, and of reading such a file back (the import), each with the ratio of the
// largest to the smallest (a linear one stays near 1).

#include "CsvExport.h"
#include "DataModel.h"
#include "DmmData.h"
#include "ModeTables.h"
#include "RecordFormat.h"
#include "RecordImport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <functional>

namespace {

void fill(DataModel &model, int rows)
{
    const QDateTime start(QDate(2026, 3, 14), QTime(9, 0));
    const QStringList values = {" 1.234", "-0.056", "12.34", "OL"};
    DmmData data;
    data.setFunctionText(QStringLiteral("RES"));
    data.setRangeText(QStringLiteral("600.0"));
    data.setUnitText(QStringLiteral("kΩ"));
    for (int i = model.rowCount(); i < rows; ++i) {
        data.setTime(start.addSecs(i));
        data.setValueText(values.at(i % values.size()));
        model.appendRecord(data);
    }
}

// Best of three, so a cold cache or a busy disk does not decide the figure; -1 on failure.
qint64 bestOfThree(const std::function<bool()> &run)
{
    qint64 best = -1;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!run())
            return -1;
        const qint64 ns = timer.nsecsElapsed();
        if (best < 0 || ns < best)
            best = ns;
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString file = dir.filePath(QStringLiteral("bench.csv"));
    QTextStream out(stdout);
    ModeTables tables;
    tables.selectModeTable(ModeTable::A);

    DataModel model(recordColumns());
    double first[2] = {0, 0};
    double last[2] = {0, 0};
    for (const int rows : {10000, 100000, 1000000}) {
        fill(model, rows);
        const qint64 exported = bestOfThree([&] { return exportCsv(&model, file); });
        const qint64 imported = bestOfThree([&] {
            RecordImport importer(&tables);
            return importer.read(file) == RecordImport::Read &&
                   importer.takeRecords().size() == rows;
        });
        if (exported < 0 || imported < 0) {
            out << (exported < 0 ? "export failed\n" : "import failed\n");
            return 1;
        }
        const qint64 bytes = QFileInfo(file).size();
        int i = 0;
        for (const auto &[name, ns] :
             {std::pair("export", exported), std::pair("import", imported)}) {
            const double perRow = double(ns) / rows;
            if (first[i] == 0)
                first[i] = perRow;
            last[i++] = perRow;
            out << QString::asprintf("%s %8d rows: %8.1f ms, %6.1f ns per row, %6.1f MB/s\n", name,
                                     rows, ns / 1e6, perRow, bytes / (ns / 1e9) / 1e6);
        }
        out.flush();
    }
    out << QString::asprintf("export: ratio per row 1 M / 10 K: %.2f (target: at most 1.5)\n",
                             last[0] / first[0]);
    out << QString::asprintf("import: ratio per row 1 M / 10 K: %.2f (target: at most 1.5)\n",
                             last[1] / first[1]);
    return 0;
}
