/*
 * Runs the application's window through its actions and checks the table, the charts, the files
 * written and the modal windows shown. Every test starts with a new window and an empty temporary
 * folder, and readings go straight into the window's display slot. A modal window blocks the call
 * that opened it, so a ModalDriver has to be in place before an action is triggered; its timer
 * fires inside the nested event loop and answers the window. What was shown is collected in a
 * Seen, and URLs to be opened are caught in a list, both to be compared after the action returns.
 */
#include "ChartLine.h"
#include "DMMChart.h"
#include "DmmData.h"
#include "LocalFileOpener.h"
#include "Readings.h"
#include "Widget.h"

#include <QAbstractButton>
#include <QAction>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <functional>
#include <memory>

namespace {

// Function number fed for the AC and DC halves of a combined reading, for which the window is
// expected to show its second chart.
constexpr int acdcFunction = 25;

// Hands every modal window that comes up to the handler, which must close it. Polls the event
// loop that the window under test runs.
class ModalDriver : public QObject
{
public:
    // Polling starts at once and ends with the object, so the driver must live in a scope that
    // encloses the triggering call.
    explicit ModalDriver(std::function<void(QWidget *)> handler) : m_handler(std::move(handler))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || m_seen.contains(modal))
                return;
            // Marked before the handler runs, so that a tick arriving while the window is still
            // closing does not hand it over a second time.
            m_seen.append(modal);
            m_handler(modal);
        });
        m_timer.start(5);
    }

private:
    std::function<void(QWidget *)> m_handler;
    QTimer m_timer;
    // QPointer turns null when its window is destroyed, so a later window created at the same
    // address is not taken for one already handled.
    QList<QPointer<QWidget>> m_seen;
};

// What the windows under test showed, in order.
struct Seen
{
    QStringList dialogs; // "file: <caption> | <filter>" or "box: <text>"
    // One entry per message box only, so the indexes differ from those of dialogs: after a file
    // dialog and a box, the box is dialogs[1] but buttons[0].
    QList<QMessageBox::StandardButtons> buttons;
};

// Answers a file dialog with a name, or cancels it when the name is empty; answers message
// boxes with the given button.
std::function<void(QWidget *)> answer(Seen &seen, const QString &fileName,
                                      QMessageBox::StandardButton button)
{
    // seen is captured by reference and must outlive the driver that holds this function; the name
    // and the button are copied.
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
            // The dialog is rejected before QFAIL, which returns from this lambda only. Left open,
            // it would block the test for good, since the driver hands over each window once.
            if (!nameField) {
                dialog->reject();
                QFAIL("the file dialog has no name field");
            }
            nameField->setText(fileName);
            // Straight past the dialog's own overwrite question.
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            seen.dialogs.append(QStringLiteral("box: ") + box->text());
            seen.buttons.append(box->standardButtons());
            // A box without the wanted button gets its first one pressed instead, so it still
            // closes. exportFailureSaysSo() relies on this: it asks for Yes, and the box has only
            // Ok.
            QAbstractButton *pressed = box->button(button);
            if (!pressed)
                pressed = box->buttons().value(0);
            pressed->click();
        } else {
            // An unexpected window is closed and recorded, so the test fails on the comparison of
            // dialogs instead of hanging.
            seen.dialogs.append(QStringLiteral("other: ") + modal->metaObject()->className());
            modal->close();
        }
    };
}

QByteArray readAll(const QString &path)
{
    // A file that cannot be opened reads as empty, so callers must compare with content that is
    // not.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Compared with the whole text of the box, so the wording and the \r\n must match the window's
// exactly.
const QString exportedText =
    QStringLiteral("The datas is exported successfully.\r\nDo you want to open this file?");
const QString failedText = QStringLiteral("The datas is exported failed.");

} // namespace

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
    void printShowsThePreview();
    void chartImages_data();
    void chartImages();
    void chartImageThatCannotBeWritten_data();
    void chartImageThatCannotBeWritten();

