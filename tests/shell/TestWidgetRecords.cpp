// SPDX-License-Identifier: MIT
#include "ChartLine.h"
#include "DMMChart.h"
#include "DataModel.h"
#include "DmmData.h"
#include "LocalFileOpener.h"
#include "MeasurementDecoder.h"
#include "ModalDriver.h"
#include "ModeEntry.h"
#include "ModeTables.h"
#include "MyDmm.h"
#include "Readings.h"
#include "RecordFormat.h"
#include "RecordJournal.h"
#include "RecordStore.h"
#include "RecordTable.h"
#include "RecordView.h"
#include "Widget.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDockWidget>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>

namespace {

// Checks what the window does with recorded readings: table, charts, statistics, export, import,
// pictures, printing, saving and recovery after a crash. Readings are made by m_readings and
// handed straight to the window's display slot, so no meter is connected and times are
// predictable, one second apart. Dialogs are modal, so a ModalDriver with a handler is set up
// before the action that opens them; the handler notes what was shown and answers. init() builds a
// shown, recording window in a fresh folder, and cleanup() takes it down before the folder goes.
constexpr int acdcFunction = 25;

// What the windows under test showed, in order.
struct Seen
{
    QStringList dialogs; // "file: <caption> | <filter>" or "box: <text>"
    // Filled for message boxes only, so the index differs from that in dialogs. After an export,
    // dialogs 0 is the file dialog and dialogs 1 the box, whose buttons are at index 0 here.
    QList<QMessageBox::StandardButtons> buttons;
    QList<QMessageBox::StandardButton> defaults; // the default button of each box
};

// Answers a file dialog with a name, or cancels it when the name is empty; answers message
// boxes with the given button.
std::function<void(QWidget *)> answer(Seen &seen, const QString &fileName,
                                      QMessageBox::StandardButton button)
{
    // Holds a reference to seen, so that object must outlive the driver using the handler. File
    // name and button are copied.
    return [&seen, fileName, button](QWidget *modal) {
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            seen.dialogs.append(QStringLiteral("file: %1 | %2")
                                    .arg(dialog->windowTitle(), dialog->nameFilters().join(';')));
            if (fileName.isEmpty()) {
                dialog->reject();
                return;
            }
            // Typed in, as a user does: selectFile leaves a focused name field alone.
            auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!nameField) {
                // The dialog is closed before the failure is reported; otherwise its modal loop
                // would keep the test from going on.
                dialog->reject();
                QFAIL("the file dialog has no name field");
            }
            nameField->setText(fileName);
            // Straight past the dialog's own overwrite question.
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            seen.dialogs.append(QStringLiteral("box: ") + box->text());
            seen.buttons.append(box->standardButtons());
            // A box without a default button, or whose default is not a standard button, is noted
            // as NoButton.
            seen.defaults.append(box->standardButton(box->defaultButton()));
            // A box that lacks the wanted button gets its first one pressed instead, so it does
            // not stay open. The failure box of an export has only OK and is closed this way when
            // the test asked for Yes.
            QAbstractButton *pressed = box->button(button);
            if (!pressed)
                pressed = box->buttons().value(0);
            pressed->click();
        } else {
            // Any other modal window is closed as well, and its class name in the list makes the
            // comparison of the dialogs fail visibly.
            seen.dialogs.append(QStringLiteral("other: ") + modal->metaObject()->className());
            modal->close();
        }
    };
}

// The first entry of the meter's tables, A before B, that fits.
const ModeEntry *tableEntry(const ModeTables &tables,
                            const std::function<bool(const ModeEntry &)> &fits)
{
    for (const QList<ModeEntry *> *table : {&tables.tableA(), &tables.tableB()}) {
        for (const ModeEntry *each : *table) {
            if (fits(*each))
                return each;
        }
    }
    // Callers check for null before they use the entry.
    return nullptr;
}

// A file that cannot be opened gives an empty array, the same as an empty file, so comparisons
// with expected content fail in both cases.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Compared character by character with the box's text, including the carriage return.
const QString exportedText =
    QStringLiteral("The datas is exported successfully.\r\nDo you want to open this file?");
const QString failedText = QStringLiteral("The datas is exported failed.");

} // namespace

// QtTest runs the private slots in the order declared, and each _data() slot supplies the rows for
// the slot of the same name. init() and cleanup() run around every row, not just around every
// function.
class TestWidgetRecords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deleteAsks_data();
    void deleteAsks();
    void exportWritesAndOffersToOpen_data();
    void exportWritesAndOffersToOpen();
    void exportFailureSaysSo_data();
    void exportFailureSaysSo();
    void exportCancelledAtTheDialog();
    void manualOpensThePdf();
    void deleteKeyInTheTable_data();
    void deleteKeyInTheTable();
    void withoutOpenerSaysSo_data();
    void withoutOpenerSaysSo();
    void printShowsThePreview();
    void chartImages_data();
    void chartImages();
    void chartPictureKinds_data();
    void chartPictureKinds();
    void manualWithoutOpener_data();
    void manualWithoutOpener();
    void chartImageThatCannotBeWritten_data();
    void chartImageThatCannotBeWritten();
    void chartImageNamesTheFunction();
    void functionChangeSavesTheRun();
    void saveFailureSaysSo_data();
    void saveFailureSaysSo();
    void closingWaitsForTheSave_data();
    void closingWaitsForTheSave();
    void importShowsTheRecording_data();
    void importShowsTheRecording();
    void importRefusesAMalformedFile_data();
    void importRefusesAMalformedFile();
    void millisecondsInTableChartAndExport_data();
    void millisecondsInTableChartAndExport();
    void importKeepsTheFilesSeconds_data();
    void importKeepsTheFilesSeconds();
    void importedPointsShowTheFilesClock_data();
    void importedPointsShowTheFilesClock();
    void recoveryQuestionNamesTheRun_data();
    void recoveryQuestionNamesTheRun();
    void recoveryRestoresTheRun_data();
    void recoveryRestoresTheRun();
    void recoveryExportNamesTheFile();
    void recordFlowAppliedToTableAndPanel();
    void statisticsOfRunAndZoomedRange();
    void recordFlowAppliedToTheCharts();

private:
    void feed(int function, const QString &functionText, const QString &value,
              const QString &acdc = QString());
    void feedReading(DmmData *data);
    // A reading of an entry of the meter's own tables, as the decoder makes it.
    void feedEntry(int key, const QString &value, const QString &acdc = QString());
    QAction *action(const char *name) const;
    DMMChart *chartNamed(const char *name) const;
    int rows() const { return m_window->findChild<RecordView *>("tv")->model()->rowCount(); }
    // Columns as the tests use them: 0 the number, 1 the time, 2 the function, 4 the value as
    // text, 5 the unit.
    QVariant cell(int row, int column) const;
    QList<QStringList> tableCells() const;
    // The values and times of a chart's points, an overload as "gap".
    QStringList chartPoints(const char *name) const;
    QStringList savedRuns() const;
    QString recordings() const { return m_dir.filePath(QStringLiteral("recordings")); }
    void trigger(const char *actionName, Seen &seen, const QString &fileName,
                 QMessageBox::StandardButton button);
    // A journal as a crash leaves it, of readings "function=value" of the meter's own table
    // entries at m_readings' times; no window is open then.
    void leaveJournal(const QStringList &readings);
    // The window of the next start, recording, once `handler` has answered the recovery of the
    // left-over journal.
    void startAgain(const std::function<void(QWidget *)> &handler);

    Readings m_readings; // outlives the window, which keeps the readings
    std::unique_ptr<Widget> m_window;
    // What the window asked to open, caught by the handler set in init(); nothing is really
    // opened.
    QList<QUrl> m_opened;
    // A fresh folder for every test function.
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Only a path to the folder that m_tmp owns; init() points it to the new one each time.
    QDir m_dir;
};

void TestWidgetRecords::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_dir = QDir(m_tmp->path());
    // Options accepted by one test are written at once: the next one starts from none.
    qputenv("METERDESK_OPTIONS", m_dir.filePath(QStringLiteral("options.xml")).toLocal8Bit());
    m_opened.clear();
    // Replaces the real opener before the window exists and reports success, so no test starts a
    // desktop program unless it takes the handler away.
    LocalFileOpener::setHandler([this](const QUrl &url) {
        m_opened.append(url);
        return true;
    });
    m_window = std::make_unique<Widget>();
    // Set before the first reading, so runs saved by a function change or on closing land in the
    // test's folder.
    m_window->m_recordingCore->setRecordingsPath(recordings());
    m_window->show();
    // Waits for the window to be really on screen; tests of keyboard focus and mouse dragging need
    // that.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Recording, as after Connect.
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "on_actionStart_triggered"));
    // The first reading carries exactly this time and each further one is a second later, which is
    // where the fixed times in the expected texts come from.
    m_readings.startAt(QDateTime(QDate(2026, 3, 14), QTime(9, 26, 0)));
}

void TestWidgetRecords::cleanup()
{
    // The window goes while its folder is still there, because it may save a run on its way out.
    // The switch for milliseconds is set back afterwards, as it is a global setting that would
    // reach the next test.
    m_window.reset();
    setRecordTimeMilliseconds(false);
    LocalFileOpener::setHandler({});
    m_tmp.reset();
}

