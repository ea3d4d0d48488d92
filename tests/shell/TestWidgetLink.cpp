// SPDX-License-Identifier: MIT
// The window on the bench when the cable is pulled and plugged back, when the meter falls
// silent, at a pause, and what it says of the disk and the recordings folder.

#include "ChartLine.h"
#include "DMMChart.h"
#include "DataModel.h"
#include "LocalFileOpener.h"
#include "MeterLink.h"
#include "ModalDriver.h"
#include "MyDmm.h"
#include "OptionDialog.h"
#include "Widget.h"

#include <meterplatform/bench.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

// Runs a whole window against the simulated meter of the bench and checks what the user sees when
// readings stop. Each test starts from init(), mostly goes through connectAndRecord(), then
// changes the state of the bridge m_bridge or triggers an action, and waits for the window to
// follow. The same break is then checked in several places: the status labels, the primary
// display, the chart's gap, the table, the run's events and the files saved. The tests share the
// window, the bridge and a temporary folder, which are made anew for each data row.
class TestWidgetLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unplugAndReplug_data();
    void unplugAndReplug();
    void reconnectSwitchedOffInOptions();
    void silentMeter();
    void pauseBreaksTheLine();
    void lowDiskSpace_data();
    void lowDiskSpace();
    void recordingsFolderOpens();

private:
    void trigger(const char *name)
    {
        // Emits the signal itself instead of calling trigger(), so the connected slots run even if
        // the action is disabled at that moment. The name has to be the object name of an action
        // in the window.
        emit m_window->findChild<QAction *>(QString::fromLatin1(name))->triggered(false);
    }
    void connectAndRecord(int rows);
    QLabel *field(const char *name) const
    {
        return m_window->statusBar()->findChild<QLabel *>(QString::fromLatin1(name));
    }
    bool lcdLive() const
    {
        return m_window->findChild<QLineEdit *>(QStringLiteral("lcdPrimary"))->isEnabled();
    }
    // The chart's values: "gap" for a break, else the value.
    QStringList chartValues() const;
    // The hover text of the chart's point; for a gap, why there are no readings.
    QString gapLabel(int index) const
    {
        // For a break after n readings the gap is point n, so callers pass the row count taken at
        // the break as the index.
        const QString label = m_window->m_chart->line(0)->label(index);
        qInfo("hover text of point %d: %s", index, qPrintable(label));
        return label;
    }
    // Finished files only: a save in progress has a temporary file of its own beside them.
    QStringList savedRuns() const
    {
        // Sorting by name puts a run's .csv directly before its .events file, which
        // unplugAndReplug() relies on when it takes entries 0 and 1. A recordings folder that does
        // not exist yet gives an empty list.
        return QDir(recordings())
            .entryList({QStringLiteral("*.csv"), QStringLiteral("*.events")}, QDir::Files,
                       QDir::Name);
    }
    QString recordings() const { return m_dir->filePath(QStringLiteral("recordings")); }

    // Declared before the window, so the folder is destroyed after it even without cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Widget> m_window;
    int m_bridge = -1;
};

void TestWidgetLink::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The environment is set before the window is constructed, so the window starts with an
    // options file inside the temporary folder, not with the user's own.
    qputenv("METERDESK_OPTIONS", m_dir->filePath(QStringLiteral("options.xml")).toLocal8Bit());
    qunsetenv("METERDESK_BENCH");
    QVERIFY(meterbench::reset());
    m_bridge = meterbench::bridges().at(0);
    m_window = std::make_unique<Widget>();
    m_window->m_recordingCore->setRecordingsPath(recordings());
    m_window->m_meter->setSampleRate(0);
    m_window->m_meter->setCommandPause(10);
    m_window->m_link->setPollInterval(100);
}

void TestWidgetLink::cleanup()
{
    // The window goes first, while the bench and the recordings folder it works with are still
    // there.
    m_window.reset();
    meterbench::reset();
    m_dir.reset();
}

