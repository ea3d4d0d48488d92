// SPDX-License-Identifier: MIT
#include "ChartLine.h"
#include "DMMChart.h"
#include "DataModel.h"
#include "MeterCable.h"
#include "MyDmm.h"
#include "OptionsFile.h"
#include "Portivo.h"
#include "Readings.h"
#include "RecordJournal.h"
#include "RecordView.h"
#include "Widget.h"

#include <meterplatform/bench.h>

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// Debug lines written while a test runs; a normal run must write none.
QStringList debugLines;

// Qt takes a plain function as message handler, so the lines go to a list at file scope.
// normalRunWritesNoDebugLines() installs it for the length of one connection and then puts the
// earlier handler back.
void keepDebugLines(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Other kinds of message are dropped, not passed on to the earlier handler, so warnings do not
    // reach the test log while this one is installed.
    if (type == QtDebugMsg)
        debugLines << text;
}

// Counts the paint events a widget gets.
class PaintCount : public QObject
{
public:
    // The counter has no parent and does not own the widget. It can live on the stack, as Qt takes
    // an event filter off the widget when the filter object is destroyed.
    explicit PaintCount(QWidget *widget) { widget->installEventFilter(this); }
    // Counts from construction on, so a paint still pending at that moment is counted too. Process
    // the events first for a clean start.
    int paints = 0;

protected:
    // Sees the widget's events before the widget does. Returning false lets each one go on, so the
    // widget still paints as usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The comparison adds 1 for a paint event and 0 for other events.
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

// What the window shows of its own state on the virtual bench: the status bar, recording and
// pausing, the LCD after the connection ends, the meter model against an AC+DC meter, the meter
// family found and remembered, the record table's place while rows arrive, and a quiet terminal.
class TestWindowState : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void statusBar_data();
    void statusBar();
    void journalSizeInTheStatusBar_data();
    void journalSizeInTheStatusBar();
    void journalOnAFullDiskInTheStatusBar();
    void pausedRecordsNothingWhileTheLcdGoesOn();
    void lcdGreyedWhenTheConnectionEnds_data();
    void lcdGreyedWhenTheConnectionEnds();
    void acdcMeter_data();
    void acdcMeter();
    void meterFamily_data();
    void meterFamily();
    void tableKeepsItsPlaceWhileRowsArrive();
    void copiesSelectedRowsUpToTheLimit_data();
    void copiesSelectedRowsUpToTheLimit();
    void columnsFillAWiderDock();
    void columnsFitWithMilliseconds();
    void lastingFieldsStandApart();
    void messageDoesNotCoverTheBridge();
    void passingMessageGoes();
    void fieldsRepaintWhenTheyChange();
    void normalRunWritesNoDebugLines();

private:
    void makeWindow();
    void connectMeter();
    QString field(const char *name) const;
    bool fieldShown(const char *name) const;
    // Needs makeWindow() first, and the name must be that of an action in the window: the callers
    // use the pointer without a null check.
    QAction *action(const char *name) const
    {
        return m_window->findChild<QAction *>(QLatin1String(name));
    }
    // Asks the data model, not the view, so it tells what was recorded whatever the table shows.
    // Tests with a local variable of the same name call it as this->rows().
    int rows() const { return m_window->m_dataModel->rowCount(); }

    // Holds the options file of one test run. A new directory for each run keeps settings from
    // passing from one data row to the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    Readings m_readings; // outlives the window, which keeps the readings
    // Empty until makeWindow(), so that a test can first set the bench and write options.xml.
    std::unique_ptr<Widget> m_window;
};

// QtTest calls this before every test function and again for every data row, so each row starts
// with an empty directory and a fresh bench.
void TestWindowState::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Only the path is set; the file does not exist yet. acdcMeter() and meterFamily() write it
    // before they make the window, the other tests start without one.
    qputenv("METERDESK_OPTIONS", m_dir->filePath(QStringLiteral("options.xml")).toLocal8Bit());
    // Cleared before the reset, in the same order as the tests that choose a bench: first the
    // variable, then reset().
    qunsetenv("METERDESK_BENCH");
    QVERIFY(meterbench::reset());
}

// Runs after a failed test as well. The window goes first, while the bench and the options
// directory it was made with still exist; the directory goes last.
void TestWindowState::cleanup()
{
    m_window.reset();
    qunsetenv("METERDESK_BENCH");
    meterbench::reset();
    m_dir.reset();
}