// Makes a reading without an entry of the meter's tables. The unit is V whatever the function, so
// even the RES reading of a later test is in volts.
void TestWidgetRecords::feed(int function, const QString &functionText, const QString &value,
                             const QString &acdc)
{
    DmmData *data =
        m_readings.make(function, functionText, value, QStringLiteral("V"), acdc).release();
    // A range text unlike the full scale, so the export is seen to copy the reading's own.
    data->setRangeText(QStringLiteral("6.000"));
    feedReading(data);
}

// Hands the reading over for good: the window deletes it, so callers release their pointer first.
// The direct connection means the slot has finished on return, and table and chart can be checked
// at once.
void TestWidgetRecords::feedReading(DmmData *data)
{
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "slotDmmDisplay", Qt::DirectConnection,
                                      Q_ARG(const DmmData *, data)));
}

// The key is the function code times 256 plus the character of the range. For DCmV in range '1'
// that is 3 * 256 + 49 = 817.
void TestWidgetRecords::feedEntry(int key, const QString &value, const QString &acdc)
{
    // The entry is looked up in the tables of the window's own meter, so a window has to be open.
    const ModeEntry *entry = tableEntry(m_window->m_meter->modeTables(),
                                        [key](const ModeEntry &each) { return each.key() == key; });
    QVERIFY(entry);
    std::unique_ptr<DmmData> data =
        m_readings.make(entry->functionCode(), entry->name(), value, entry->unitText(), acdc);
    data->setModeEntry(entry);
    data->setRangeText(entry->rangeText());
    // Only readings with a part get the longer text: the entry's name AC+DC and the part DC become
    // "AC+DC: DC".
    if (!acdc.isEmpty())
        data->setFunctionText(entry->name() + QStringLiteral(": ") + acdc);
    int overload = 0;
    // The number is worked out from the text by the same function for the entry, which also
    // reports an overload; that flag starts at 0 for a plain value.
    data->setValue(readingValue(*entry, value, &overload));
    data->setOverload(overload);
    feedReading(data.release());
}

QAction *TestWidgetRecords::action(const char *name) const
{
    return m_window->findChild<QAction *>(QLatin1String(name));
}

DMMChart *TestWidgetRecords::chartNamed(const char *name) const
{
    return m_window->findChild<DMMChart *>(QLatin1String(name));
}

QVariant TestWidgetRecords::cell(int row, int column) const
{
    // Read through the view's model, so the tests see what the table displays and not the stored
    // records. The variant keeps its type: column 0 compares equal to an int.
    const QAbstractItemModel *model = m_window->findChild<RecordView *>("tv")->model();
    return model->data(model->index(row, column));
}

QList<QStringList> TestWidgetRecords::tableCells() const
{
    QList<QStringList> rows;
    // The local list hides the method of the same name, hence the explicit this.
    for (int r = 0; r < this->rows(); ++r) {
        QStringList row;
        for (int c = 0; c < 6; ++c)
            row << cell(r, c).toString();
        rows << row;
    }
    return rows;
}

// One text per point: milliseconds since the epoch, clock time, value, separated by spaces. The
// value is the last piece, which lets a test cut it off with section(' ', -1).
QStringList TestWidgetRecords::chartPoints(const char *name) const
{
    QStringList points;
    const ChartLine *line = chartNamed(name)->line(0);
    for (int i = 0; i < line->count(); ++i) {
        const ChartPoint &p = line->point(i);
        // The instant and the clock time it shows; how it is held is no matter.
        points << QString::number(p.time().toMSecsSinceEpoch()) + QLatin1Char(' ') +
                      p.time().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) +
                      (std::isnan(p.value) ? QStringLiteral("gap") : QString::number(p.value));
    }
    return points;
}

// Without the wait a run still being written could be missing from the list. A folder that was not
// created yet gives an empty list, which the tests take as nothing saved.
QStringList TestWidgetRecords::savedRuns() const
{
    // Runs are written on the save thread: what was handed to it first.
    m_window->m_recordingCore->waitForSaves();
    // System: a dangling link is listed as well.
    return QDir(recordings()).entryList(QDir::Files | QDir::System, QDir::Name);
}

void TestWidgetRecords::trigger(const char *actionName, Seen &seen, const QString &fileName,
                                QMessageBox::StandardButton button)
{
    // Made before the action is triggered, as trigger() does not return while a modal dialog is
    // open. It stops answering when this function returns, so boxes that appear later need a
    // driver of their own.
    ModalDriver driver(answer(seen, fileName, button));
    action(actionName)->trigger();
}

void TestWidgetRecords::leaveJournal(const QStringList &readings)
{
    // The journal lies at the default path, so the running window is destroyed before another
    // journal is opened there. Its tables go with it, hence the separate ModeTables.
    m_window.reset();
    const ModeTables tables;
    RecordJournal crashed(RecordJournal::defaultPath());
    for (const QString &reading : readings) {
        // From "AC+DC: DC=2" come the function "AC+DC: DC", the table name "AC+DC" and the value
        // "2". Everything after the first equals sign belongs to the value, blanks included.
        const QString function = reading.section('=', 0, 0);
        const QString name = function.section(QStringLiteral(": "), 0, 0);
        const ModeEntry *entry =
            tableEntry(tables, [&name](const ModeEntry &each) { return each.name() == name; });
        QVERIFY(entry);
        // The reading stays owned here and is deleted at the end of each pass; the journal gets a
        // reference to it.
        std::unique_ptr<DmmData> data = m_readings.make(entry->functionCode(), function,
                                                        reading.section('=', 1), entry->unitText());
        data->setRangeText(entry->rangeText());
        crashed.append(*data);
    }
    crashed.flush();
}

void TestWidgetRecords::startAgain(const std::function<void(QWidget *)> &handler)
{
    // Set up before the window, because the recovery question can appear as soon as the event loop
    // runs, which first happens in the wait for the window to be exposed.
    ModalDriver driver(handler);
    m_window = std::make_unique<Widget>();
    // The path has to be in place before the event loop runs and the question is answered, since a
    // restored run may later be saved there.
    m_window->m_recordingCore->setRecordingsPath(recordings());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "on_actionStart_triggered"));
    // The question comes once the event loop runs; answered, the left-over journal goes.
    QTRY_VERIFY(m_window->m_recordingCore->leftOvers().isEmpty());
    // Also waits for the last dialog to close, so the caller can check the window without a modal
    // one in the way.
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

void TestWidgetRecords::deleteAsks_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
    // The box has no such button; the value only marks the row in which the box is closed with
    // reject().
    QTest::newRow("closed") << int(QMessageBox::Escape) << false;
}

void TestWidgetRecords::deleteAsks()
{
    QFETCH(int, button);
    QFETCH(bool, deleted);

    for (const char *value : {"1.001", "1.002", "1.003"})
        feed(1, "DCV", QString::fromLatin1(value));
    const QString lcd = m_window->findChild<QLineEdit *>("lcdPrimary")->text();

    Seen seen;
    {
        // Not done with answer(), which would press a button in the "closed" row instead of
        // rejecting the box.
        ModalDriver driver([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            seen.dialogs.append(box->text());
            seen.buttons.append(box->standardButtons());
            seen.defaults.append(box->standardButton(box->defaultButton()));
            if (button == QMessageBox::Escape)
                box->reject();
            else
                box->button(QMessageBox::StandardButton(button))->click();
        });
        action("actionDelete")->trigger();
    }
    QCOMPARE(seen.dialogs, QStringList{"Are you sure you want to delete this data?"});
    QCOMPARE(seen.buttons.value(0), QMessageBox::Yes | QMessageBox::No);
    // Enter must not throw a recording away.
    QCOMPARE(seen.defaults.value(0), QMessageBox::No);

    // Closing the box counts as No: the three rows and the chart stay.
    QCOMPARE(rows(), deleted ? 0 : 3);
    QCOMPARE(chartNamed("chart")->hasData(), !deleted);
    // The LCD keeps what it shows.
    QCOMPARE(m_window->findChild<QLineEdit *>("lcdPrimary")->text(), lcd);

    // The meter keeps sending: the next reading is row 1 after a delete.
    feed(1, "DCV", "1.004");
    QCOMPARE(rows(), deleted ? 1 : 4);
    // Numbers follow the table: 1 for the reading after a delete, 4 when the three before it were
    // kept. In both cases the last number equals the row count.
    QCOMPARE(cell(rows() - 1, 0), QVariant(rows()));
    QCOMPARE(cell(rows() - 1, 4), QVariant("1.004"));
    QCOMPARE(chartNamed("chart")->line(0)->count(), deleted ? 1 : 4);
}

void TestWidgetRecords::exportWritesAndOffersToOpen_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::addColumn<int>("button");

    QTest::newRow("open it") << "run.csv"
                             << "run.csv" << int(QMessageBox::Yes);
    QTest::newRow("do not open") << "run.csv"
                                 << "run.csv" << int(QMessageBox::No);
    // A name without a suffix gets .csv added, so the file written and the file opened are
    // run.csv.
    QTest::newRow("suffix added") << "run"
                                  << "run.csv" << int(QMessageBox::Yes);
}

