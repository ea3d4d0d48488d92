// The record dock's operations on the recorded data as a whole: delete, CSV export, printing,
// the chart pictures and the manual.
#include "Widget.h"
#include "ui_Widget.h"

#include "DMMChart.h"
#include "DataModel.h"
#include "ExportNames.h"
#include "LocalFileOpener.h"
#include "RecordJournal.h"
#include "Startup.h"
#include "TablePrinter.h"

#include <QDir>
#include <QFileDialog>
#include <QLockFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>

namespace {

// Exports shorter than this show no progress dialog.
constexpr int exportProgressDelayMs = 500;
// Rows between two looks at the progress dialog (each one runs the event loop).
constexpr int exportProgressInterval = 1024;

} // namespace

void Widget::on_actionDelete_triggered()
{
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, QString(), tr("Are you sure you want to delete this data?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;
    // The LCD and the record flow's memory of the last reading stay as they are.
    dataModel->clearRecords();
    journal->remove();
    clearChart(chart);
    clearChart(ui->chart2);
}

void Widget::offerJournalRecovery()
{
    for (const QString &path : RecordJournal::leftOvers(journal->basePath())) {
        // Another window started meanwhile may be asking about it.
        QLockFile claim(path + QStringLiteral(".lock"));
        claim.setStaleLockTime(0);
        if (claim.tryLock(0) && !offerLeftOverJournal(path))
            return;
    }
}

bool Widget::offerLeftOverJournal(const QString &path)
{
    QString reason;
    if (!RecordJournal::isReadable(path, &reason)) {
        const QString kept = RecordJournal::keepUnreadable(path);
        QMessageBox::information(
            this, QString(),
            failureText(tr("The journal of the last recording cannot be read. It is kept as:"),
                        kept, reason),
            QMessageBox::Ok);
        return true;
    }
    QMessageBox box(QMessageBox::Question, QString(),
                    tr("The last recording did not end normally. Do you want to export its "
                       "readings to a CSV file?"),
                    QMessageBox::NoButton, this);
    QPushButton *exportButton = box.addButton(tr("Export..."), QMessageBox::AcceptRole);
    QPushButton *discardButton = box.addButton(tr("Discard"), QMessageBox::DestructiveRole);
    box.exec();
    if (box.clickedButton() == exportButton) {
        const QString chosen = QFileDialog::getSaveFileName(
            this, tr("Export the data to a CSV file."), QString(), QStringLiteral("CSV(*.csv)"));
        if (chosen.isEmpty())
            return false; // asked again at the next start
        const QString fileName = ExportNames::withSuffix(chosen, QStringLiteral("csv"));
        if (!RecordJournal::exportCsv(fileName, columns, path, &reason)) {
            QMessageBox::information(
                this, QString(), failureText(tr("The datas is exported failed."), fileName, reason),
                QMessageBox::Ok);
            return false; // the readings stay in the journal
        }
    } else if (box.clickedButton() != discardButton) {
        return false;
    }
    QFile::remove(path); // the old run's journal only
    return true;
}

void Widget::warnJournalFailure(const QString &fileName, const QString &reason)
{
    const QString text =
        tr("The recording journal cannot be written: a crash would lose the readings.");
    statusBar()->showMessage(text);
    auto *box = new QMessageBox(QMessageBox::Warning, QString(),
                                failureText(text, fileName, reason), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void Widget::on_actionExport_triggered()
{
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Export the data to a CSV file."),
                                                        QString(), QStringLiteral("CSV(*.csv)"));
    if (chosen.isEmpty())
        return;
    const QString fileName = ExportNames::withSuffix(chosen, QStringLiteral("csv"));

    QString reason;
    switch (exportRecords(fileName, &reason)) {
    case CsvExport::Written:
        if (QMessageBox::question(
                this, QString(),
                tr("The datas is exported successfully.\r\nDo you want to open this file?"),
                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            LocalFileOpener::open(fileName);
        break;
    case CsvExport::Failed:
        QMessageBox::information(this, QString(),
                                 failureText(tr("The datas is exported failed."), fileName, reason),
                                 QMessageBox::Ok);
        break;
    case CsvExport::Cancelled:
        break;
    }
}

CsvExport::Result Widget::exportRecords(const QString &fileName, QString *reason)
{
    // A large table takes a while: a window-modal progress dialog keeps the window alive and
    // offers to cancel. It appears only when the export would last longer than a moment.
    QProgressDialog progress(
        tr("Exporting the data to %1 ...").arg(QDir::toNativeSeparators(fileName)), tr("Cancel"), 0,
        dataModel->rowCount(), this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setMinimumDuration(exportProgressDelayMs);

    CsvExport writer(dataModel);
    writer.setProgress(
        [&progress](int done, int total) {
            progress.setMaximum(total);
            progress.setValue(done);
            return !progress.wasCanceled();
        },
        exportProgressInterval);
    return writer.write(fileName, reason);
}

void Widget::on_actionManual_triggered()
{
    // Failure (no manual, no PDF viewer) is not reported.
    LocalFileOpener::open(findDataFile(QStringLiteral("Software User Manual.pdf")));
}

void Widget::on_actionPrint_triggered()
{
    TablePrinter printer(dataModel);
    printer.setTitle(QStringLiteral("Test Data"));
    printer.setColumns(columns);
    printer.print();
}

void Widget::on_actionSaveImage_triggered()
{
    const QString chosen =
        QFileDialog::getSaveFileName(this, tr("Export the chart to a JPEG file."), QString(),
                                     QStringLiteral("JPEG File(*.jpg)"));
    if (chosen.isEmpty())
        return;
    const QString fileName = ExportNames::withSuffix(chosen, QStringLiteral("jpg"));

    // The second chart is shown in the AC+DC function only; then both are saved.
    const bool bothCharts = !ui->chart2->isHidden();
    const QStringList files = ExportNames::chartImages(fileName, bothCharts);
    DMMChart *const charts[] = {chart, ui->chart2};
    QStringList failed;
    for (int i = 0; i < files.size(); ++i) {
        if (!charts[i]->saveImage(files.at(i)))
            failed.append(QDir::toNativeSeparators(files.at(i)));
    }
    if (!failed.isEmpty()) {
        QMessageBox::warning(
            this, QString(),
            tr("The chart could not be saved to %1.").arg(failed.join(QLatin1Char('\n'))));
    }
}