// Kept apart from init() because some tests must prepare the bench and the options before the
// window exists. It does not connect to the meter.
void TestWindowState::makeWindow()
{
    m_window = std::make_unique<Widget>();
    // Every reply becomes a reading and the polls follow each other quickly.
    m_window->m_meter->setSampleRate(0);
    m_window->m_meter->setCommandPause(10);
    // The window has to be really on the screen: fieldShown() and the geometry checks rely on
    // visible widgets that have been laid out.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// Returns as soon as Disconnect can be chosen. That does not mean a reading has arrived, so
// callers that need one wait for a row, a reading or an LCD text themselves.
void TestWindowState::connectMeter()
{
    action("actionConnect")->trigger();
    QTRY_VERIFY(action("actionDisconnect")->isEnabled());
}

// Gives the text of a hidden field too, so visibility is checked apart from it with fieldShown().
// For an unknown name the result is a text naming it, which makes a comparison fail with a
// readable message.
QString TestWindowState::field(const char *name) const
{
    auto *label = m_window->statusBar()->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no field %1>").arg(name);
}

// False for a missing label, a hidden one, or one narrower than its size hint. isVisible() also
// needs the whole window to be shown.
bool TestWindowState::fieldShown(const char *name) const
{
    auto *label = m_window->statusBar()->findChild<QLabel *>(QLatin1String(name));
    // Shown whole: a field cut short would say something else.
    return label && label->isVisible() && label->width() >= label->sizeHint().width();
}

// The steps are words that statusBar() carries out in order; a new word needs a branch there. The
// column types must match those in the QFETCH lines.
void TestWindowState::statusBar_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("infinite");
    QTest::addColumn<int>("samplePoints");
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("recording"); // empty: the field is not shown
    QTest::addColumn<int>("rows");          // -1: some rows, whatever their number

    QTest::newRow("at the start") << QStringList{} << true << 1000 << "No connection"
                                  << "" << 0;
    QTest::newRow("connected") << QStringList{"connect"} << true << 1000 << "Connected"
                               << "Recording" << -1;
    QTest::newRow("paused") << QStringList{"connect", "pause"} << true << 1000 << "Connected"
                            << "Paused" << -1;
    QTest::newRow("sample points reached")
        << QStringList{"connect", "full"} << false << 3 << "Connected"
        << "Stopped: 3 sample points reached" << 3;
    // Readings still arrive here, but with a limit of 0 none may become a row.
    QTest::newRow("nothing to record")
        << QStringList{"connect", "readings"} << false << 0 << "Connected"
        << "Not recording: Sample points is 0 with Infinite off" << 0;
    // Disconnecting hides the recording field but keeps the rows, hence -1 and not 0.
    QTest::newRow("disconnected") << QStringList{"connect", "disconnect"} << true << 1000
                                  << "No connection"
                                  << "" << -1;
}

void TestWindowState::statusBar()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, infinite);
    QFETCH(int, samplePoints);
    QFETCH(QString, connection);
    QFETCH(QString, recording);
    QFETCH(int, rows);

    makeWindow();
    // Both settings are made before the connection, so that they hold from the first reading on.
    m_window->m_meter->setInfinite(infinite);
    m_window->m_meter->setSamplePoints(samplePoints);
    int readings = 0;
    // Counts the readings the meter reports, recorded or not. The rows cannot serve for that: in
    // the row "nothing to record" they stay at 0.
    connect(m_window->m_meter, &Dmm::display, this, [&readings] { ++readings; });
    for (const QString &step : steps) {
        if (step == QLatin1String("connect")) {
            connectMeter();
            QTRY_VERIFY(readings > 0);
        } else if (step == QLatin1String("pause")) {
            action("actionStop")->trigger();
        } else if (step == QLatin1String("full")) {
            // The plain name rows is the fetched column here, so the method needs this->.
            QTRY_COMPARE(this->rows(), samplePoints);
        } else if (step == QLatin1String("readings")) {
            // Lets at least four readings go by, so that a row recorded by mistake would have had
            // time to appear.
            QTRY_VERIFY(readings > 3);
        } else if (step == QLatin1String("disconnect")) {
            action("actionDisconnect")->trigger();
        }
    }
    // Lets pending updates and the layout of the status bar finish before texts and widths are
    // compared.
    QApplication::processEvents();

    QCOMPARE(field("statusConnection"), connection);
    QVERIFY(fieldShown("statusConnection"));
    QCOMPARE(field("statusRecording"), recording);
    // An empty expected text stands for a hidden field as well, so text and visibility are checked
    // from the same column.
    QCOMPARE(fieldShown("statusRecording"), !recording.isEmpty());
    QCOMPARE(field("statusRows"), QStringLiteral("Rows: %1").arg(this->rows()));
    QVERIFY(fieldShown("statusRows"));
    if (rows >= 0)
        QCOMPARE(this->rows(), rows);
    else
        QVERIFY(this->rows() > 0);

    // The bridge as the system spells its path, with its model and product.
    const bool connected = connection == QLatin1String("Connected");
    // It gives way to the others in a narrow window, so it need not be whole.
    QCOMPARE(m_window->statusBar()->findChild<QLabel *>("statusBridge")->isVisible(), connected);
    // The status bar never makes the window wider than it was made.
    QCOMPARE(m_window->width(), 1000);
    if (connected) {
        // The expected path comes from the bench, while maker and product come from the device the
        // window has opened. The field must bring the two together.
        const QString path =
            QString::fromStdString(meterbench::devicePath(meterbench::bridges().front()));
        QVERIFY(path.contains(QLatin1String("/dev/")));
        const HIDDeviceInfo bridge = m_window->m_device->getActivedDevice();
        QCOMPARE(
            field("statusBridge"),
            QStringLiteral("Zarnik: %1 %2, %3").arg(bridge.manufacturer, bridge.product, path));
    }
}