void TestWidgetRecords::exportWritesAndOffersToOpen()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QFETCH(int, button);

    // The leading blank and the overload text must come out of the export unchanged.
    feed(1, "DCV", " 1.234");
    feed(1, "DCV", "-OL");
    const QString file = m_dir.filePath(written);
    // Whatever was there is replaced.
    {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than the export, so old bytes would be left at the end if the file were
        // overwritten without being cut.
        old.write(QByteArray(4096, 'x'));
    }

    Seen seen;
    trigger("actionExport", seen, m_dir.filePath(chosen), QMessageBox::StandardButton(button));
    QCOMPARE(seen.dialogs, (QStringList{"file: Export the data to a CSV file. | CSV(*.csv)",
                                        "box: " + exportedText}));
    QCOMPARE(seen.buttons.value(0), QMessageBox::Yes | QMessageBox::No);
    // The whole file is compared: the header, then a row per reading with a plain line feed. The
    // range is the text feed() sets, not one worked out from the value.
    QCOMPARE(readAll(file), QByteArray("No.,Date/Time,Function,Range,Value,Unit\n"
                                       "1,2026-03-14 09:26:00,DCV,6.000, 1.234,V\n"
                                       "2,2026-03-14 09:26:01,DCV,6.000,-OL,V\n"));
    if (button == QMessageBox::Yes)
        QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(file)});
    else
        QVERIFY(m_opened.isEmpty());
}

void TestWidgetRecords::exportFailureSaysSo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    // Relative names are taken in the test's own folder.
    QTest::newRow("missing folder") << "no/such/folder/run.csv" << qt_error_string(ENOENT);
    // Writing to this device fails with "no space left" although it opens normally, so this row
    // covers an error while writing and the other one an error on opening.
    QTest::newRow("full disk") << "/dev/full" << qt_error_string(ENOSPC);
}

void TestWidgetRecords::exportFailureSaysSo()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    // filePath() leaves an absolute name as it is, so /dev/full does not end up below the test's
    // folder.
    const QString target = m_dir.filePath(name);
    // The device does not exist on every system; there the row is skipped, not failed.
    if (target == QLatin1String("/dev/full") && !QFile::exists(target))
        QSKIP("no /dev/full here");
    for (int i = 0; i < 2000; ++i)
        feed(1, "DCV", QString::number(i));

    Seen seen;
    trigger("actionExport", seen, target, QMessageBox::Yes);
    // The failure and nothing of success.
    QCOMPARE(seen.dialogs.size(), 2);
    // What failed and why on a second line.
    QCOMPARE(seen.dialogs.at(1), "box: " + failedText + '\n' + target + ": " + reason);
    // Only OK is offered, since there is no file to open. The list has no entry for the file
    // dialog, so the box is at index 0.
    QCOMPARE(seen.buttons.at(0), QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(m_opened.isEmpty());
    QCOMPARE(rows(), 2000);
}

void TestWidgetRecords::exportCancelledAtTheDialog()
{
    feed(1, "DCV", "1.000");
    Seen seen;
    trigger("actionExport", seen, QString(), QMessageBox::Yes);
    // Only the file dialog was shown: a cancelled export reports neither success nor failure.
    QCOMPARE(seen.dialogs.size(), 1);
    QVERIFY(seen.dialogs.at(0).startsWith("file: "));
    QVERIFY(m_opened.isEmpty());
}

void TestWidgetRecords::manualOpensThePdf()
{
    // No driver is needed, as the handler from init() reports success and no box appears.
    action("actionManual")->trigger();
    QCOMPARE(m_opened.size(), 1);
    const QUrl url = m_opened.first();
    QVERIFY(url.isLocalFile());
    QCOMPARE(QFileInfo(url.toLocalFile()).fileName(), "Software User Manual.pdf");
    // Built next to the program: a real document, not a missing file.
    QVERIFY2(readAll(url.toLocalFile()).startsWith("%PDF-"), qPrintable(url.toLocalFile()));
}

void TestWidgetRecords::deleteKeyInTheTable_data()
{
    QTest::addColumn<QString>("focus"); // the widget that has the keyboard focus
    QTest::addColumn<bool>("asked");

    QTest::newRow("table") << "tv" << true;
    // The same key in the chart must not ask, which shows that the shortcut belongs to the table
    // and not to the whole window.
    QTest::newRow("chart") << "chart" << false;
}

void TestWidgetRecords::deleteKeyInTheTable()
{
    QFETCH(QString, focus);
    QFETCH(bool, asked);

    feed(1, "DCV", "1.001");
    QWidget *target = m_window->findChild<QWidget *>(focus);
    QVERIFY(target);
    // Both widgets are made able to take the focus, so the two rows differ only in which one
    // receives the key.
    target->setFocusPolicy(Qt::StrongFocus);
    m_window->activateWindow();
    target->setFocus();
    // Activation by the window system takes time; a key sent before the focus arrives would test
    // nothing.
    QTRY_VERIFY(target->hasFocus());

    Seen seen;
    {
        ModalDriver driver(answer(seen, QString(), QMessageBox::No));
        QTest::keyClick(target, Qt::Key_Delete);
        QApplication::processEvents();
    }
    QCOMPARE(seen.dialogs.size(), asked ? 1 : 0);
    if (asked)
        QCOMPARE(seen.dialogs.value(0),
                 QStringLiteral("box: Are you sure you want to delete this data?"));
    // The box was answered with No, so the reading is still there in both rows.
    QCOMPARE(rows(), 1);
}

void TestWidgetRecords::withoutOpenerSaysSo_data()
{
    QTest::addColumn<QString>("actionName");
    QTest::addColumn<QString>("file"); // the file the message names

    QTest::newRow("manual") << "actionManual"
                            << "Software User Manual.pdf";
    QTest::newRow("exported file") << "actionExport"
                                   << "run.csv";
}

void TestWidgetRecords::withoutOpenerSaysSo()
{
    QFETCH(QString, actionName);
    QFETCH(QString, file);

    // Takes the place of the handler from init() and reports that nothing could open the file.
    LocalFileOpener::setHandler([](const QUrl &) { return false; });
    feed(1, "DCV", "1.234");
    Seen seen;
    // The file name matters for the export only. That action shows the file dialog, then the
    // question answered with Yes, then the message about the missing program; the manual shows
    // just the message. Hence the test looks at the last dialog.
    trigger(qPrintable(actionName), seen, m_dir.filePath(QStringLiteral("run.csv")),
            QMessageBox::Yes);
    const QString last = seen.dialogs.value(seen.dialogs.size() - 1);
    QVERIFY2(last.startsWith(QLatin1String("box: No program was found to open ")),
             qPrintable(seen.dialogs.join(" / ")));
    QVERIFY2(last.contains(file), qPrintable(last));
    // Cuts out what stands between "open " and ". Open" and requires a full path, so the user can
    // find the file by hand.
    QVERIFY2(
        QFileInfo(last.section(QLatin1String("open "), 1).section(QLatin1String(". Open"), 0, 0))
            .isAbsolute(),
        qPrintable(last));
}

void TestWidgetRecords::printShowsThePreview()
{
    for (int i = 0; i < 80; ++i)
        feed(1, "DCV", QString::number(i));
    // Stays at -1 if the preview does not appear, and the page check then fails.
    int pages = -1;
    QSize size;
    {
        ModalDriver driver([&](QWidget *modal) {
            auto *dialog = qobject_cast<QPrintPreviewDialog *>(modal);
            QVERIFY(dialog);
            // Read while the preview is open, because the dialog is gone once the action returns.
            // 80 rows are enough for a second page.
            pages = dialog->findChild<QPrintPreviewWidget *>()->pageCount();
            size = dialog->size();
            dialog->reject();
        });
        action("actionPrint")->trigger();
    }
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    // Readable also where no window manager maximises it.
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
    // At least 80 percent of the free screen area in each direction: on 1000 by 700 that means 800
    // by 560. Width and height are multiplied before dividing so that little is lost to integer
    // rounding.
    QVERIFY2(size.width() >= room.width() * 8 / 10 && size.height() >= room.height() * 8 / 10,
             qPrintable(QStringLiteral("%1x%2 on %3x%4")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(room.width())
                            .arg(room.height())));
    QCOMPARE(rows(), 80);
}

void TestWidgetRecords::chartImages_data()
{
    QTest::addColumn<bool>("acdc");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("one chart") << false << "run.jpg" << QStringList{"run.jpg"};
    QTest::newRow("one chart, suffix added") << false << "run" << QStringList{"run.jpg"};
    // With two charts one name gives two files, the number put before the suffix.
    QTest::newRow("ac+dc") << true << "run.jpg" << QStringList{"run_1.jpg", "run_2.jpg"};
    QTest::newRow("ac+dc, suffix added") << true << "run" << QStringList{"run_1.jpg", "run_2.jpg"};
}

void TestWidgetRecords::chartImages()
{
    QFETCH(bool, acdc);
    QFETCH(QString, chosen);
    QFETCH(QStringList, files);

    // For AC+DC the parts alternate, so six readings give three points in each chart.
    for (int i = 0; i < 6; ++i) {
        if (acdc)
            feed(acdcFunction, i % 2 ? "AC+DC: DC" : "AC+DC: AC", QString::number(i + 1),
                 i % 2 ? "DC" : "AC");
        else
            feed(1, "DCV", QString::number(i + 1));
    }
    // The second chart is on screen for AC+DC only, and this decides whether one or two pictures
    // are written.
    QCOMPARE(!chartNamed("chart2")->isHidden(), acdc);

    Seen seen;
    trigger("actionSaveImage", seen, m_dir.filePath(chosen), QMessageBox::Ok);
    // JPEG at the screen's size first, as the default.
    QCOMPARE(seen.dialogs, QStringList{"file: Export the chart to a JPEG file. | JPEG File(*.jpg);"
                                       "JPEG File, twice the size(*.jpg);PNG File(*.png);"
                                       "PNG File, twice the size(*.png);SVG Drawing(*.svg)"});

    // Lists each file in the test's folder, so a picture written under an unexpected name would be
    // noticed too.
    QStringList written = m_dir.entryList(QDir::Files, QDir::Name);
    QCOMPARE(written, files);
    QList<QSize> sizes;
    for (const QString &name : files) {
        QImageReader reader(m_dir.filePath(name));
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        sizes.append(reader.size());
    }
    // The first filter saves the chart as large as it is on screen; the reader takes the size from
    // the file, not from the chart.
    QCOMPARE(sizes.first(), chartNamed("chart")->size());
    if (acdc)
        QCOMPARE(sizes.last(), chartNamed("chart2")->size());
}

