// SPDX-License-Identifier: MIT
// bench_import: the cost per row of reading a recording back (RecordImport) for files of 10 K,
// 100 K and 1 M rows as the export writes them, and the ratio of the largest to the smallest.

#include "CsvExport.h"
#include "DataModel.h"
#include "DmmData.h"
#include "ModeTables.h"
#include "RecordImport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

void fill(DataModel &model, int rows)
{
    const QDateTime start(QDate(2026, 3, 14), QTime(9, 0));
    const QStringList values = {"1.234", "-0.056", "5.678", "  O.L  "};
    for (int i = model.rowCount(); i < rows; ++i) {
        auto *data = new DmmData;
        data->setTime(start.addMSecs(qint64(i) * 1000));
        data->setFunctionText(QStringLiteral("DCV"));
        data->setRangeText(QStringLiteral("6"));
        data->setValueText(values.at(i % values.size()));
        data->setUnitText(QStringLiteral("V"));
        model.appendRecord(data);
    }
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
    tables.selectModeTable(QStringLiteral("RX730F"));

    DataModel model(
        {{"No.", 1}, {"Date/Time", 3}, {"Function", 3}, {"Range", 2}, {"Value", 2}, {"Unit", 2}});
    double first = 0;
    double last = 0;
    for (const int rows : {10000, 100000, 1000000}) {
        fill(model, rows);
        if (!exportCsv(&model, file)) {
            out << "export failed\n";
            return 1;
        }
        // Best of three, so a cold cache or a busy machine does not decide the figure.
        qint64 best = -1;
        for (int run = 0; run < 3; ++run) {
            RecordImport importer(&tables);
            QElapsedTimer timer;
            timer.start();
            if (importer.read(file) != RecordImport::Read ||
                importer.takeRecords().size() != std::size_t(rows)) {
                out << "import failed: " << importer.errorString() << "\n";
                return 1;
            }
            const qint64 ns = timer.nsecsElapsed();
            if (best < 0 || ns < best)
                best = ns;
        }
        const double perRow = double(best) / rows;
        if (first == 0)
            first = perRow;
        last = perRow;
        out << QString::asprintf("%8d rows: %8.1f ms, %6.1f ns per row, %6.1f MB/s\n", rows,
                                 best / 1e6, perRow, QFileInfo(file).size() / (best / 1e9) / 1e6);
        out.flush();
    }
    out << QString::asprintf("ratio per row 1 M / 10 K: %.2f (target: at most 1.5)\n",
                             last / first);
    return 0;
}