// The field appears from 1 GiB on, so the rows take both sides of that limit: 1073741823 bytes
// stay hidden, 1073741824 show 1.0 GB.
void TestWindowState::journalSizeInTheStatusBar_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("shown"); // empty: hidden

    QTest::newRow("empty") << qint64(0) << "";
    QTest::newRow("just below 1 GiB") << (qint64(1) << 30) - 1 << "";
    QTest::newRow("1 GiB") << (qint64(1) << 30) << "Journal: 1.0 GB";
    // The units count in steps of 1024: 1288490189 / 1073741824 is 1.2.
    QTest::newRow("1.2 GiB") << qint64(1288490189) << "Journal: 1.2 GB";
    // 3500000000000 bytes divided by 1024 four times give 3.18, shown as 3.2 TB; steps of 1000
    // would give 3.5. The first factor is a qint64, so the whole product is computed in 64 bits.
    QTest::newRow("a week's worth")
        << qint64(7) * 1000 * 1000 * 1000 * 1000 / 2 << "Journal: 3.2 TB";
}

// Sends the journal's signal by hand with the size of the data row, then lets the journal report a
// real size of its own.
void TestWindowState::journalSizeInTheStatusBar()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, shown);
    makeWindow();
    QVERIFY(!fieldShown("statusJournal"));
    // As the writer tells it: a gigabyte is not written for the test.
    emit m_window->m_recordingCore->journal()->sizeChanged(bytes);
    QApplication::processEvents(); // the status bar lays the field out
    QCOMPARE(field("statusJournal"), shown);
    QCOMPARE(fieldShown("statusJournal"), !shown.isEmpty());
    QCOMPARE(m_window->width(), 1000);

    // The journal's own news: a small one, after a restart.
    m_window->m_recordingCore->journal()->append(*m_readings.make(1, "DCV", "1.000"));
    // The size is asked for after the flush, when the reading is in the journal.
    m_window->m_recordingCore->journal()->flush();
    QVERIFY(m_window->m_recordingCore->journal()->size() > 0);
    // In the rows with a large size the field was visible a moment ago, so this also checks that a
    // small size hides it again.
    QVERIFY(!fieldShown("statusJournal"));
    m_window->m_recordingCore->journal()->remove();
}

// Plays the journal's signals through a failure and back. The warning is a message in the bar,
// while the number of waiting readings takes the place of the size in the journal field.
void TestWindowState::journalOnAFullDiskInTheStatusBar()
{
    makeWindow();
    RecordJournal *journal = m_window->m_recordingCore->journal();
    // As the writer tells it, without filling a disk for the test.
    emit journal->sizeChanged(qint64(2) << 30);
    emit journal->writeFailed(QStringLiteral("/data/recording.journal"),
                              QStringLiteral("No space left on device"));
    // Replaces the 2.0 GB reported before it: while readings wait, their number is shown and not
    // the size.
    emit journal->waitingChanged(17);
    QApplication::processEvents();
    const QString warning =
        QStringLiteral("The recording journal cannot be written: a crash would lose the readings.");
    QCOMPARE(m_window->statusBar()->currentMessage(), warning);
    QCOMPARE(field("statusJournal"), QString("Journal: 17 readings wait to be written"));
    QVERIFY(fieldShown("statusJournal"));

    // Written again, the readings that waited too: the warning goes, the size comes back.
    emit journal->waitingChanged(0);
    // Comes after the count has dropped to 0. The field then shows the size from the start of the
    // test again, 2147483648 bytes as 2.0 GB, though no new size was sent.
    emit journal->writeResumed();
    QApplication::processEvents();
    QCOMPARE(m_window->statusBar()->currentMessage(),
             QString("The recording journal is written again."));
    QCOMPARE(field("statusJournal"), QString("Journal: 2.0 GB"));
}