void TestWidgetRecords::chartPictureKinds_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");
    // The format is read from the file's content, so a PNG saved under a .jpg name would not pass.
    QTest::addColumn<QByteArray>("format"); // empty: an SVG drawing
    QTest::addColumn<int>("scale");

    QTest::newRow("jpeg") << "JPEG File(*.jpg)"
                          << "run"
                          << "run.jpg" << QByteArray("jpeg") << 1;
    QTest::newRow("jpeg twice") << "JPEG File, twice the size(*.jpg)"
                                << "run"
                                << "run.jpg" << QByteArray("jpeg") << 2;
    QTest::newRow("png") << "PNG File(*.png)"
                         << "run"
                         << "run.png" << QByteArray("png") << 1;
    QTest::newRow("png twice") << "PNG File, twice the size(*.png)"
                               << "run.png"
                               << "run.png" << QByteArray("png") << 2;
    QTest::newRow("svg") << "SVG Drawing(*.svg)"
                         << "run"
                         << "run.svg" << QByteArray() << 1;
    // The typed suffix wins over the filter's.
    QTest::newRow("typed png, jpeg filter") << "JPEG File(*.jpg)"
                                            << "run.png"
                                            << "run.png" << QByteArray("png") << 1;
}

// Saves one chart for each kind offered and checks name, format, size and access rights, then the
// message in the status bar and its removal.
void TestWidgetRecords::chartPictureKinds()
{
    QFETCH(QString, filter);
    QFETCH(QString, typed);
    QFETCH(QString, file);
    QFETCH(QByteArray, format);
    QFETCH(int, scale);

    feed(1, "DCV", "1.000");
    // An overload between two values, so the picture is drawn from a line with a gap in it.
    feed(1, "DCV", "-OL");
    feed(1, "DCV", "2.500");
    {
        ModalDriver driver([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            QVERIFY(dialog->nameFilters().contains(filter));
            // The filter is chosen before the name is typed, so the typed name is the last thing
            // set. answer() leaves the filter alone, which is why this test has a handler of its
            // own.
            dialog->selectNameFilter(filter);
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
                ->setText(m_dir.filePath(typed));
            // Called through QDialog, where done() is public; QFileDialog declares it protected.
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        });
        action("actionSaveImage")->trigger();
    }
    QCOMPARE(m_dir.entryList(QDir::Files), QStringList{file});
    const QString path = m_dir.filePath(file);
    // Four digits are compared here. Qt reports the rights of the file's owner under both owner
    // and user, so this means read and write for the owner and nothing for group and others.
    QCOMPARE(QFile::permissions(path) & 0x7777,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    const QSize chartSize = chartNamed("chart")->size();
    // For the drawing the size is in the viewBox, given in the chart's own units.
    if (format.isEmpty()) {
        const QByteArray drawing = readAll(path);
        QVERIFY(drawing.contains("<svg"));
        QVERIFY2(drawing.contains(QStringLiteral("viewBox=\"0 0 %1 %2\"")
                                      .arg(chartSize.width())
                                      .arg(chartSize.height())
                                      .toLatin1()),
                 drawing.left(600).constData());
        // The texts are in it as texts.
        QVERIFY(drawing.contains("DCV (V)"));
    } else {
        QImageReader reader(path);
        QCOMPARE(reader.format(), format);
        // Twice the size doubles both sides: a chart of 800 by 300 gives a picture of 1600 by 600.
        QCOMPARE(reader.size(), chartSize * scale);
    }
    QCOMPARE(m_window->statusBar()->currentMessage(),
             QStringLiteral("Saved the chart to ") + QDir::toNativeSeparators(path));
    // Said of readings that Delete takes away.
    Seen seen;
    // Deleting has to clear the message as well as the rows.
    trigger("actionDelete", seen, QString(), QMessageBox::Yes);
    QCOMPARE(rows(), 0);
    QCOMPARE(m_window->statusBar()->currentMessage(), QString());
}

void TestWidgetRecords::manualWithoutOpener_data()
{
    QTest::addColumn<QByteArray>("opener"); // the script of a fake xdg-open; empty: none

    QTest::newRow("no xdg-open") << QByteArray();
    // A program that is found but ends with status 3 must lead to the same message as no program.
    QTest::newRow("xdg-open finds no program") << QByteArray("#!/bin/sh\nexit 3\n");
}

void TestWidgetRecords::manualWithoutOpener()
{
    QFETCH(QByteArray, opener);

    // Takes away the handler from init(), so the real way of opening a file runs and looks for
    // xdg-open.
    LocalFileOpener::setHandler({});
    const QByteArray path = qgetenv("PATH");
    const QString bin = m_dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    if (!opener.isEmpty()) {
        QFile script(QDir(bin).filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(opener);
        // Closed before the permissions are set, so the script's text is written out when it is
        // run.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // Only the fake, if any: no desktop program may take the file.
    qputenv("PATH", bin.toLocal8Bit());
    Seen seen;
    {
        ModalDriver driver(answer(seen, QString(), QMessageBox::Ok));
        action("actionManual")->trigger();
        // The outcome of the opener may be known only after the action has returned, so the test
        // waits for the box while the driver is still there to answer it.
        QTRY_COMPARE(seen.dialogs.size(), 1);
    }
    // Put back before the checks, which leave the function when they fail; later tests would
    // otherwise run with the reduced path.
    qputenv("PATH", path);
    QVERIFY2(seen.dialogs.at(0).startsWith(QLatin1String("box: No program was found to open ")),
             qPrintable(seen.dialogs.at(0)));
    QVERIFY2(seen.dialogs.at(0).contains(QLatin1String("Software User Manual.pdf")),
             qPrintable(seen.dialogs.at(0)));
}

void TestWidgetRecords::chartImageThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("missing folder") << "no/such/folder/run.jpg";
    // The folder exists here, but the suffix belongs to no picture format, so the failure comes
    // from the kind of file and not from its place.
    QTest::newRow("no image format") << "run.data";
}

void TestWidgetRecords::chartImageThatCannotBeWritten()
{
    QFETCH(QString, name);
    const QString chosen = m_dir.filePath(name);
    feed(1, "DCV", "1.000");
    Seen seen;
    trigger("actionSaveImage", seen, chosen, QMessageBox::Ok);
    // The file dialog and one message, which names the path as chosen.
    QCOMPARE(seen.dialogs.size(), 2);
    QVERIFY2(seen.dialogs.at(1).startsWith("box: The chart could not be saved to"),
             qPrintable(seen.dialogs.at(1)));
    QVERIFY(seen.dialogs.at(1).contains(QDir::toNativeSeparators(chosen)));
}

void TestWidgetRecords::chartImageNamesTheFunction()
{
    // Charted in Hz, with the prefix on the axis.
    feedEntry(4 * 256 + '2', "1.000");
    feedEntry(4 * 256 + '2', "1.001");
    // The caption gives the function's name and the bare unit.
    QCOMPARE(chartNamed("chart")->caption(), QStringLiteral("FREQ (Hz)"));

    // Taken from the name field and the dialog then cancelled, so no picture is written.
    QString suggested;
    {
        ModalDriver driver([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            suggested = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
            dialog->reject();
        });
        action("actionSaveImage")->trigger();
    }
    // The suggestion is built from the time of the first reading and the function, without the
    // unit; hyphens stand in the time in place of colons.
    QCOMPARE(suggested, QStringLiteral("2026-03-14 09-26-00 FREQ.jpg"));

    // The caption is part of the saved picture.
    const QImage withCaption = chartNamed("chart")->picture().toImage();
    // Drawing the same chart again without its caption must give different pixels, which shows
    // that the caption is drawn into the picture and not only shown by the window.
    chartNamed("chart")->setCaption(QString());
    const QImage without = chartNamed("chart")->picture().toImage();
    QVERIFY(withCaption != without);
}

// The saved file itself is the recording's (TestRecording); the window says where it went.
void TestWidgetRecords::functionChangeSavesTheRun()
{
    feed(1, "DCV", " 1.234");
    feed(1, "DCV", "-OL");
    feed(1, "DCV", "1,5");
    // While the function stays the same nothing is written to the folder.
    QVERIFY(savedRuns().isEmpty());

    // The change of function ends the DCV run. It is handed to the save thread, and this reading
    // becomes the first of the new table.
    feed(0, "ACV", "0.5");
    // Reported when the save thread is done, through the event loop.
    const QString file = QDir(recordings()).filePath("2026-03-14 09-26-00 DCV.csv");
    QTRY_COMPARE(m_window->statusBar()->currentMessage(),
                 QStringLiteral("Saved 3 DCV readings to ") + QDir::toNativeSeparators(file));
    // The file is named after the run's first reading, not after the moment it was saved.
    QCOMPARE(savedRuns(), QStringList{"2026-03-14 09-26-00 DCV.csv"});
    // The new function's table and chart as before.
    QCOMPARE(rows(), 1);
    QCOMPARE(cell(0, 2), QVariant("ACV"));
    QCOMPARE(chartPoints("chart").size(), 1);
}

void TestWidgetRecords::saveFailureSaysSo_data()
{
    QTest::addColumn<bool>("exportIt");
    QTest::addColumn<bool>("cancelFirst"); // the first file dialog is cancelled
    QTest::newRow("exported from the box") << true << false;
    QTest::newRow("export cancelled, then exported") << true << true;
    QTest::newRow("discarded") << false << false;
}

// A run that cannot be saved is offered in a box with two ways out, export or discard. The test
// leaves the box open while readings go on, then follows one of the ways to the end.
void TestWidgetRecords::saveFailureSaysSo()
{
    QFETCH(bool, exportIt);
    QFETCH(bool, cancelFirst);
    // The folder's place is taken by a file.
    {
        // With a plain file at that path the folder cannot be created, so the save thread fails
        // for certain.
        QFile blocker(recordings());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    feed(1, "DCV", "1");
    feed(1, "DCV", "2");
    // Ends the run of two DCV readings and so starts the save that fails.
    feed(0, "ACV", "3");

    // Said once the save thread gave up, without holding up the readings.
    QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
    // A guarded pointer, because the box is deleted once it is answered; the wait further down
    // looks for it to become null.
    QPointer<QMessageBox> box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    QCOMPARE(box->text(), QStringLiteral("The 2 DCV readings could not be saved to %1: the folder "
                                         "cannot be created.")
                              .arg(QDir::toNativeSeparators(recordings())));
    QStringList buttons;
    for (QAbstractButton *button : box->buttons())
        buttons << button->text();
    // The order of buttons in a box depends on the platform's style, so the texts are sorted
    // first.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Discard", "Export..."}));
    // Fed while the box is open: the reading is recorded as usual, so the ACV table has two rows
    // and the waiting DCV run is not touched.
    feed(0, "ACV", "4");
    QCOMPARE(rows(), 2);
    QCOMPARE(cell(0, 4), QVariant("3"));

    // The run waits in the box until the user decides.
    const QString file = m_dir.filePath(QStringLiteral("rescued.csv"));
    Seen seen;
    // Finds the button by its text, since it is not one of the standard buttons.
    const auto clickExport = [](QMessageBox *shown) {
        for (QAbstractButton *button : shown->buttons()) {
            if (button->text() == "Export...")
                button->click();
        }
    };
    {
        // A cancelled file dialog brings the box back with the run still in it.
        int fileDialogs = 0;
        // With cancelFirst the first file dialog gets an empty name and is cancelled, the box
        // returns, its Export button is clicked and the second dialog gets the real name. Boxes
        // are only clicked here and not noted, so seen lists the file dialogs alone.
        ModalDriver driver([&](QWidget *modal) {
            if (qobject_cast<QFileDialog *>(modal) && cancelFirst && ++fileDialogs == 1)
                answer(seen, QString(), QMessageBox::Ok)(modal);
            else if (auto *again = qobject_cast<QMessageBox *>(modal))
                // Clicked after the driver's turn: its timer does not fire inside its own slot,
                // and the file dialog this click opens needs it.
                QTimer::singleShot(0, again, [again, clickExport] { clickExport(again); });
            else
                answer(seen, file, QMessageBox::Ok)(modal);
        });
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == (exportIt ? "Export..." : "Discard"))
                button->click();
        }
        QTRY_VERIFY(!box);
        // After the box itself the file dialogs must be closed too before the results are read.
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }
    if (exportIt) {
        const QString fileDialog =
            QStringLiteral("file: Export the data to a CSV file. | CSV(*.csv)");
        const QStringList expected =
            cancelFirst ? QStringList{fileDialog, fileDialog} : QStringList{fileDialog};
        // One file dialog for a direct export, two if the first was cancelled. The run survives
        // the cancel, as both rows end with the same file.
        QCOMPARE(seen.dialogs, expected);
        QCOMPARE(readAll(file), QByteArray("No.,Date/Time,Function,Range,Value,Unit\n"
                                           "1,2026-03-14 09:26:00,DCV,6.000,1,V\n"
                                           "2,2026-03-14 09:26:01,DCV,6.000,2,V\n"));
    } else {
        // Discarding asks nothing further and writes no file.
        QVERIFY(seen.dialogs.isEmpty());
        QVERIFY(!QFile::exists(file));
    }
    QCOMPARE(m_window->statusBar()->currentMessage(), QString());
}

void TestWidgetRecords::closingWaitsForTheSave_data()
{
    QTest::addColumn<bool>("closeFirst"); // closed before it is destroyed
    QTest::newRow("closed") << true;
    QTest::newRow("destroyed") << false;
}

// A large run is handed to the save thread and the window is closed or destroyed at once. The file
// must be complete in both cases.
void TestWidgetRecords::closingWaitsForTheSave()
{
    QFETCH(bool, closeFirst);
    // A run long enough to be written still when the window goes.
    feed(1, "DCV", "1");
    const RecordRow first = m_window->m_dataModel->records().row(0);
    const int rows = 200000;
    // The remaining 199999 rows go straight into the model. They do not pass through m_readings,
    // so the ACV reading after them still has the time 09:26:01.
    m_window->m_dataModel->appendRecords(rowsAfter(first, rows - 1));
    feed(0, "ACV", "2");

    const QString file = QDir(recordings()).filePath("2026-03-14 09-26-00 DCV.csv");
    if (closeFirst) {
        // Records the messages as they come, because both appear inside close() and the second
        // replaces the first.
        QSignalSpy told(m_window->statusBar(), &QStatusBar::messageChanged);
        m_window->close();
        // Its report came before the window went, then the close saved the table's run.
        const QString acv = QDir(recordings()).filePath("2026-03-14 09-26-01 ACV.csv");
        QCOMPARE(told.size(), 2);
        QCOMPARE(told.at(0).at(0).toString(), QStringLiteral("Saved %1 DCV readings to %2")
                                                  .arg(rows)
                                                  .arg(QDir::toNativeSeparators(file)));
        QCOMPARE(told.at(1).at(0).toString(),
                 QStringLiteral("Saved 1 ACV readings to ") + QDir::toNativeSeparators(acv));
    }
    // Destroying the window has to wait for the save thread; the file is read right after this
    // line.
    m_window.reset();
    const QList<QByteArray> lines = readAll(file).split('\n');
    QCOMPARE(lines.size(), rows + 2); // the header and an empty piece after the last line feed
    // The last reading is 199999 s after the first: 2 days and 27199 s, or 7:33:19. From 09:26:00
    // on March 14 that leads to 16:59:19 on March 16.
    QCOMPARE(lines.at(rows), QByteArray("200000,2026-03-16 16:59:19,DCV,6.000,199999,V"));
}

void TestWidgetRecords::importShowsTheRecording_data()
{
    QTest::addColumn<bool>("acdc");
    QTest::newRow("DCV") << false;
    QTest::newRow("AC+DC") << true;
}

// Exports a run, deletes it, lets the window show something else and imports the file. Table,
// points, caption and hover text must match the copies taken before the export.
void TestWidgetRecords::importShowsTheRecording()
{
    QFETCH(bool, acdc);

    for (int i = 0; i < 40; ++i) {
        // Rows 4, 13, 22 and 31 are overloads, the others go up in steps of 0.5. The blanks around
        // the overload text have to survive the file.
        const QString value = i % 9 == 4 ? QStringLiteral("  O.L  ") : QString::number(i * 0.5);
        // With AC+DC every third reading from the first on is AC, 14 of the 40; the other 26 are
        // DC.
        if (acdc)
            feedEntry(acdcFunction * 256 + '1', value, i % 3 ? "DC" : "AC");
        else
            feedEntry(2 * 256 + '0', value);
    }
    const QList<QStringList> table = tableCells();
    const QStringList points = chartPoints("chart");
    const QStringList points2 = chartPoints("chart2");
    // Makes sure the run has a gap to compare at all. Both charts are searched, because with AC+DC
    // the four overloads are DC readings and so in the second one.
    QVERIFY((points + points2).join(' ').contains(" gap"));

    const QString file = m_dir.filePath(QStringLiteral("run.csv"));
    Seen seen;
    trigger("actionExport", seen, file, QMessageBox::No);
    trigger("actionDelete", seen, QString(), QMessageBox::Yes);
    QCOMPARE(rows(), 0);
    // The window the recording is shown in shows something else meanwhile.
    feed(2, "DCmV", "7");
    // Hidden by hand, so the import has to show it itself for AC+DC.
    chartNamed("chart2")->hide();

    // Emptied, so that the list checked next holds the import alone.
    seen = Seen();
    trigger("actionImport", seen, file, QMessageBox::Ok);
    // A successful import shows no box; it is reported in the status bar.
    QCOMPARE(seen.dialogs, QStringList{"file: Import a recording from a CSV file. | CSV(*.csv)"});
    QCOMPARE(tableCells(), table);
    // The points at the times of the file, an overload as a gap, as when they were recorded.
    QCOMPARE(chartPoints("chart"), points);
    QCOMPARE(chartPoints("chart2"), points2);
    QCOMPARE(!chartNamed("chart2")->isHidden(), acdc);
    QCOMPARE(chartNamed("chart")->caption(), QString(acdc ? "AC+DC: AC (V)" : "DCV (V)"));
    QCOMPARE(m_window->statusBar()->currentMessage(),
             QStringLiteral("Imported 40 readings from ") + QDir::toNativeSeparators(file));
    // The rows of the file, not those of the table before.
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("statusRows"))->text(),
             QStringLiteral("Rows: 40"));
    // The hover text of a point is its row's.
    const QStringList row = table.at(acdc ? 3 : 1);
    // Point 1 of the first chart is table row 1 for DCV but row 3 for AC+DC, where rows 1 and 2
    // are DC. The text is time, function, then value and unit without a blank.
    QCOMPARE(chartNamed("chart")->line(0)->label(1),
             QStringLiteral("%1: %2 %3%4").arg(row.at(1), row.at(2), row.at(4), row.at(5)));
}

