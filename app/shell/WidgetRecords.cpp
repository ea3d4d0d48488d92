// SPDX-License-Identifier: MIT
// The record dock's operations on the recorded data as a whole: delete, CSV export and import,
// the automatic save of a finished run, printing, the chart pictures and the manual.
#include "Widget.h"
#include "ui_Widget.h"

#include "AnalysisColumns.h"
#include "DMMChart.h"
#include "DataModel.h"
#include "ExportNames.h"
#include "FileDialogs.h"
#include "LocalFileOpener.h"
#include "ModeEntry.h"
#include "MyDmm.h"
#include "RecordFormat.h"
#include "RecordImport.h"
#include "Startup.h"
#include "TablePrint.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>

#include <algorithm>

void Widget::initRecordFiles()
{
    connect(m_recordingCore, &Recording::runSaved, this,
            [this](int rows, const QString &function, const QString &fileName) {
                m_status->showMessage(savedText(rows, function, fileName));
            });
    connect(m_recordingCore, &Recording::saveFailed, this,
            [this](int rows, const QString &function, const QString &folder, const QString &error,
                   const std::shared_ptr<DataModel> &run) {
                offerUnsavedRun(run, tr("The %1 %2 readings could not be saved to %3: %4.")
                                         .arg(rows)
                                         .arg(function, QDir::toNativeSeparators(folder), error));
            });

    // Beside Export, whatever follows it in the tool bar.
    const QList<QAction *> recordActions = ui->tbRecord->actions();
    ui->tbRecord->insertAction(recordActions.value(recordActions.indexOf(ui->actionExport) + 1),
                               ui->actionImport);
    // A file is not mixed with live readings: import only while no meter sends any.
    ui->actionImport->setEnabled(!m_meter->isOpen());
    connect(m_meter, &Dmm::opened, this, [this] { ui->actionImport->setEnabled(false); });
    connect(m_meter, &Dmm::closed, this, [this] { ui->actionImport->setEnabled(true); });

    // The settings are the process's; a window starts from the default until options.xml says.
    setShowMilliseconds(false);
    setRecordAnalysisColumns(false);
}

void Widget::offerUnsavedRun(const std::shared_ptr<DataModel> &run, const QString &message)
{
    // The run stays with a box until the user has it exported or lets it go: a cancelled or
    // failed export brings the box back. It is shown without waiting for it, as readings keep
    // arriving meanwhile.
    auto *box =
        new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *exportButton = box->addButton(tr("Export..."), QMessageBox::AcceptRole);
    box->addButton(tr("Discard"), QMessageBox::DestructiveRole);
    connect(box, &QMessageBox::buttonClicked, this,
            [this, exportButton, run, message](QAbstractButton *button) {
                if (button != exportButton)
                    return;
                QString failure;
                if (!exportRunAsked(run.get(), &failure))
                    offerUnsavedRun(run, failure.isEmpty() ? message : failure);
            });
    box->open();
}

bool Widget::exportRunAsked(const QAbstractItemModel *run, QString *failure)
{
    failure->clear();
    const QString fileName = askCsvFileName();
    if (fileName.isEmpty())
        return false;
    QString reason;
    if (exportCsv(run, fileName, &reason))
        return true;
    *failure = failureText(tr("The datas is exported failed."), fileName, reason);
    return false;
}

void Widget::on_actionImport_triggered()
{
    if (m_meter->isOpen())
        return;
    const QString recordings = m_recordingCore->recordingsPath();
    const QString startDir = QFileInfo(recordings).isDir() ? recordings : QString();
    const QString fileName = QFileDialog::getOpenFileName(
        this, tr("Import a recording from a CSV file."), startDir, QStringLiteral("CSV(*.csv)"));
    if (fileName.isEmpty())
        return;

    FileProgressDialog progress(
        tr("Importing the data from %1 ...").arg(QDir::toNativeSeparators(fileName)), 0, this);

    QStringList titles;
    for (const TableColumn &column : m_columns)
        titles << column.title;
    RecordImport importer(&m_meter->modeTables(), titles);
    importer.setProgress(
        [&progress](qint64 done, qint64 total) { return progress.showBytes(done, total); },
        FileProgressDialog::interval);
    const RecordImport::Result result = importer.read(fileName);
    progress.close();

    const QString shownName = QDir::toNativeSeparators(fileName);
    if (result == RecordImport::Failed) {
        const QString text =
            importer.errorLine() > 0
                ? tr("%1 cannot be imported: line %2: %3.")
                      .arg(shownName, QString::number(importer.errorLine()), importer.errorString())
                : tr("%1 cannot be read: %2.").arg(shownName, importer.errorString());
        QMessageBox::warning(this, QString(), text, QMessageBox::Ok);
        return;
    }
    // Cancelled, or a meter connected meanwhile.
    if (result != RecordImport::Read || m_meter->isOpen())
        return;
    RecordStore records = importer.takeRecords();
    const int count = records.size();
    showWholeTable(m_recordingCore->import(std::move(records)));
    m_status->showMessage(
        tr("Imported %1 readings from %2").arg(QString::number(count), shownName));
}