private:
    void feed(int function, const QString &functionText, const QString &value,
              const QString &acdc = QString());
    QAction *action(const char *name) const;
    DMMChart *chartNamed(const char *name) const;
    int rows() const { return m_window->findChild<QTableView *>("tv")->model()->rowCount(); }
    QVariant cell(int row, int column) const;
    void trigger(const char *actionName, Seen &seen, const QString &fileName,
                 QMessageBox::StandardButton button);

    Readings m_readings; // outlives the window, which keeps the readings
    std::unique_ptr<Widget> m_window;
    // The URLs the handler set in init() received during the current test.
    QList<QUrl> m_opened;
    // A fresh folder for every test function.
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Refers to the folder m_tmp owns, and is of use only as long as that exists.
    QDir m_dir;
};

void TestWidgetRecords::init()
{
    // Qt Test calls init() and cleanup() around each data row too, so a run.csv left by one row is
    // gone in the next.
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_dir = QDir(m_tmp->path());
    m_opened.clear();
    // Set before the window exists, so that a test never starts a real viewer.
    LocalFileOpener::setHandler([this](const QUrl &url) {
        m_opened.append(url);
        return true;
    });
    m_window = std::make_unique<Widget>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The first reading is stamped 09:26:00 and the next 09:26:01, which the expected CSV text
    // depends on.
    m_readings.startAt(QDateTime(QDate(2026, 3, 14), QTime(9, 26, 0)));
}

void TestWidgetRecords::cleanup()
{
    // The window goes first, while the handler and the folder it may use are still there. The
    // handler captures this, so it is removed as well and cannot outlast the test object.
    m_window.reset();
    LocalFileOpener::setHandler({});
    m_tmp.reset();
}

void TestWidgetRecords::feed(int function, const QString &functionText, const QString &value,
                             const QString &acdc)
{
    // release() takes the reading out of its smart pointer, and nothing in this class deletes it
    // afterwards.
    DmmData *data =
        m_readings.make(function, functionText, value, QStringLiteral("V"), acdc).release();
    // A range text unlike the full scale, so the export is seen to copy the reading's own.
    data->setRangeText(QStringLiteral("6.000"));
    // The slot is looked up by name at run time, so a changed name or argument type shows up here
    // as a failure and not at compile time. The direct connection runs it before feed() returns,
    // so callers can check the rows at once.
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "slotDmmDisplay", Qt::DirectConnection,
                                      Q_ARG(const DmmData *, data)));
}

QAction *TestWidgetRecords::action(const char *name) const
{
    // Searches all descendants by object name and gives null when none matches. Callers use the
    // result unchecked, so the names in the tests must follow those in the window.
    return m_window->findChild<QAction *>(QLatin1String(name));
}

DMMChart *TestWidgetRecords::chartNamed(const char *name) const
{
    return m_window->findChild<DMMChart *>(QLatin1String(name));
}

QVariant TestWidgetRecords::cell(int row, int column) const
{
    const QAbstractItemModel *model = m_window->findChild<QTableView *>("tv")->model();
    return model->data(model->index(row, column));
}

void TestWidgetRecords::trigger(const char *actionName, Seen &seen, const QString &fileName,
                                QMessageBox::StandardButton button)
{
    // trigger() returns only after the modal windows it opened are closed, so the driver must
    // already be polling. Once this function returns, seen is complete.
    ModalDriver driver(answer(seen, fileName, button));
    action(actionName)->trigger();
}

void TestWidgetRecords::deleteAsks_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
    // Stands for closing the box without pressing a button; deleteAsks() turns it into reject().
    QTest::newRow("closed") << int(QMessageBox::Escape) << false;
}

void TestWidgetRecords::deleteAsks()
{
    QFETCH(int, button);
    QFETCH(bool, deleted);

    for (const char *value : {"1.001", "1.002", "1.003"})
        feed(1, "DCV", QString::fromLatin1(value));
    // Taken before the deletion, to show afterwards that the display was left alone.
    const QString lcd = m_window->findChild<QLineEdit *>("lcdPrimary")->text();

    Seen seen;
    {
        ModalDriver driver([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            seen.dialogs.append(box->text());
            seen.buttons.append(box->standardButtons());
            // The box has no Escape button to click, so this case must go through reject().
            if (button == QMessageBox::Escape)
                box->reject();
            else
                box->button(QMessageBox::StandardButton(button))->click();
        });
        action("actionDelete")->trigger();
    }
    QCOMPARE(seen.dialogs, QStringList{"Are you sure you want to delete this data?"});
    QCOMPARE(seen.buttons.value(0), QMessageBox::Yes | QMessageBox::No);

    QCOMPARE(rows(), deleted ? 0 : 3);
    QCOMPARE(chartNamed("chart")->hasData(), !deleted);
    // The LCD keeps what it shows.
    QCOMPARE(m_window->findChild<QLineEdit *>("lcdPrimary")->text(), lcd);

    // The meter keeps sending: the next reading is row 1 after a delete.
    feed(1, "DCV", "1.004");
    QCOMPARE(rows(), deleted ? 1 : 4);
    // Column 0 holds the running number, counted from 1, and column 4 the value. After a delete
    // the new reading is number 1, otherwise number 4.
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
    QTest::newRow("suffix added") << "run"
                                  << "run.csv" << int(QMessageBox::Yes);
}