void TestWidgetRecords::importRefusesAMalformedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");

    QTest::newRow("bad time") << QByteArray("No.,Date/Time,Function,Range,Value,Unit\n"
                                            "1,2026-03-14 09:26:00,DCV,6,1,V\n"
                                            "2,yesterday,DCV,6,1,V\n")
                              << "%1 cannot be imported: line 3: \"yesterday\" is not a time as "
                                 "yyyy-MM-dd hh:mm:ss[.zzz].";
    QTest::newRow("not a recording") << QByteArray("hello\n")
                                     << "%1 cannot be imported: line 1: the header is not "
                                        "No.,Date/Time,Function,Range,Value,Unit.";
    // A null array, unlike an empty one, means that the file is not created.
    QTest::newRow("missing") << QByteArray() << "%1 cannot be read: No such file or directory.";
}

void TestWidgetRecords::importRefusesAMalformedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    const QString file = m_dir.filePath(QStringLiteral("bad.csv"));
    if (!content.isNull()) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    feed(1, "DCV", "1");
    feed(1, "DCV", "2");
    // Copies taken before the import, to show that a refused file changes neither table nor chart.
    const QList<QStringList> before = tableCells();
    const QStringList points = chartPoints("chart");

    Seen seen;
    trigger("actionImport", seen, file, QMessageBox::Ok);
    QCOMPARE(seen.dialogs.size(), 2);
    QCOMPARE(seen.dialogs.at(1), "box: " + message.arg(QDir::toNativeSeparators(file)));
    QCOMPARE(tableCells(), before);
    QCOMPARE(chartPoints("chart"), points);
    // Recording goes on in the same table.
    feed(1, "DCV", "3");
    // The third reading is appended to the two before the import, so the refused file did not end
    // the run.
    QCOMPARE(rows(), 3);
}