void TestWidgetLink::connectAndRecord(int rows)
{
    // The row count is only a lower bound, as readings keep arriving while the loop waits. Tests
    // that need an exact number read rows() again after the readings have stopped.
    trigger("actionConnect");
    QTRY_VERIFY(m_window->m_meter->isOpen());
    QTRY_VERIFY(m_window->m_recordingCore->rows() >= rows);
}

// Reduces the first chart line to its pattern: a finite value becomes "v" whatever its size,
// anything else "gap". Three readings and a break give v, v, v, gap.
QStringList TestWidgetLink::chartValues() const
{
    const ChartLine *line = m_window->m_chart->line(0);
    QStringList values;
    for (int i = 0; i < line->count(); ++i) {
        const double value = line->point(i).value;
        values << (std::isfinite(value) ? QStringLiteral("v") : QStringLiteral("gap"));
    }
    return values;
}

void TestWidgetLink::unplugAndReplug_data()
{
    QTest::addColumn<int>("functionAfter"); // -1: unchanged
    QTest::newRow("same function: the run goes on") << -1;
    // Function 0 is the one the window later shows as ACV; the run before the unplug is DCV.
    QTest::newRow("another function: a new run") << 0;
}

// Both rows share the unplugged half. They part after the plug: with the same function the run is
// continued, with another one the old run is saved together with its events and a new run begins.
void TestWidgetLink::unplugAndReplug()
{
    QFETCH(int, functionAfter);
    connectAndRecord(3);
    QLabel *cable = field("statusCable");
    QVERIFY(cable && cable->isHidden());

    QVERIFY(meterbench::detach(m_bridge));
    QTRY_VERIFY(!m_window->m_meter->isOpen());
    // Taken only after the meter is closed, so the number no longer moves and can serve as the
    // gap's index and in the expected texts.
    const int kept = m_window->m_recordingCore->rows();
    // Column 1 of the first row is its time. Finding the same text there after the replug shows
    // that the table was not started again.
    const QString firstTime =
        m_window->m_dataModel->data(m_window->m_dataModel->index(0, 1)).toString();
    QVERIFY(!cable->isHidden());
    const QRegularExpression removed(
        QStringLiteral("^Cable removed at \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d; %1 readings kept$")
            .arg(kept));
    QVERIFY2(removed.match(cable->text()).hasMatch(), qPrintable(cable->text()));
    QVERIFY(!lcdLive());
    // Kept in the table and the chart, whose line ends in a gap; nothing saved yet.
    QCOMPARE(chartValues().size(), kept + 1);
    QCOMPARE(chartValues().last(), QStringLiteral("gap"));
    QVERIFY(gapLabel(kept).endsWith(QLatin1String(": no readings, the cable was removed")));
    QVERIFY(savedRuns().isEmpty());

    // Changed while the cable is out, so the first reading after the plug already has the new
    // function.
    if (functionAfter >= 0)
        meterbench::setFunction(m_bridge, functionAfter);
    // No connect action follows: the meter has to open again by the link's own polling.
    QVERIFY(meterbench::plug(m_bridge));
    QTRY_VERIFY(m_window->m_meter->isOpen());
    QVERIFY(lcdLive());
    QVERIFY2(QRegularExpression(QStringLiteral("^Cable removed at [0-9:.]+, back at [0-9:.]+$"))
                 .match(cable->text())
                 .hasMatch(),
             qPrintable(cable->text()));

    if (functionAfter < 0) {
        QTRY_VERIFY(m_window->m_recordingCore->rows() >= kept + 2);
        // One run: the rows from before the unplug stay, the gap between them and the new ones
        // in the chart only.
        QCOMPARE(m_window->m_dataModel->data(m_window->m_dataModel->index(0, 1)).toString(),
                 firstTime);
        // With kept at 3 and five rows in the table the pattern is v, v, v, gap, v, v: six points,
        // the gap at index 3. Row index 3 of the table still carries number 4, as the gap takes no
        // number.
        const QStringList values = chartValues();
        QCOMPARE(values.size(), m_window->m_recordingCore->rows() + 1);
        QCOMPARE(values.indexOf(QStringLiteral("gap")), kept);
        QCOMPARE(values.count(QStringLiteral("gap")), 1);
        QCOMPARE(m_window->m_dataModel->data(m_window->m_dataModel->index(kept, 0)).toString(),
                 QString::number(kept + 1));
        QVERIFY(savedRuns().isEmpty());
        const QList<RunEvent> events = m_window->m_recordingCore->events();
        QCOMPARE(events.size(), 2);
        QCOMPARE(events.at(0).text, QStringLiteral("Cable removed; %1 readings kept").arg(kept));
        QCOMPARE(events.at(1).text, QStringLiteral("Cable back; recording goes on"));
        QVERIFY(events.at(0).time <= events.at(1).time);
    } else {
        // The finished run with its events beside it; the table is the new function's.
        QTRY_COMPARE(savedRuns().size(), 2);
        const QStringList runs = savedRuns();
        QVERIFY2(runs.at(0).endsWith(QLatin1String(" DCV.csv")), qPrintable(runs.join(',')));
        QCOMPARE(runs.at(1), QString(runs.at(0)).replace(".csv", ".events"));
        QFile file(QDir(recordings()).filePath(runs.at(1)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // One line per event, the text after a tab. The empty piece behind the last line feed is
        // skipped, so two events give two lines.
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(
            lines.at(0).endsWith(QStringLiteral("\tCable removed; %1 readings kept").arg(kept)),
            qPrintable(lines.at(0)));
        QVERIFY(lines.at(1).endsWith(QStringLiteral("\tCable back; recording goes on")));
        QTRY_VERIFY(m_window->m_recordingCore->rows() >= 1);
        QCOMPARE(m_window->m_recordingCore->function(), QStringLiteral("ACV"));
        QVERIFY(m_window->m_recordingCore->events().isEmpty());
    }
}

void TestWidgetLink::reconnectSwitchedOffInOptions()
{
    {
        // The driver has to exist before the action is triggered, because the modal dialog holds
        // up the test until the handler closes it.
        ModalDriver driver([](QWidget *modal) {
            auto *dialog = qobject_cast<OptionDialog *>(modal);
            QVERIFY(dialog);
            QVERIFY(dialog->cbReconnect->isChecked()); // on by default
            dialog->cbReconnect->setChecked(false);
            dialog->accept();
        });
        trigger("actionOption");
    }
    QVERIFY(!m_window->m_link->reconnects());
    connectAndRecord(2);
    QVERIFY(meterbench::detach(m_bridge));
    QTRY_VERIFY(!m_window->m_meter->isOpen());
    // Counted once the bridge is closed: a reading may still arrive until then.
    const int kept = m_window->m_recordingCore->rows();
    QVERIFY(meterbench::plug(m_bridge));
    // Six times the poll interval of 100 ms, so a link that still reconnected would have had
    // several chances to open the meter.
    QTest::qWait(600);
    QVERIFY(!m_window->m_meter->isOpen());
    QVERIFY(field("statusCable")->text().startsWith(QLatin1String("Cable removed at")));
    QCOMPARE(m_window->m_recordingCore->rows(), kept);

    // Connect by hand goes on with the run, as the function is the same.
    trigger("actionConnect");
    QTRY_VERIFY(m_window->m_recordingCore->rows() > kept);
    QVERIFY(field("statusCable")->text().contains(QLatin1String(", back at ")));
}

void TestWidgetLink::silentMeter()
{
    // Both timeouts are shortened before connecting, so the silence is reported soon after the
    // replies stop.
    m_window->m_meter->setReplyTimeout(300);
    m_window->m_link->setSilenceTimeout(500);
    connectAndRecord(2);
    QLabel *silence = field("statusSilence");
    QVERIFY(silence && silence->isHidden());

    meterbench::Faults faults;
    faults.silent = true;
    meterbench::setFaults(m_bridge, faults);
    QTRY_VERIFY(!silence->isHidden());
    // The row count at the silence is also the index of the gap that follows the last reading.
    const int rows = m_window->m_recordingCore->rows();
    QVERIFY2(
        QRegularExpression(QStringLiteral("^No reply from the meter since \\d\\d:\\d\\d:\\d\\d$"))
            .match(silence->text())
            .hasMatch(),
        qPrintable(silence->text()));
    QVERIFY(!lcdLive());
    QVERIFY(m_window->m_meter->isOpen()); // still connected: the cable is in
    QCOMPARE(chartValues().last(), QStringLiteral("gap"));
    QVERIFY(gapLabel(rows).endsWith(QLatin1String(": no readings, the meter did not reply")));
    QTest::qWait(300);
    QCOMPARE(m_window->m_recordingCore->rows(), rows); // nothing recorded for the silence

    meterbench::setFaults(m_bridge, meterbench::Faults());
    QTRY_VERIFY(silence->isHidden());
    QVERIFY(lcdLive());
    QTRY_VERIFY(m_window->m_recordingCore->rows() > rows);
    QCOMPARE(chartValues().count(QStringLiteral("gap")), 1);
    const QList<RunEvent> events = m_window->m_recordingCore->events();
    QCOMPARE(events.size(), 2);
    QVERIFY(events.at(0).text.startsWith(QLatin1String("No reply from the meter since ")));
    QCOMPARE(events.at(1).text, QStringLiteral("The meter replies again"));
}

void TestWidgetLink::pauseBreaksTheLine()
{
    connectAndRecord(2);
    trigger("actionStop");
    // Read directly after the stop action; the gap must already be there, without waiting.
    const int paused = m_window->m_recordingCore->rows();
    QCOMPARE(chartValues().last(), QStringLiteral("gap"));
    QTest::qWait(200);
    trigger("actionStart");
    QTRY_VERIFY(m_window->m_recordingCore->rows() >= paused + 2);
    const QStringList values = chartValues();
    QCOMPARE(values.indexOf(QStringLiteral("gap")), paused);
    QCOMPARE(values.count(QStringLiteral("gap")), 1);
    // The gap carries no table row: its hover text says why there are no readings.
    QVERIFY(gapLabel(paused).endsWith(QLatin1String(": no readings, recording paused")));
}

void TestWidgetLink::lowDiskSpace_data()
{
    QTest::addColumn<qint64>("free");
    QTest::addColumn<bool>("shown");
    QTest::newRow("plenty") << qint64(50) * 1024 * 1024 * 1024 << false;
    // The limit itself still counts as enough; one byte less is the first value that shows the
    // label.
    QTest::newRow("just enough") << WindowStatus::lowDiskSpace << false;
    QTest::newRow("below 100 MB") << WindowStatus::lowDiskSpace - 1 << true;
    QTest::newRow("full") << qint64(0) << true;
}

void TestWidgetLink::lowDiskSpace()
{
    QFETCH(qint64, free);
    QFETCH(bool, shown);
    m_window->m_status->setDiskSpace(free, QStringLiteral("/data/recordings"));
    QLabel *disk = field("statusDisk");
    // isHidden() tells whether the label was hidden explicitly. isVisible() would be false here in
    // any case while the window itself is not shown.
    QCOMPARE(!disk->isHidden(), shown);
    if (shown) {
        QVERIFY2(disk->text().startsWith(QLatin1String("Low disk space: ")),
                 qPrintable(disk->text()));
        QVERIFY(disk->text().endsWith(QLatin1String(" free for /data/recordings")));
    }
    // The window's own check of the test's folder, which has room.
    m_window->checkDiskSpace();
    QVERIFY(disk->isHidden());
}

void TestWidgetLink::recordingsFolderOpens()
{
    QList<QUrl> opened;
    LocalFileOpener::setHandler([&opened](const QUrl &url) {
        opened.append(url);
        return true;
    });
    trigger("actionOpenRecordings");
    // The handler refers to a local list, so it is taken away before the comparisons, which leave
    // the function when they fail.
    LocalFileOpener::setHandler({});
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(recordings())});
    // The mask drops the owner digit of Qt's permission flags and keeps user, group and others.
    // The folder must exist after the action, with full rights for the user and none for the other
    // two.
    QCOMPARE(QFileInfo(recordings()).permissions() & 0x0777, QFile::Permissions(0x0700));
}

// Supplies main() with an application object. The .moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestWidgetLink)
#include "TestWidgetLink.moc"