void TestWidgetRecords::exportWritesAndOffersToOpen()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QFETCH(int, button);

    // The leading space and the overload text must reach the CSV file unchanged.
    feed(1, "DCV", " 1.234");
    feed(1, "DCV", "-OL");
    const QString file = m_dir.filePath(written);
    // Whatever was there is replaced.
    {
        // 4096 bytes are more than the export writes, so old content that was not truncated would
        // show up at the end of the file.
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4096, 'x'));
    }

    Seen seen;
    trigger("actionExport", seen, m_dir.filePath(chosen), QMessageBox::StandardButton(button));
    QCOMPARE(seen.dialogs, (QStringList{"file: Export the data to a CSV file. | CSV(*.csv)",
                                        "box: " + exportedText}));
    QCOMPARE(seen.buttons.value(0), QMessageBox::Yes | QMessageBox::No);
    // Lines end in a bare \n. The range is the 6.000 set in feed().
    QCOMPARE(readAll(file), QByteArray("No.,Date/Time,Function,Range,Value,Unit\n"
                                       "1,2026-03-14 09:26:00,DCV,6.000, 1.234,V\n"
                                       "2,2026-03-14 09:26:01,DCV,6.000,-OL,V\n"));
    // The file is written whatever the answer is; the button decides only whether it is opened.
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
    // This device can be opened, but every write to it fails for lack of space, so the error comes
    // up later than with a missing folder.
    QTest::newRow("full disk") << "/dev/full" << qt_error_string(ENOSPC);
}

void TestWidgetRecords::exportFailureSaysSo()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    // filePath() returns an absolute name unchanged, so /dev/full does not end up below the test's
    // folder.
    const QString target = m_dir.filePath(name);
    if (target == QLatin1String("/dev/full") && !QFile::exists(target))
        QSKIP("no /dev/full here");
    // At some 40 bytes a row this makes about 80 KB, more than QFile buffers, so writing can fail
    // midway and not just at the final flush.
    for (int i = 0; i < 2000; ++i)
        feed(1, "DCV", QString::number(i));

    Seen seen;
    trigger("actionExport", seen, target, QMessageBox::Yes);
    // The failure and nothing of success.
    QCOMPARE(seen.dialogs.size(), 2);
    // What failed and why on a second line.
    QCOMPARE(seen.dialogs.at(1), "box: " + failedText + '\n' + target + ": " + reason);
    QCOMPARE(seen.buttons.at(0), QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(m_opened.isEmpty());
    // A failed export must not cost any readings.
    QCOMPARE(rows(), 2000);
}

void TestWidgetRecords::exportCancelledAtTheDialog()
{
    feed(1, "DCV", "1.000");
    Seen seen;
    // The empty name makes answer() cancel the dialog. The file dialog must then be the only
    // window: neither success nor failure is reported.
    trigger("actionExport", seen, QString(), QMessageBox::Yes);
    QCOMPARE(seen.dialogs.size(), 1);
    QVERIFY(seen.dialogs.at(0).startsWith("file: "));
    QVERIFY(m_opened.isEmpty());
}

void TestWidgetRecords::manualOpensThePdf()
{
    // No driver is running here, so the action must not bring up a modal window, which would block
    // the test.
    action("actionManual")->trigger();
    // Must come before first(), which needs a list that is not empty.
    QCOMPARE(m_opened.size(), 1);
    const QUrl url = m_opened.first();
    QVERIFY(url.isLocalFile());
    QCOMPARE(QFileInfo(url.toLocalFile()).fileName(), "Software User Manual.pdf");
    // Built next to the program: a real document, not a missing file.
    QVERIFY2(readAll(url.toLocalFile()).startsWith("%PDF-"), qPrintable(url.toLocalFile()));
}