void TestWidgetRecords::millisecondsInTableChartAndExport_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("off") << false;
    QTest::newRow("on") << true;
}

void TestWidgetRecords::millisecondsInTableChartAndExport()
{
    QFETCH(bool, on);

    // Starts a quarter of a second past the full one; the part after the point is needed to tell
    // the two settings apart.
    m_readings.startAt(QDateTime(QDate(2026, 3, 14), QTime(9, 26, 0, 250)));
    feed(1, "DCV", "1");
    // Starts as true, so the check for "off by default" fails if the options dialog did not
    // appear.
    bool shownOn = true;
    {
        ModalDriver driver([&](QWidget *modal) {
            auto *box = modal->findChild<QCheckBox *>(QStringLiteral("cbMilliseconds"));
            QVERIFY(box);
            shownOn = box->isChecked();
            box->setChecked(on);
            // Pressed like a user does, so the setting takes the whole way through the dialog.
            modal->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        });
        action("actionOption")->trigger();
    }
    QVERIFY(!shownOn); // off by default
    feed(1, "DCV", "2");

    // The expected texts for the two rows; table, hover text and export must show the same ones.
    const QString first = on ? "2026-03-14 09:26:00.250" : "2026-03-14 09:26:00";
    const QString second = on ? "2026-03-14 09:26:01.250" : "2026-03-14 09:26:01";
    // Rows recorded before the change show it too.
    QCOMPARE(cell(0, 1).toString(), first);
    QCOMPARE(cell(1, 1).toString(), second);
    QCOMPARE(chartNamed("chart")->line(0)->label(1), second + ": DCV 2V");
    QCOMPARE(chartNamed("chart")->milliseconds(), on);

    const QString file = m_dir.filePath(QStringLiteral("run.csv"));
    Seen seen;
    trigger("actionExport", seen, file, QMessageBox::No);
    // The export follows the setting for both rows, including the one recorded before it was
    // changed.
    QCOMPARE(readAll(file), ("No.,Date/Time,Function,Range,Value,Unit\n1," + first +
                             ",DCV,6.000,1,V\n2," + second + ",DCV,6.000,2,V\n")
                                .toUtf8());
}

void TestWidgetRecords::importKeepsTheFilesSeconds_data()
{
    QTest::addColumn<bool>("on"); // Show milliseconds
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("shown"); // in the table and a later export

    QTest::newRow("whole seconds, off") << false << "2026-03-16 16:59:19"
                                        << "2026-03-16 16:59:19";
    // A time that the file gives in whole seconds is shown without ".000" even when milliseconds
    // are on, as the file says nothing about them.
    QTest::newRow("whole seconds, on") << true << "2026-03-16 16:59:19"
                                       << "2026-03-16 16:59:19";
    QTest::newRow("milliseconds, on") << true << "2026-03-16 16:59:19.250"
                                      << "2026-03-16 16:59:19.250";
    // With the setting off the fraction is cut from the table, and so a later export lacks it too.
    QTest::newRow("milliseconds, off") << false << "2026-03-16 16:59:19.250"
                                       << "2026-03-16 16:59:19";
}

void TestWidgetRecords::importKeepsTheFilesSeconds()
{
    QFETCH(bool, on);
    QFETCH(QString, time);
    QFETCH(QString, shown);

    // Set on the window directly; the way through the options dialog is covered by the test
    // before.
    m_window->setShowMilliseconds(on);
    const QString file = m_dir.filePath(QStringLiteral("run.csv"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(
            ("No.,Date/Time,Function,Range,Value,Unit\n1," + time + ",DCV,6,1.5,V\n").toUtf8());
    }
    Seen seen;
    trigger("actionImport", seen, file, QMessageBox::Ok);
    QCOMPARE(cell(0, 1).toString(), shown);
    QCOMPARE(chartNamed("chart")->line(0)->label(0), shown + ": DCV 1.5V");

    const QString exported = m_dir.filePath(QStringLiteral("again.csv"));
    trigger("actionExport", seen, exported, QMessageBox::No);
    QCOMPARE(readAll(exported),
             ("No.,Date/Time,Function,Range,Value,Unit\n1," + shown + ",DCV,6,1.5,V\n").toUtf8());
    // Live readings keep their milliseconds.
    m_readings.startAt(QDateTime(QDate(2026, 3, 16), QTime(17, 0, 0, 250)));
    feed(1, "DCV", "2");
    // Row 0 is now the live reading: although its function is the same, it was not added to the
    // imported recording but began a new table.
    QCOMPARE(cell(0, 1).toString(),
             QString(on ? "2026-03-16 17:00:00.250" : "2026-03-16 17:00:00"));
}

namespace {

// What the recovery question showed.
struct Asked
{
    QStringList dialogs; // "box: <text>" or "file: <caption>"
    // Filled once, from the first box that shows buttons; a question that returns after a
    // cancelled dialog does not change these fields.
    QStringList buttons; // of the first box
    QString defaultButton;
    QString informative;
};

// Presses the buttons named in `choices` on the boxes in turn, answers file dialogs with
// `fileName` (cancelled when empty). Each answer comes after the driver's turn: what it opens
// needs the driver again.
std::function<void(QWidget *)> pressInTurn(Asked &asked, QStringList choices,
                                           const QString &fileName)
{
    // Mutable because each box takes one name from the handler's own copy of the list, so the
    // handler remembers how far it has come between calls.
    return [&asked, choices, fileName](QWidget *modal) mutable {
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            asked.dialogs << QStringLiteral("file: ") + dialog->windowTitle();
            QTimer::singleShot(0, dialog, [dialog, fileName] {
                // The notes answer() makes are thrown away, as the dialog was already noted above,
                // here without its filters.
                Seen ignored;
                answer(ignored, fileName, QMessageBox::Ok)(dialog);
            });
            return;
        }
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            modal->close();
            return;
        }
        asked.dialogs << QStringLiteral("box: ") + box->text();
        if (asked.buttons.isEmpty()) {
            for (QAbstractButton *button : box->buttons())
                asked.buttons << button->text();
            asked.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            asked.informative = box->informativeText();
        }
        // When the list is used up the text is empty and matches no button; the box's first button
        // is then clicked so that the box does not stay open.
        const QString choice = choices.isEmpty() ? QString() : choices.takeFirst();
        // The box is the timer's context object, so the click is dropped if the box is gone by
        // then.
        QTimer::singleShot(0, box, [box, choice] {
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == choice) {
                    button->click();
                    return;
                }
            }
            box->buttons().value(0)->click();
        });
    };
}

} // namespace

void TestWidgetRecords::importedPointsShowTheFilesClock_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("half an hour off whole hours") << QByteArray("Asia/Kolkata");
    // On 29 March 2026 clocks there go from 02:00 to 03:00. The first two times of the file are
    // then 750 ms apart, though their clock times differ by over an hour.
    QTest::newRow("across the change to summer time") << QByteArray("Europe/Berlin");
    QTest::newRow("UTC") << QByteArray("UTC");
}