// Compares rows, chart points and journal before and after a pause during which the meter goes on
// sending.
void TestWindowState::pausedRecordsNothingWhileTheLcdGoesOn()
{
    makeWindow();
    connectMeter();
    QTRY_VERIFY(rows() >= 2);
    action("actionStop")->trigger();
    // Taken straight after the trigger with no event processing between, so no reading can slip in
    // before the counts are noted.
    const int recorded = rows();
    const int points = m_window->m_chart->line(0)->count();

    int readings = 0;
    QString lastShown;
    // Keeps the text of the latest reading, so that the LCD is compared with what the meter sent
    // last and not with a fixed value.
    connect(m_window->m_meter, &Dmm::display, this, [&](const DmmData *data) {
        ++readings;
        lastShown = data->valueText();
    });
    QTRY_VERIFY(readings >= 3);
    QApplication::processEvents();
    QCOMPARE(rows(), recorded);
    QCOMPARE(m_window->m_chart->line(0)->count(), points);
    QCOMPARE(m_window->findChild<QLineEdit *>(QStringLiteral("lcdPrimary"))->text(), lastShown);
    // The journal holds the recorded rows only.
    RecordJournal *journal = m_window->m_recordingCore->journal();
    // load() reads the journal from its path, so the rows must be written out before it.
    journal->flush();
    RecordStore journalled;
    QVERIFY(RecordJournal::load(journal->path(), &journalled, {}));
    QCOMPARE(journalled.size(), recorded);

    // Record again: the rows go on from where they stopped.
    action("actionStart")->trigger();
    QTRY_VERIFY(rows() > recorded);
    // The first column counts from 1 while the index counts from 0. With 2 rows before the pause,
    // the row at index 2 must show 3, without a gap for the readings that were not recorded.
    QCOMPARE(m_window->m_dataModel->index(recorded, 0).data().toInt(), recorded + 1);
}

void TestWindowState::lcdGreyedWhenTheConnectionEnds_data()
{
    QTest::addColumn<bool>("unplug");

    QTest::newRow("disconnect") << false;
    QTest::newRow("unplug") << true;
}

// Before the connection and after its end the LCD is disabled and the notice visible; in between
// it is the other way round. Both ways of ending must leave the last value readable.
void TestWindowState::lcdGreyedWhenTheConnectionEnds()
{
    QFETCH(bool, unplug);

    makeWindow();
    auto *primary = m_window->findChild<QLineEdit *>(QStringLiteral("lcdPrimary"));
    auto *notice = m_window->findChild<QLabel *>(QStringLiteral("lcdNoConnection"));
    QVERIFY(notice);
    QCOMPARE(notice->text(), QStringLiteral("No connection"));
    QVERIFY(notice->isVisible());
    QVERIFY(!primary->isEnabled());

    connectMeter();
    // The first text shows that a reading has reached the LCD, so there is a value to keep when
    // the connection ends.
    QTRY_VERIFY(!primary->text().isEmpty());
    QVERIFY(primary->isEnabled());
    QVERIFY(!notice->isVisible());

    if (unplug) {
        for (int bridge : meterbench::bridges())
            QVERIFY(meterbench::detach(bridge));
        // After an unplug the window has to notice the loss by itself, so the test waits until
        // Connect is offered again. The Disconnect action is checked at once.
        QTRY_VERIFY(action("actionConnect")->isEnabled());
    } else {
        action("actionDisconnect")->trigger();
    }
    const QString last = primary->text();
    // The last value is greyed, not wiped.
    QVERIFY(!last.isEmpty());
    QVERIFY(!primary->isEnabled());
    QVERIFY(!m_window->findChild<QLabel *>(QStringLiteral("lcdUnit2"))->isEnabled());
    QVERIFY(notice->isVisible());
    // The notice must not be greyed along with the LCD fields.
    QVERIFY(notice->isEnabled());
    QCOMPARE(primary->text(), last);
}

void TestWindowState::acdcMeter_data()
{
    QTest::addColumn<QString>("model"); // in options.xml; empty: none
    QTest::addColumn<bool>("read");

    QTest::newRow("AC+DC model set") << "RX730E" << true;
    QTest::newRow("automatic") << "" << true;
    QTest::newRow("old default model") << "RX730F" << false;
}