void TestWidgetRecords::printShowsThePreview()
{
    // Enough rows to overflow one page, so the preview has to break the table over at least two.
    for (int i = 0; i < 80; ++i)
        feed(1, "DCV", QString::number(i));
    // Stays -1 if no preview comes up, and the check below then fails and prints it.
    int pages = -1;
    {
        ModalDriver driver([&](QWidget *modal) {
            auto *dialog = qobject_cast<QPrintPreviewDialog *>(modal);
            QVERIFY(dialog);
            // Read before reject(), as the preview may be gone once the action returns.
            pages = dialog->findChild<QPrintPreviewWidget *>()->pageCount();
            dialog->reject();
        });
        action("actionPrint")->trigger();
    }
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    QCOMPARE(rows(), 80);
}

void TestWidgetRecords::chartImages_data()
{
    QTest::addColumn<bool>("acdc");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("one chart") << false << "run.jpg" << QStringList{"run.jpg"};
    QTest::newRow("one chart, suffix added") << false << "run" << QStringList{"run.jpg"};
    QTest::newRow("ac+dc") << true << "run.jpg" << QStringList{"run_1.jpg", "run_2.jpg"};
    QTest::newRow("ac+dc, suffix added") << true << "run" << QStringList{"run_1.jpg", "run_2.jpg"};
}

void TestWidgetRecords::chartImages()
{
    QFETCH(bool, acdc);
    QFETCH(QString, chosen);
    QFETCH(QStringList, files);

    // For AC+DC the six readings form three pairs: even i feeds the AC half and odd i the DC half,
    // so values 1, 3, 5 are AC and 2, 4, 6 are DC.
    for (int i = 0; i < 6; ++i) {
        if (acdc)
            feed(acdcFunction, i % 2 ? "AC+DC: DC" : "AC+DC: AC", QString::number(i + 1),
                 i % 2 ? "DC" : "AC");
        else
            feed(1, "DCV", QString::number(i + 1));
    }
    // isHidden() tells whether the chart itself was hidden, regardless of the state of its
    // parents.
    QCOMPARE(!chartNamed("chart2")->isHidden(), acdc);

    Seen seen;
    trigger("actionSaveImage", seen, m_dir.filePath(chosen), QMessageBox::Ok);
    // The file dialog is the only window: unlike the CSV export, a saved image is not announced.
    QCOMPARE(seen.dialogs,
             QStringList{"file: Export the chart to a JPEG file. | JPEG File(*.jpg)"});

    // The whole folder is compared, in name order, so a stray run.jpg beside run_1.jpg and
    // run_2.jpg would fail.
    QStringList written = m_dir.entryList(QDir::Files, QDir::Name);
    QCOMPARE(written, files);
    QList<QSize> sizes;
    for (const QString &name : files) {
        QImageReader reader(m_dir.filePath(name));
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        sizes.append(reader.size());
    }
    // Each image has the size of its chart on screen, the first file showing chart and the second
    // chart2.
    QCOMPARE(sizes.first(), chartNamed("chart")->size());
    if (acdc)
        QCOMPARE(sizes.last(), chartNamed("chart2")->size());
}

void TestWidgetRecords::chartImageThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("missing folder") << "no/such/folder/run.jpg";
    // The name already has a suffix, so .jpg is not added as it is for a plain run, and no image
    // format goes by data.
    QTest::newRow("no image format") << "run.data";
}

void TestWidgetRecords::chartImageThatCannotBeWritten()
{
    QFETCH(QString, name);
    const QString chosen = m_dir.filePath(name);
    feed(1, "DCV", "1.000");
    Seen seen;
    trigger("actionSaveImage", seen, chosen, QMessageBox::Ok);
    QCOMPARE(seen.dialogs.size(), 2);
    QVERIFY2(seen.dialogs.at(1).startsWith("box: The chart could not be saved to"),
             qPrintable(seen.dialogs.at(1)));
    // The message shows the path with the platform's separators, so the expected name is converted
    // the same way.
    QVERIFY(seen.dialogs.at(1).contains(QDir::toNativeSeparators(chosen)));
}

// Creates a full QApplication, which the widgets and dialogs here require.
QTEST_MAIN(TestWidgetRecords)
#include "TestWidgetRecords.moc"