// Imports one file under several time zones. Each point must hold the right instant for the zone
// and give back the clock time written in the file.
void TestWidgetRecords::importedPointsShowTheFilesClock()
{
    QFETCH(QByteArray, zone);
    // Null when the variable was not set; the guard then removes it again instead of setting it
    // empty.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    // A guard, because a failed check leaves the function early and the changed zone would reach
    // the tests after it. tzset() is needed each time for the C library to take up the variable.
    const auto restore = qScopeGuard([&saved] {
        if (saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved);
        tzset();
    });

    m_window->setShowMilliseconds(true);
    const QStringList times = {"2026-03-29 01:59:59.500", "2026-03-29 03:00:00.250",
                               "2026-07-01 12:00:00.001", "2026-12-20 10:15:30.125"};
    const QString file = m_dir.filePath(QStringLiteral("run.csv"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("No.,Date/Time,Function,Range,Value,Unit\n");
        for (int i = 0; i < times.size(); ++i)
            out.write(QStringLiteral("%1,%2,DCV,6,1.5,V\n").arg(i + 1).arg(times.at(i)).toUtf8());
    }
    Seen seen;
    trigger("actionImport", seen, file, QMessageBox::Ok);
    const ChartLine *line = chartNamed("chart")->line(0);
    QCOMPARE(line->count(), times.size());
    for (int i = 0; i < times.size(); ++i) {
        const ChartPoint &point = line->point(i);
        const QString &time = times.at(i);
        // The instant of the file's clock time, which the axis shows again, as the hover text.
        QCOMPARE(point.msecs, QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                                  .toMSecsSinceEpoch());
        // The way back: from the instant to the file's clock time, in the zone still in force.
        QCOMPARE(point.time().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), time);
        QCOMPARE(line->label(i), time + ": DCV 1.5V");
    }
}

void TestWidgetRecords::recoveryQuestionNamesTheRun_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QStringList>("readings");
    QTest::addColumn<QString>("text");

    const QDateTime morning(QDate(2026, 3, 14), QTime(9, 26, 0));
    QTest::newRow("one function")
        << morning << QStringList{"DCV=1", "DCV=2", "DCV=3"}
        << "The last recording did not end normally: 3 DCV readings from 09:26:00 to 09:26:02.";
    // With more than one function the names are listed in brackets, in the order they first occur.
    QTest::newRow("several functions")
        << morning << QStringList{"DCV=1", "DCV=2", "ACV=3"}
        << "The last recording did not end normally: 3 readings (DCV, ACV) from 09:26:00 to "
           "09:26:02.";
    // The parts AC and DC are not told apart in the question, so the text counts two AC+DC
    // readings.
    QTest::newRow("AC+DC is one function")
        << morning << QStringList{"AC+DC: AC=1", "AC+DC: DC=2"}
        << "The last recording did not end normally: 2 AC+DC readings from 09:26:00 to 09:26:01.";
    // The readings fall on two days, so the text gives full dates instead of the time alone.
    QTest::newRow("across midnight")
        << QDateTime(QDate(2026, 3, 14), QTime(23, 59, 59)) << QStringList{"DCV=1", "DCV=2"}
        << "The last recording did not end normally: 2 DCV readings from 2026-03-14 23:59:59 to "
           "2026-03-15 00:00:00.";
}

void TestWidgetRecords::recoveryQuestionNamesTheRun()
{
    QFETCH(QDateTime, start);
    QFETCH(QStringList, readings);
    QFETCH(QString, text);

    // Set before the journal is written, since its readings take their times from here.
    m_readings.startAt(start);
    leaveJournal(readings);
    Asked asked;
    startAgain(pressInTurn(asked, {"Discard"}, QString()));
    QCOMPARE(asked.dialogs, QStringList{"box: " + text});
    QCOMPARE(asked.buttons.size(), 3);
    for (const char *button : {"Restore", "Export...", "Discard"})
        QVERIFY2(asked.buttons.contains(button), button);
    // Pressing Enter must keep the recording, so Restore is the default and not Discard.
    QCOMPARE(asked.defaultButton, QStringLiteral("Restore"));
    QVERIFY(!asked.informative.isEmpty());
    // Discarded: the journal goes and nothing comes back or is saved.
    QCOMPARE(rows(), 0);
    // Checked with the wait for the save thread, so a late save would not go unnoticed.
    QVERIFY(savedRuns().isEmpty());
}

void TestWidgetRecords::recoveryRestoresTheRun_data()
{
    QTest::addColumn<QString>("next"); // the function of the next reading
    QTest::addColumn<int>("rows");     // in the table afterwards
    QTest::addColumn<QStringList>("saved");

    // Three restored rows and the new one make four, and nothing is saved because the run is still
    // going on.
    QTest::newRow("same function goes on") << "DCV" << 4 << QStringList{};
    // The restored run ends like a live one: it is saved under the time of its first reading, and
    // only the new reading is left in the table.
    QTest::newRow("another function saves it")
        << "ACV" << 1 << QStringList{"2026-03-14 09-26-00 DCV.csv"};
}

void TestWidgetRecords::recoveryRestoresTheRun()
{
    QFETCH(QString, next);
    QFETCH(int, rows);
    QFETCH(QStringList, saved);

    leaveJournal({"DCV=1.5", "DCV=2.5", "DCV= O.L "});
    Asked asked;
    startAgain(pressInTurn(asked, {"Restore"}, QString()));
    QCOMPARE(asked.dialogs.size(), 1);

    // Back in the table and the chart as they were recorded, an overload as a gap.
    QCOMPARE(this->rows(), 3);
    QCOMPARE(cell(2, 4).toString(), QStringLiteral(" O.L "));
    QStringList values;
    // Only the value is compared, the last piece of each point's text; the overload has no number
    // and comes back as a gap.
    for (const QString &point : chartPoints("chart"))
        values << point.section(' ', -1);
    QCOMPARE(values, (QStringList{"1.5", "2.5", "gap"}));
    QCOMPARE(chartNamed("chart")->caption(), QStringLiteral("DCV (V)"));
    QCOMPARE(m_window->statusBar()->currentMessage(),
             QStringLiteral("Restored 3 readings of the last recording"));
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("statusRows"))->text(),
             QStringLiteral("Rows: 3"));

    // Recorded on as the live run.
    feedEntry((next == "DCV" ? 2 : 0) * 256 + '0', "4");
    // The reading fed just before uses key 2 * 256 + 48 = 560 for DCV and 48 for ACV. The table
    // has to treat it as following the restored rows.
    QCOMPARE(this->rows(), rows);
    QCOMPARE(chartPoints("chart").size(), rows);
    QCOMPARE(savedRuns(), saved);
    if (!saved.isEmpty()) {
        const QList<QByteArray> lines =
            readAll(QDir(recordings()).filePath(saved.first())).split('\n');
        QCOMPARE(lines.size(), 3 + 2); // the header and an empty piece after the last line feed
        QCOMPARE(lines.at(3), QByteArray("3,2026-03-14 09:26:02,DCV,6, O.L ,V"));
    }
}

void TestWidgetRecords::recoveryExportNamesTheFile()
{
    leaveJournal({"DCV=1", "DCV=2"});
    const QString file = m_dir.filePath(QStringLiteral("rescued.csv"));
    Asked asked;
    // The first file dialog is cancelled: the question comes again.
    int fileDialogs = 0;
    // Two choices, as the question is asked twice. Both handlers write to the same notes, so the
    // dialogs are listed in the order they appeared.
    auto press = pressInTurn(asked, {"Export...", "Export..."}, file);
    auto cancelFirst = pressInTurn(asked, {}, QString());
    startAgain([&](QWidget *modal) {
        if (qobject_cast<QFileDialog *>(modal) && ++fileDialogs == 1)
            cancelFirst(modal);
        else
            press(modal);
    });
    const QString question =
        "box: The last recording did not end normally: 2 DCV readings from 09:26:00 to 09:26:01.";
    const QString fileDialog = "file: Export the data to a CSV file.";
    // Question, cancelled file dialog, question again, file dialog with a name: cancelling does
    // not lose the journal's run.
    QCOMPARE(asked.dialogs, (QStringList{question, fileDialog, question, fileDialog}));
    QCOMPARE(readAll(file), QByteArray("No.,Date/Time,Function,Range,Value,Unit\n"
                                       "1,2026-03-14 09:26:00,DCV,6,1,V\n"
                                       "2,2026-03-14 09:26:01,DCV,6,2,V\n"));
    QCOMPARE(m_window->statusBar()->currentMessage(),
             "Exported 2 readings of the last recording to " + QDir::toNativeSeparators(file));
    // Exporting does not restore; the table starts empty.
    QCOMPARE(rows(), 0);
}