// With a fitting or automatic model the readings are recorded and charted. With the other model
// nothing is recorded and the bar tells which model to choose.
void TestWindowState::acdcMeter()
{
    QFETCH(QString, model);
    QFETCH(bool, read);

    qputenv("METERDESK_BENCH", "tamrix:B:ACDC");
    QVERIFY(meterbench::reset());
    if (!model.isEmpty()) {
        // The file object ends with this block, which closes the file and writes it out before the
        // window is made.
        QFile file(m_dir->filePath(QStringLiteral("options.xml")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?>\n<options><Model>" + model.toLatin1() +
                   "</Model></options>\n");
    }
    makeWindow();
    connectMeter();
    DMMChart *chart2 = m_window->findChild<DMMChart *>(QStringLiteral("chart2"));
    QStatusBar *bar = m_window->statusBar();

    // For the model that does not fit, the hint is waited for first; only then do zero rows and an
    // empty LCD mean that the readings were refused.
    if (!read) {
        QTRY_VERIFY(!bar->currentMessage().isEmpty());
        QCOMPARE(bar->currentMessage(), QStringLiteral("The meter looks like an AC+DC model: "
                                                       "choose RX730E as the Meter in Options."));
        QCOMPARE(rows(), 0);
        QVERIFY(m_window->findChild<QLineEdit *>(QStringLiteral("lcdPrimary"))->text().isEmpty());
        // The hint takes the bridge's place, not the state's.
        QVERIFY(!fieldShown("statusBridge"));
        QVERIFY(fieldShown("statusConnection"));
        return;
    }
    // The meter shows DC first, charted in the second chart; Select turns it to AC.
    QTRY_VERIFY(chart2->line(0)->count() > 0);
    QVERIFY(chart2->isVisible());
    // Until here only the second chart is known to have points. Select must bring points into the
    // first one as well.
    action("actionSelect")->trigger();
    QTRY_VERIFY(m_window->m_chart->line(0)->count() > 0);
    QCOMPARE(bar->currentMessage(), QString());
    // Each recorded row is a point in exactly one of the two charts, so the two counts add up to
    // the rows.
    QCOMPARE(m_window->m_chart->line(0)->count() + chart2->line(0)->count(), rows());
}

// A row has either a range or a hint: where the model set does not fit the meter, nothing is
// recorded, no family is shown and none is remembered.
void TestWindowState::meterFamily_data()
{
    QTest::addColumn<QString>("bench");
    QTest::addColumn<QString>("model");      // in options.xml; empty: none
    QTest::addColumn<QString>("remembered"); // for the bench bridge in options.xml; empty: none
    QTest::addColumn<QString>("family");     // the status field; empty: not shown
    QTest::addColumn<QString>("hint");       // a passing message; empty: none
    QTest::addColumn<QString>("range");      // of the first row; empty: nothing is recorded
    QTest::addColumn<QString>("kept");       // remembered for the bridge at the end

    const QString foundA = QStringLiteral("Meter family: meters without AC+DC (table A)");
    const QString foundB = QStringLiteral("Meter family: AC+DC meters (table B)");
    QTest::newRow("table A found in DCmV 600 mV") << "zarnik:A:DCMV:0.3"
                                                  << ""
                                                  << "" << foundA << ""
                                                  << "600"
                                                  << "A";
    QTest::newRow("table B found in AC+DC") << "tamrix:B:ACDC"
                                            << ""
                                            << "" << foundB << ""
                                            << "22"
                                            << "B";
    QTest::newRow("table B found in LPF") << "tamrix:B:LPF:5"
                                          << ""
                                          << "" << foundB << ""
                                          << "22"
                                          << "B";
    // A DCV reading does not settle the family. Table A is only assumed, so nothing may be
    // remembered at the end.
    QTest::newRow("table A meter in DCV: table A's range")
        << "zarnik:A:DCV"
        << "Automatic"
        << ""
        << "Meter family not yet known (table A assumed)"
        << ""
        << "6"
        << "";
    // The same kind of reading with B remembered: the range comes from table B, and the remembered
    // family is kept though this run did not confirm it.
    QTest::newRow("remembered B reads DCV") << "tamrix:B:DCV"
                                            << ""
                                            << "B"
                                            << "Meter family not yet known (table B remembered)"
                                            << ""
                                            << "22"
                                            << "B";
    // A reading that does settle the family wins over the remembered one, and the new family
    // replaces it in the options.
    QTest::newRow("remembered B overturned") << "zarnik:A:DCMV:0.3"
                                             << ""
                                             << "B" << foundA << ""
                                             << "600"
                                             << "A";
    QTest::newRow("AC+DC model, table A meter in DCmV 600 mV")
        << "zarnik:A:DCMV:0.3"
        << "RX730E"
        << ""
        << ""
        << "The meter looks like a model without AC+DC: choose RX730F as the Meter in Options."
        << ""
        << "";
    QTest::newRow("table A model, AC+DC meter")
        << "tamrix:B:ACDC"
        << "RX730F"
        << ""
        << ""
        << "The meter looks like an AC+DC model: choose RX730E as the Meter in Options."
        << ""
        << "";
}

// Writes the options a former run would have left, connects, and checks the first row, the status
// field and what is saved for the bridge.
void TestWindowState::meterFamily()
{
    QFETCH(QString, bench);
    QFETCH(QString, model);
    QFETCH(QString, remembered);
    QFETCH(QString, family);
    QFETCH(QString, hint);
    QFETCH(QString, range);
    QFETCH(QString, kept);

    qputenv("METERDESK_BENCH", bench.toLatin1());
    QVERIFY(meterbench::reset());
    // A separate object asks for the bridge's serial number before the window exists, since the
    // remembered family has to be in the options file by then.
    Portivo probe;
    setUpMeterCable(probe);
    // With no bridge attached, value(0) gives an empty entry and so an empty serial number, which
    // the next check catches.
    const QString serial = probe.getAttachedBridges().value(0).serialNumber;
    QVERIFY(!serial.isEmpty());
    QList<OptionsFile::Entry> settings;
    if (!model.isEmpty())
        settings.append({QStringLiteral("Model"), model});
    // The family is stored with the serial number as an attribute, so it belongs to one bridge and
    // not to the program as a whole.
    if (!remembered.isEmpty())
        settings.append(
            {QStringLiteral("Family"), remembered, {{QStringLiteral("serial"), serial}}});
    const QString options = m_dir->filePath(QStringLiteral("options.xml"));
    QVERIFY(OptionsFile::write(settings, options));

    makeWindow();
    QVERIFY(!fieldShown("statusFamily"));
    connectMeter();
    QStatusBar *bar = m_window->statusBar();
    if (range.isEmpty()) {
        QTRY_COMPARE(bar->currentMessage(), hint);
        QCOMPARE(rows(), 0);
    } else {
        QTRY_VERIFY(rows() > 0);
        // Checks the very first row, so the right table must be in use from the first recorded
        // reading and not only later.
        QCOMPARE(m_window->m_dataModel->records().row(0).rangeText(), range);
        QCOMPARE(bar->currentMessage(), QString());
    }
    QTRY_COMPARE(field("statusFamily"), family);
    QCOMPARE(fieldShown("statusFamily"), !family.isEmpty());

    QStringList written;
    // Writes the settings now, so that the file can be read back while the window is still open.
    m_window->saveSettings();
    for (const OptionsFile::Entry &entry : OptionsFile::read(options)) {
        if (entry.key == QLatin1String("Family"))
            written << entry.attributes.value(QStringLiteral("serial")) + '=' + entry.text;
    }
    // Compares the whole list: with nothing to keep there must be no entry at all, otherwise
    // exactly one, for this bridge.
    QCOMPARE(written, kept.isEmpty() ? QStringList() : QStringList{serial + '=' + kept});

    action("actionDisconnect")->trigger();
    QVERIFY(!fieldShown("statusFamily"));
}

void TestWindowState::tableKeepsItsPlaceWhileRowsArrive()
{
    makeWindow();
    // Set by hand, as no meter is connected here. The readings are passed straight to the window's
    // slot, which gives exact row counts.
    m_window->m_recording = true;
    auto *table = m_window->findChild<RecordView *>(QStringLiteral("tv"));
    QScrollBar *bar = table->verticalScrollBar();
    // Adds readings one at a time and processes events after each, as in a live recording.
    // release() gives the reading away, so the test must not use it afterwards.
    const auto feed = [this](int count) {
        for (int i = 0; i < count; ++i) {
            m_window->slotDmmDisplay(
                m_readings.make(2, QStringLiteral("DCV"), QString::number(rows())).release());
            QApplication::processEvents();
        }
    };

    // At the bottom the view follows.
    feed(40);
    // Without more rows than fit into the view there would be nothing to scroll, and the checks
    // below would prove nothing.
    QVERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
    // Every column is whole at the default widths: nothing to scroll sideways.
    QCOMPARE(table->horizontalScrollBar()->maximum(), 0);

    // Scrolled up, it stays put.
    bar->setValue(5);
    feed(10);
    // Position 5 must not be the bottom, where the view would follow the new rows.
    QVERIFY(bar->maximum() > 5);
    QCOMPARE(bar->value(), 5);

    // Back at the bottom, it follows again.
    bar->setValue(bar->maximum());
    feed(10);
    QTRY_COMPARE(bar->value(), bar->maximum());
    const QRect lastRow = table->visualRect(m_window->m_dataModel->index(rows() - 1, 0));
    // The scroll bar alone could be at its end with the last row cut off, so the row's whole
    // rectangle must lie inside the viewport.
    QVERIFY(table->viewport()->rect().contains(lastRow));
}

// The limit is once above and once below the 4 rows fed in: 100 copies all 4 without a message, 3
// copies rows 1 to 3 and says so.
void TestWindowState::copiesSelectedRowsUpToTheLimit_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("copied");
    QTest::addColumn<QString>("message");

    QTest::newRow("all") << 100 << 4 << QString();
    QTest::newRow("the first ones")
        << 3 << 3 << "Copied the first 3 of 4 selected rows; Export saves them all.";
}

