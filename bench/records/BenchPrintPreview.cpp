// SPDX-License-Identifier: MIT
// bench_print: the time from the Print button to the first page on the screen in the print
// preview of the record table at 1 K and 10 M rows, and the cost per page of printing to a PDF
// file. The table makes its cells when asked for (tests/support/GeneratedTable.h), so 10 M rows
// cost no memory; the preview reads the cells of the pages it shows only.
// bench_print --picture preview.png also saves the preview of the 10 M rows as the user sees it.

#include "GeneratedTable.h"
#include "TablePrinter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

constexpr int runs = 5;
constexpr double targetMs = 1000;

struct Preview
{
    double firstPageMs = -1;
    int pagesShown = 0;
    int rowsRead = 0;
};

// From print() to the first page painted into the dialog on the screen; the dialog is saved
// into picture unless that is empty.
Preview preview(int rows, const QString &picture = QString())
{
    GeneratedTable model(rows);
    TablePrinter printer(&model);
    printer.setTitle(QStringLiteral("Test Data"));
    printer.setColumns(recordColumns());
    Preview result;
    QElapsedTimer timer;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->grab();
        result.firstPageMs = timer.nsecsElapsed() / 1e6;
        result.pagesShown = dialog->findChild<QPrintPreviewWidget *>()->pageCount();
        result.rowsRead = model.rowsRead().size();
        if (picture.isEmpty()) {
            dialog->reject();
            return;
        }
        // Once the window is maximized and painted as the user sees it.
        QTimer::singleShot(1000, dialog, [&result, dialog, picture] {
            if (!dialog->grab().save(picture))
                result.firstPageMs = -1;
            dialog->reject();
        });
    });
    timer.start();
    printer.print();
    return result;
}

// Milliseconds per page of printing pages 1..pages of a table of that many rows to a PDF file.
double pdfPageMs(int rows, int pages, const QString &file)
{
    GeneratedTable model(rows);
    TablePrinter tablePrinter(&model);
    tablePrinter.setTitle(QStringLiteral("Test Data"));
    tablePrinter.setColumns(recordColumns());
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(1, pages);
    QElapsedTimer timer;
    timer.start();
    tablePrinter.slotPaintRequested(&printer);
    return timer.nsecsElapsed() / 1e6 / pages;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const int pictureAt = arguments.indexOf(QStringLiteral("--picture"));
    const QString picture = pictureAt > 0 ? arguments.value(pictureAt + 1) : QString();
    QTextStream out(stdout);
    if (pictureAt > 0) {
        if (picture.isEmpty() || preview(10000000, picture).firstPageMs < 0) {
            out << "cannot save the picture\n";
            return 1;
        }
        out << "saved " << picture << "\n";
        return 0;
    }
    out.setRealNumberNotation(QTextStream::FixedNotation);
    out.setRealNumberPrecision(1);

    out << "Print preview, Print button to the first page on the screen (median of " << runs
        << " runs), " << TablePrinter::previewPageLimit << " pages at most:\n";
    bool met = true;
    for (const int rows : {1000, 10000000}) {
        std::vector<double> times;
        Preview last;
        for (int run = 0; run < runs; ++run) {
            last = preview(rows);
            times.push_back(last.firstPageMs);
        }
        std::sort(times.begin(), times.end());
        const double median = times.at(times.size() / 2);
        met = met && median >= 0 && median <= targetMs;
        out << "  " << qSetFieldWidth(9) << rows << qSetFieldWidth(0) << " rows: " << median
            << " ms (target: at most " << targetMs << " ms), " << last.pagesShown
            << " pages shown, " << last.rowsRead << " rows read\n";
    }

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const int pages = 1000;
    const double perPage = pdfPageMs(10000000, pages, dir.filePath(QStringLiteral("bench.pdf")));
    QPrinter device(QPrinter::ScreenResolution);
    const TablePrinter::PageLayout layout =
        TablePrinter::pageLayout(device.pageRect(QPrinter::DevicePixel).toRect().size(),
                                 QFontMetrics(TablePrinter::pageFont(QFont()), &device).height(),
                                 10000000, 6, recordColumns());
    out.setRealNumberPrecision(3);
    out << "Printing to PDF, pages 1-" << pages << " of 10 M rows: " << perPage << " ms per page";
    out.setRealNumberPrecision(0);
    out << "; all " << layout.pageCount << " pages would take about "
        << perPage * layout.pageCount / 1000 << " s\n";
    return met ? 0 : 1;
}