// What the window does with the record flow's steps: every reading deleted once used (the table
// keeps a copy of a recorded one), the panel showing every one, a new table emptying the table
// and the charts.
void TestWidgetRecords::recordFlowAppliedToTableAndPanel()
{
    // A limit of one reading: the first fills it and the second is over it.
    m_window->m_meter->setInfinite(false);
    m_window->m_meter->setSamplePoints(1);
    m_window->m_meter->setSkipRepeat(true);

    // The guarded pointer becomes null when the window deletes the reading, which is how the
    // ownership is checked below.
    QPointer<DmmData> recorded = m_readings.make(2, "DCV", "1.000").release();
    feedReading(recorded);
    // Held back by the limit.
    QPointer<DmmData> overCapacity = m_readings.make(2, "DCV", "2.000").release();
    feedReading(overCapacity);
    // The display shows the second reading although the limit keeps it out of the table.
    QCOMPARE(m_window->findChild<QLineEdit *>("lcdPrimary")->text(), QStringLiteral("2.000"));
    m_window->m_meter->setInfinite(true);
    // Dropped by the repeat filter.
    QPointer<DmmData> repeated = m_readings.make(2, "DCV", "1.000").release();
    // The limit is lifted by now, so only the filter can hold this one back. It equals the last
    // recorded value, 1.000, not the 2.000 shown in between.
    feedReading(repeated);

    QVERIFY(!recorded);
    QVERIFY(!overCapacity);
    QVERIFY(!repeated);
    // Of three readings one was recorded, and its text is still right after the reading itself was
    // deleted.
    QCOMPARE(rows(), 1);
    QCOMPARE(cell(0, 4).toString(), QStringLiteral("1.000"));
    QCOMPARE(chartNamed("chart")->line(0)->count(), 1);
    // Null is ignored.
    feedReading(nullptr);
    QCOMPARE(rows(), 1);

    // Another function: the table lets go of what it held and starts again.
    feed(0, "ACV", "0.5");
    QCOMPARE(rows(), 1);
    QCOMPARE(cell(0, 2).toString(), QStringLiteral("ACV"));
    QCOMPARE(chartNamed("chart")->line(0)->count(), 1);
    // A single point with the new value, so the old one was removed and not just added to.
    QCOMPARE(chartNamed("chart")->line(0)->point(0).value, 0.5);
}

void TestWidgetRecords::recordFlowAppliedToTheCharts()
{
    DMMChart *chart = chartNamed("chart");
    DMMChart *chart2 = chartNamed("chart2");
    // Start from the opposite settings so that the window has to set them.
    chart->setPrefixScaling(false);
    chart2->setPrefixScaling(true);
    // A resistance reading needs the prefix on the first chart and no second chart. The window has
    // to turn the scaling on, as the test has just switched it off.
    feed(6, "RES", "1.5");
    QVERIFY(chart->prefixScaling());
    QVERIFY(chart2->isHidden());

    // The RES reading took second 0, so these four have seconds 1 to 4: AC at 1 and 3, DC at 2 and
    // 4.
    feed(25, "AC+DC: AC", "1.1", "AC");
    feed(25, "AC+DC: DC", "2.1", "DC");
    feed(25, "AC+DC: AC", "1.2", "AC");
    feed(25, "AC+DC: DC", "2.2", "DC");
    QCOMPARE(rows(), 4);
    QVERIFY(!chart2->isHidden());
    // With AC+DC both charts lose the prefix scaling, the second one against the setting made
    // above.
    QVERIFY(!chart->prefixScaling());
    QVERIFY(!chart2->prefixScaling());
    QCOMPARE(chart->line(0)->count(), 2);
    QCOMPARE(chart2->line(0)->count(), 2);
    QCOMPARE(chart->line(0)->point(1).value, 1.2);
    QCOMPARE(chart2->line(0)->point(1).value, 2.2);
    // Each point's hover text comes from its own row of the table.
    QCOMPARE(chart->line(0)->label(1), QStringLiteral("2026-03-14 09:26:03: AC+DC: AC 1.2V"));
    QCOMPARE(chart2->line(0)->label(0), QStringLiteral("2026-03-14 09:26:02: AC+DC: DC 2.1V"));

    // Leaving the function hides the second chart and clears the first.
    feed(2, "DCV", "5");
    QVERIFY(chart2->isHidden());
    QCOMPARE(chart->line(0)->count(), 1);
    // Coming back clears the second chart too.
    feed(25, "AC+DC: DC", "2.4", "DC");
    QVERIFY(!chart2->isHidden());
    // The returning reading is DC, so it goes to the second chart. The first has been cleared and
    // stays empty until an AC reading comes.
    QCOMPARE(chart->line(0)->count(), 0);
    QCOMPARE(chart2->line(0)->count(), 1);
    QCOMPARE(chart2->line(0)->label(0), QStringLiteral("2026-03-14 09:26:06: AC+DC: DC 2.4V"));
}

// The dock's figures against a direct computation over the run's rows and over the rows of
// the chart's zoomed range, in volts from a millivolt function, overloads counted apart.
void TestWidgetRecords::statisticsOfRunAndZoomedRange()
{
    const int key = 3 * 256 + '1'; // DCmV
    std::vector<QString> texts;
    // Overloads at 5, 16, 27 and so on to 71: seven of 80, leaving 73 values. Those run from 10.00
    // to 14.50 in steps of 0.25 and repeat, so the extremes occur more than once.
    for (int i = 0; i < 80; ++i)
        texts.push_back(i % 11 == 5 ? QStringLiteral("OL")
                                    : QString::number(10.0 + (i * 37 % 19) * 0.25, 'f', 2));
    for (const QString &text : texts)
        feedEntry(key, text);
    QCOMPARE(rows(), 80);
    auto *dock = m_window->findChild<QDockWidget *>(QStringLiteral("dwStatistics"));
    QVERIFY(dock);
    QVERIFY(dock->isHidden());
    action("actionStatistics")->trigger();
    QVERIFY(dock->isVisible());
    // Without this the chart could still change its size after the drag points were worked out
    // from it.
    QApplication::processEvents(); // the docks take their new sizes

    DMMChart *chart = chartNamed("chart");
    chart->picture();
    // The middle half of the points.
    const QRect plot = chart->plotRect();
    // From a quarter to three quarters of the plot's width, one pixel inside its top and bottom
    // edges.
    const QPoint from = plot.topLeft() + QPoint(plot.width() / 4, 1);
    const QPoint to = plot.topLeft() + QPoint(plot.width() * 3 / 4, plot.height() - 1);
    QTest::mousePress(chart, Qt::LeftButton, Qt::NoModifier, from);
    // Straight to the chart: in a whole window QTest's moves go where the cursor is.
    QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
    QTest::mouseRelease(chart, Qt::LeftButton, Qt::NoModifier, to);
    // Drawn again before the first and last visible index are read.
    chart->picture();
    QVERIFY(chart->isZoomed());
    const int first = chart->firstIndex();
    const int last = chart->lastIndex();
    // The zoomed range must leave out points at both ends; otherwise its figures could equal those
    // of the run and prove nothing.
    QVERIFY(first > 0 && last < 79);

    // Works out the figures anew from the texts that were fed, for the rows from one index to the
    // other, both included. The results are put in the order in which the dock lists them.
    const auto figures = [&](int from, int to) {
        QStringList out;
        std::vector<double> values;
        int overloads = 0;
        int minAt = -1;
        int maxAt = -1;
        for (int i = from; i <= to; ++i) {
            if (texts[std::size_t(i)] == QLatin1String("OL")) {
                ++overloads;
                continue;
            }
            // The readings are in millivolts and the dock shows volts, so "12.50" counts as
            // 0.0125.
            const double v = texts[std::size_t(i)].toDouble() / 1000.0;
            // Strictly less, so of equal minima the earliest is kept and its time is the one
            // expected; the maximum works alike.
            if (minAt < 0 || v < texts[std::size_t(minAt)].toDouble() / 1000.0)
                minAt = i;
            if (maxAt < 0 || v > texts[std::size_t(maxAt)].toDouble() / 1000.0)
                maxAt = i;
            values.push_back(v);
        }
        double sum = 0.0;
        for (double v : values)
            sum += v;
        // Overloads are not in the values, so they touch neither the mean nor the deviation.
        const double mean = sum / double(values.size());
        double squares = 0.0;
        for (double v : values)
            squares += (v - mean) * (v - mean);
        const auto timeOf = [&](int i) { return cell(i, 1).toString(); };
        const auto at = [&](int i) {
            return RunStatistics::valueText(texts[std::size_t(i)].toDouble() / 1000.0, "V") +
                   " at " + timeOf(i);
        };
        // The deviation is that of a sample, divided by n - 1. The times and the duration cover
        // the whole range, overloads included: at one reading a second the run gives 79 * 1000 =
        // 79000 ms.
        out << QString::number(values.size()) << at(minAt) << at(maxAt)
            << RunStatistics::valueText(mean, "V")
            << RunStatistics::valueText(std::sqrt(squares / double(values.size() - 1)), "V")
            << timeOf(from) << timeOf(to) << RunStatistics::durationText((to - from) * 1000LL)
            << QString::number(overloads);
        return out;
    };

    // Emptied first, so text left from earlier cannot pass for the copied figures.
    QApplication::clipboard()->clear();
    QTest::mouseClick(m_window->findChild<QPushButton *>("btnCopyStatistics"), Qt::LeftButton);
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    QCOMPARE(lines.value(0), QStringLiteral("\tRun\tVisible range"));
    const QStringList run = figures(0, 79);
    const QStringList range = figures(first, last);
    for (int row = 0; row < run.size(); ++row) {
        const QStringList columns = lines.value(row + 1).split('\t');
        QCOMPARE(columns.size(), 3);
        QCOMPARE(columns.at(1), run.at(row));
        QCOMPARE(columns.at(2), range.at(row));
    }
    QCOMPARE(lines.value(1).section('\t', 0, 0), QStringLiteral("Count"));
}

// Supplies main() with an application object, which the widgets, the clipboard and the dialogs
// need.
QTEST_MAIN(TestWidgetRecords)
#include "TestWidgetRecords.moc"