void TestWindowState::copiesSelectedRowsUpToTheLimit()
{
    QFETCH(int, limit);
    QFETCH(int, copied);
    QFETCH(QString, message);

    makeWindow();
    m_window->m_recording = true;
    for (const char *value : {"1.001", "1.002", "1.003", "1.004"})
        m_window->slotDmmDisplay(m_readings.make(2, QStringLiteral("DCV"), value).release());
    QCOMPARE(rows(), 4);
    auto *table = m_window->findChild<RecordView *>(QStringLiteral("tv"));
    table->setCopyLimit(limit);
    // The shortcuts are sent as key presses, the way a user gives them, so the table gets the
    // focus first.
    table->setFocus();
    QTest::keySequence(table, QKeySequence::SelectAll);
    QTest::keySequence(table, QKeySequence::Copy);

    // The cells' texts, a line per row.
    QString expected;
    const QAbstractItemModel *model = table->model();
    for (int row = 0; row < copied; ++row) {
        QStringList cells;
        // Cells are joined by tabs and each row ends with a line break, the last one too.
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        expected += cells.join('\t') + '\n';
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    // Guards the expected text itself, which is built from the model: it must start with row
    // number 1 and contain the mode.
    QVERIFY(expected.startsWith("1\t"));
    QVERIFY(expected.contains("\tDCV\t"));
    QCOMPARE(m_window->statusBar()->currentMessage(), message);
}

void TestWindowState::columnsFillAWiderDock()
{
    makeWindow();
    auto *table = m_window->findChild<RecordView *>(QStringLiteral("tv"));
    auto *dock = m_window->findChild<QDockWidget *>(QStringLiteral("dwRecord"));
    // The total width of the columns before widening, against which the growth is measured.
    const int before = table->horizontalHeader()->length();
    // Floated, as a user may drag it out and widen it.
    dock->setFloating(true);
    dock->resize(dock->width() + 200, dock->height());
    // Waits until the new size has reached the table. Of the 200 pixels added, more than 100 must
    // arrive, which leaves room for small differences in the floated dock.
    QTRY_VERIFY(table->viewport()->width() > before + 100);
    QTRY_COMPARE(table->horizontalHeader()->length(), table->viewport()->width());
}

void TestWindowState::columnsFitWithMilliseconds()
{
    makeWindow();
    // Set before connecting, so that the first row already has the longer time text.
    m_window->setShowMilliseconds(true);
    connectMeter();
    QTRY_VERIFY(rows() >= 2);
    auto *table = m_window->findChild<RecordView *>(QStringLiteral("tv"));
    QApplication::processEvents();
    // Qt's item delegate keeps the focus margin plus one pixel free on each side of the text. With
    // a margin of 2 that is 2 * (2 + 1) = 6 pixels on top of the text's width.
    const int textMargins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    // Every cell of the first row whole, the last column too, with no horizontal scrolling.
    for (int column = 0; column < 6; ++column) {
        const QString text = m_window->m_dataModel->index(0, column).data().toString();
        QVERIFY2(table->horizontalHeader()->sectionSize(column) >=
                     table->fontMetrics().horizontalAdvance(text) + textMargins,
                 qPrintable(text));
    }
    // Makes sure the time really shows a fraction; otherwise the widths above would have been
    // checked against the short text.
    QVERIFY(m_window->m_dataModel->index(0, 1).data().toString().contains(QLatin1Char('.')));
    QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
    QVERIFY(table->horizontalHeader()->length() <= table->viewport()->width());
}

void TestWindowState::lastingFieldsStandApart()
{
    makeWindow();
    connectMeter();
    QTRY_VERIFY(rows() > 0);
    QList<QLabel *> shown;
    // The name filter leaves out labels in the bar that are not status fields.
    for (QLabel *label : m_window->statusBar()->findChildren<QLabel *>()) {
        if (label->isVisible() && label->objectName().startsWith(QLatin1String("status")))
            shown.append(label);
    }
    QVERIFY2(shown.size() >= 4, qPrintable(QString::number(shown.size())));
    // findChildren() does not give the labels in screen order, and the loop below compares each
    // with its left neighbour.
    std::sort(shown.begin(), shown.end(), [](QLabel *a, QLabel *b) { return a->x() < b->x(); });
    for (int i = 0; i < shown.size(); ++i) {
        // Each one framed, apart from the next.
        QVERIFY2(shown[i]->frameWidth() > 0, qPrintable(shown[i]->objectName()));
        if (i > 0)
            QVERIFY2(shown[i]->geometry().left() > shown[i - 1]->geometry().right(),
                     qPrintable(shown[i]->objectName()));
    }
    // The frames are drawn: the bar's picture has a line at a field's left edge.
    QLabel *connection = m_window->statusBar()->findChild<QLabel *>("statusConnection");
    const QImage bar = m_window->statusBar()->grab().toImage();
    int edge = 0;
    // Compares the field's left edge with the pixel two to its left, line by line, leaving out two
    // lines at the top and bottom.
    for (int y = connection->y() + 2; y < connection->y() + connection->height() - 2; ++y)
        edge += bar.pixelColor(connection->x(), y) != bar.pixelColor(connection->x() - 2, y);
    // More than half of the height must differ. For a field 20 pixels high, 16 lines are looked at
    // and at least 11 must show an edge.
    QVERIFY2(edge > connection->height() / 2, qPrintable(QString::number(edge)));
}

void TestWindowState::messageDoesNotCoverTheBridge()
{
    makeWindow();
    QStatusBar *bar = m_window->statusBar();
    auto *bridge = bar->findChild<QLabel *>(QStringLiteral("statusBridge"));
    // Shown before connecting, so the bridge field becomes due while a message already stands.
    m_window->m_status->showMessage(QStringLiteral("A long message of the moment"));
    connectMeter();
    // The message has the bridge's place while it stands; the bridge comes back after it.
    QCOMPARE(bar->currentMessage(), QStringLiteral("A long message of the moment"));
    QVERIFY(!bridge->isVisible());
    bar->clearMessage();
    QVERIFY(bridge->isVisible());
    QVERIFY(field("statusBridge").startsWith(QLatin1String("Zarnik: ")));

    // Disconnect clears what was said.
    m_window->m_status->showMessage(QStringLiteral("Saved 3 DCV readings"));
    // The message is still fresh here, so it is the disconnecting that removes it and not its time
    // running out.
    action("actionDisconnect")->trigger();
    QCOMPARE(bar->currentMessage(), QString());
    QVERIFY(!bridge->isVisible());
}

void TestWindowState::passingMessageGoes()
{
    makeWindow();
    QStatusBar *bar = m_window->statusBar();
    m_window->m_status->showMessage(QStringLiteral("Saved 3 DCV readings"));
    // Looks one second before the time is up, when the message must still stand, then allows three
    // seconds for it to go. It may thus be up to about two seconds late on a slow machine.
    QTest::qWait(WindowStatus::passingMessageMs - 1000);
    QCOMPARE(bar->currentMessage(), QStringLiteral("Saved 3 DCV readings"));
    QTRY_COMPARE_WITH_TIMEOUT(bar->currentMessage(), QString(), 3000);
}

void TestWindowState::fieldsRepaintWhenTheyChange()
{
    makeWindow();
    QStatusBar *bar = m_window->statusBar();
    auto *connection = bar->findChild<QLabel *>(QStringLiteral("statusConnection"));
    QVERIFY(connection && connection->isVisible());
    // On the screen, as the bar painted it bit by bit, and as it paints itself whole.
    const auto sameAsWhole = [&] {
        QCoreApplication::processEvents();
        // The bar's corner in window coordinates, since the grab below takes a part of the window.
        const QPoint at = bar->mapTo(m_window.get(), QPoint());
        const QImage shown =
            m_window->windowHandle()
                ->screen()
                ->grabWindow(m_window->winId(), at.x(), at.y(), bar->width(), bar->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        // Both pictures are brought to the same format without transparency, so that only visible
        // colours count.
        return shown == bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    QVERIFY(sameAsWhole());

    // The row count changes at every reading; the field beside it stays as it is while the
    // count keeps its width.
    m_window->m_status->setRows(10);
    // The repaint caused by the first count must be over before the counting of paints begins.
    QCoreApplication::processEvents();
    const PaintCount paints(connection);
    for (int rows = 11; rows <= 40; ++rows) {
        m_window->m_status->setRows(rows);
        QCoreApplication::processEvents();
    }
    QCOMPARE(paints.paints, 0);
    QVERIFY(sameAsWhole());
    // Wider numbers, a field that comes and one that goes move the others.
    m_window->m_status->setRows(123456789);
    QVERIFY(sameAsWhole());
    m_window->m_status->showExcursion(true, QStringLiteral("5.100 V"),
                                      QDateTime::currentDateTime());
    QVERIFY(sameAsWhole());
    // Back to one digit while the excursion field is shown, so the fields shrink with one more of
    // them in the bar.
    m_window->m_status->setRows(7);
    QVERIFY(sameAsWhole());
    m_window->m_status->clearExcursion();
    QVERIFY(sameAsWhole());
}

void TestWindowState::normalRunWritesNoDebugLines()
{
    makeWindow();
    // The sample timer runs too.
    m_window->m_meter->setSampleRate(20);
    // Cleared and installed after the window is made, so only what is written from connecting to
    // disconnecting counts.
    debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepDebugLines);
    connectMeter();
    QTest::qWait(300);
    action("actionDisconnect")->trigger();
    // Put back before the checks, because a failing check leaves the function at once and the
    // handler would stay installed for the tests after it.
    qInstallMessageHandler(previous);
    // Shows that the meter was really read; silence without a single row would prove nothing.
    QVERIFY(rows() > 0);
    QVERIFY2(debugLines.isEmpty(), qPrintable(debugLines.join('\n')));
}

// Makes the application object and runs the private slots. The class with Q_OBJECT stands in a
// source file and not in a header, so its moc output has to be included at the end.
QTEST_MAIN(TestWindowState)
#include "TestWindowState.moc"