void Widget::showWholeTable(const Recording::Step &step)
{
    applyChartStep(step);
    const RecordStore &rows = m_dataModel->records();
    for (int row = 0; row < rows.size(); ++row) {
        const RecordRow record = rows.row(row);
        addChartPoint(m_recordingCore->onSecondChart(row) ? ui->chart2 : m_chart, record, row);
    }
    ui->tv->scrollToBottom();
}

void Widget::setShowMilliseconds(bool on)
{
    setRecordTimeMilliseconds(on);
    m_dataModel->timeTextsChanged();
    for (DMMChart *each : {ui->chart, ui->chart2})
        each->setMilliseconds(on);
    fitTableColumns(on);
}

QString Widget::chartCaption(const RecordRow &data)
{
    // The functions the chart labels with a unit prefix are plotted in their base unit.
    const ModeEntry *entry = data.modeEntry();
    const QString unit = entry && FunctionCode::scalesByPrefix(entry->functionCode())
                             ? entry->unit()
                             : data.unitText();
    if (unit.trimmed().isEmpty())
        return data.functionText();
    return QStringLiteral("%1 (%2)").arg(data.functionText(), unit);
}

void Widget::on_actionDelete_triggered()
{
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, QString(), tr("Are you sure you want to delete this data?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // The LCD and the record flow's memory of the last reading stay as they are.
    m_recordingCore->clear();
    // What was said of the readings is over with them.
    m_status->clearMessage();
    clearChart(m_chart);
    clearChart(ui->chart2);
}

void Widget::offerJournalRecovery()
{
    for (const QString &path : m_recordingCore->leftOvers()) {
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
    QString kept;
    if (!m_recordingCore->checkLeftOver(path, &kept, &reason)) {
        QMessageBox::information(
            this, QString(),
            failureText(tr("The journal of the last recording cannot be read. It is kept as:"),
                        kept, reason),
            QMessageBox::Ok);
        return true;
    }
    // Read first, so that the question can say what is there. A long journal takes a while:
    // the reading shows progress and can be cancelled, which keeps the journal for the next
    // start.
    FileProgressDialog reading(tr("Reading the journal %1 ...").arg(QDir::toNativeSeparators(path)),
                               0, this);
    const std::unique_ptr<DataModel> run = m_recordingCore->loadLeftOver(
        path, [&reading](qint64 done, qint64 total) { return reading.showBytes(done, total); },
        &m_meter->modeTables());
    reading.close();
    if (!run)
        return false;
    const int rows = run->rowCount();
    QString found = leftOverText(Recording::summarize(run->records()));
    if (RecordJournal::isInPlace(path)) {
        found += QLatin1Char('\n') + tr("Its journal cannot be moved aside, so it is offered "
                                        "where it is: %1")
                                         .arg(QDir::toNativeSeparators(path));
    }

    // Asked again after a cancelled or failed export: the readings are still to be decided on.
    for (;;) {
        QMessageBox box(QMessageBox::Question, QString(), found, QMessageBox::NoButton, this);
        box.setInformativeText(tr("Restore takes them back into the table and the chart; "
                                  "recording then goes on with them in the same function."));
        QPushButton *restoreButton = box.addButton(tr("Restore"), QMessageBox::AcceptRole);
        QPushButton *exportButton = box.addButton(tr("Export..."), QMessageBox::ActionRole);
        QPushButton *discardButton = box.addButton(tr("Discard"), QMessageBox::DestructiveRole);
        box.setDefaultButton(restoreButton);
        box.exec();
        if (box.clickedButton() == restoreButton) {
            showWholeTable(m_recordingCore->restore(run->takeRecords()));
            m_status->showMessage(tr("Restored %1 readings of the last recording").arg(rows));
            break;
        }
        if (box.clickedButton() == discardButton)
            break;
        if (box.clickedButton() != exportButton)
            return false; // asked again at the next start
        const QString fileName = askCsvFileName();
        if (fileName.isEmpty())
            continue;
        const CsvExport::Result result = exportRecords(run.get(), fileName, &reason);
        if (result == CsvExport::Failed) {
            QMessageBox::information(
                this, QString(), failureText(tr("The datas is exported failed."), fileName, reason),
                QMessageBox::Ok);
        }
        if (result != CsvExport::Written)
            continue;
        m_status->showMessage(tr("Exported %1 readings of the last recording to %2")
                                  .arg(rows)
                                  .arg(QDir::toNativeSeparators(fileName)));
        break;
    }
    m_recordingCore->discardLeftOver(path);
    return true;
}

QString Widget::leftOverText(const Recording::Summary &summary)
{
    const QDateTime first = recordLocalTime(summary.first);
    const QDateTime last = recordLocalTime(summary.last);
    // The day only when the readings span more than one.
    const QString format = first.date() == last.date() ? QStringLiteral("hh:mm:ss")
                                                       : QStringLiteral("yyyy-MM-dd hh:mm:ss");
    const QString from = first.toString(format);
    const QString to = last.toString(format);
    if (summary.functions.size() == 1) {
        return tr("The last recording did not end normally: %1 %2 readings from %3 to %4.")
            .arg(summary.rows)
            .arg(summary.functions.first(), from, to);
    }
    return tr("The last recording did not end normally: %1 readings (%2) from %3 to %4.")
        .arg(summary.rows)
        .arg(summary.functions.join(QStringLiteral(", ")), from, to);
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

void Widget::clearJournalWarning()
{
    statusBar()->showMessage(tr("The recording journal is written again."), 10000);
}

QString Widget::askCsvFileName()
{
    return askSaveFileName(this, tr("Export the data to a CSV file."), QString(),
                           QStringLiteral("CSV(*.csv)"), QStringLiteral("csv"));
}

void Widget::on_actionExport_triggered()
{
    const QString fileName = askCsvFileName();
    if (fileName.isEmpty())
        return;

    QString reason;
    switch (exportRecords(m_dataModel, fileName, &reason)) {
    case CsvExport::Written:
        if (QMessageBox::question(
                this, QString(),
                tr("The datas is exported successfully.\r\nDo you want to open this file?"),
                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            openWithDesktop(fileName);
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

CsvExport::Result Widget::exportRecords(const QAbstractItemModel *model, const QString &fileName,
                                        QString *reason)
{
    // A large table takes a while: a window-modal progress dialog keeps the window alive and
    // offers to cancel. It appears only when the export would last longer than a moment.
    FileProgressDialog progress(
        tr("Exporting the data to %1 ...").arg(QDir::toNativeSeparators(fileName)),
        model->rowCount(), this);
    CsvExport writer(model);
    writer.setProgress([&progress](int done, int total) { return progress.showRows(done, total); },
                       FileProgressDialog::interval);
    return writer.write(fileName, reason);
}

void Widget::on_actionManual_triggered()
{
    openWithDesktop(findDataFile(QStringLiteral("Software User Manual.pdf")));
}

void Widget::on_actionPrint_triggered()
{
    printTable(m_dataModel, QStringLiteral("Test Data"), m_columns);
}

void Widget::on_actionSaveImage_triggered()
{
    // The first is the default; a JPEG of the screen's size, as the chart always was.
    struct PictureKind
    {
        QString filter;
        QString suffix;
        int scale;
    };
    const PictureKind kinds[] = {
        {QStringLiteral("JPEG File(*.jpg)"), QStringLiteral("jpg"), 1},
        {tr("JPEG File, twice the size(*.jpg)"), QStringLiteral("jpg"), 2},
        {tr("PNG File(*.png)"), QStringLiteral("png"), 1},
        {tr("PNG File, twice the size(*.png)"), QStringLiteral("png"), 2},
        {tr("SVG Drawing(*.svg)"), QStringLiteral("svg"), 1},
    };
    QStringList filters;
    for (const PictureKind &kind : kinds)
        filters.append(kind.filter);
    // Named after what it shows, as a saved recording is.
    const QString runName = m_recordingCore->runName();
    const QString suggested = runName.isEmpty() ? QString() : runName + QStringLiteral(".jpg");
    QString chosenFilter;
    const QString chosen =
        QFileDialog::getSaveFileName(this, tr("Export the chart to a JPEG file."), suggested,
                                     filters.join(QStringLiteral(";;")), &chosenFilter);
    if (chosen.isEmpty())
        return;
    const PictureKind &kind = kinds[std::max(0, int(filters.indexOf(chosenFilter)))];
    const QString fileName = ExportNames::withSuffix(chosen, kind.suffix);

    // The second chart is shown in the AC+DC function only; then both are saved.
    const bool bothCharts = !ui->chart2->isHidden();
    const QStringList files = ExportNames::chartImages(fileName, bothCharts);
    DMMChart *const charts[] = {m_chart, ui->chart2};
    QStringList failed;
    QStringList saved;
    QString reason;
    for (int i = 0; i < files.size(); ++i) {
        const QString shown = QDir::toNativeSeparators(files.at(i));
        (charts[i]->saveImage(files.at(i), kind.scale, &reason) ? saved : failed).append(shown);
    }
    if (!saved.isEmpty())
        m_status->showMessage(tr("Saved the chart to %1").arg(saved.join(QStringLiteral(", "))));
    if (!failed.isEmpty()) {
        QMessageBox::warning(
            this, QString(),
            tr("The chart could not be saved to %1.").arg(failed.join(QLatin1Char('\n'))) +
                QLatin1Char('\n') + reason);
    }
}
