// SPDX-License-Identifier: MIT
#include "ChartLine.h"
#include "DMMChart.h"
#include "DataModel.h"
#include "MyDmm.h"
#include "OptionDialog.h"
#include "RecordView.h"
#include "Widget.h"

#include <meterplatform/bench.h>

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// What a message box showed.
struct BoxSeen
{
    QString title;
    QString text;
    QString informativeText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // Only compared with the expected window; it is not owned here.
    QWidget *parent = nullptr;
};

// Answers modal windows while the code under test runs them: each one that comes up goes to
// the handler, which must close it.
class ModalDriver : public QObject
{
public:
    // Create the driver before the call that opens the modal window. That call blocks in the
    // window's own event loop, and the timer started here is what gets the handler run inside it.
    explicit ModalDriver(std::function<void(QWidget *)> handler) : m_handler(std::move(handler))
    {
        poll();
    }

private:
    void poll()
    {
        // A new single-shot each time: a handler that opens a box waits inside its own event
        // loop, where a repeating timer would not fire again.
        QTimer::singleShot(5, this, [this] { poll(); });
        // The next timer is already set at this point, so polling goes on while the handler below
        // is still running.
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || m_handled.contains(modal))
            return;
        // Noted before the handler runs: a handler that waits in a nested loop is polled again,
        // and the same window would otherwise be handed to it a second time.
        m_handled.append(modal);
        m_handler(modal);
    }

    std::function<void(QWidget *)> m_handler;
    // A QPointer turns null when its window is destroyed, so a later window at the same address is
    // not taken for one already handled.
    QList<QPointer<QWidget>> m_handled;
};

// Records a message box and closes it with OK.
BoxSeen answerBox(QWidget *modal)
{
    BoxSeen seen;
    auto *box = qobject_cast<QMessageBox *>(modal);
    // Another kind of window is closed, so that the test does not hang, and yields an empty record
    // that fails the caller's comparisons.
    if (!box) {
        modal->close();
        return seen;
    }
    // Everything is copied out before done() ends the box, because the code that opened it may
    // destroy it afterwards.
    seen = {box->windowTitle(),     box->text(),        box->informativeText(), box->icon(),
            box->standardButtons(), box->parentWidget()};
    box->done(QMessageBox::Ok);
    return seen;
}

} // namespace

// The main window against the virtual bench: the enabled actions through connecting,
// recording and unplugging, the failure box, the close sequence, remote control and the
// options exchange.
class TestWidgetControl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enabling_data();
    void enabling();
    void connectFailure_data();
    void connectFailure();
    void closingWhileConnectedClosesTheMeterFirst();
    void remoteCodes_data();
    void remoteCodes();
    void remoteControlReachesTheMeter_data();
    void remoteControlReachesTheMeter();
    void liveReadingsFillTableAndChart();
    void optionsExchange_data();
    void optionsExchange();
    void meterModelChosenInOptions_data();
    void meterModelChosenInOptions();
    void sameSampleRateKeepsTheSchedule_data();
    void sameSampleRateKeepsTheSchedule();
    void tableHasNoContextMenu();
    void importOnlyWhileDisconnected();

private:
    void step(const QString &name);
    // Emits the signal directly, which reaches the slots even when the action is disabled;
    // QAction::trigger() would do nothing then. The rows that stop or connect in the wrong state
    // depend on this.
    void trigger(const char *actionName) { emit action(actionName)->triggered(false); }
    QAction *action(const char *name) const
    {
        return m_window->findChild<QAction *>(QString::fromLatin1(name));
    }
    QString lcdText(const char *name) const;
    // Both actions are looked at, so a state halfway between, with both enabled or both disabled,
    // does not count as connected.
    bool connectedState() const
    {
        return !action("actionConnect")->isEnabled() && action("actionDisconnect")->isEnabled();
    }

    // Declared before the window, so the window is destroyed first, while the folder still exists.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Widget> m_window;
};

void TestWidgetControl::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Set before the window is made, so the path holds from its constructor on. The close test
    // below expects the options file at this very place.
    qputenv("METERDESK_OPTIONS", m_dir->filePath(QStringLiteral("options.xml")).toLocal8Bit());
    // Some tests choose another bench through this variable. Without it reset() sets up the usual
    // one, on which connectFailure() counts exactly one bridge.
    qunsetenv("METERDESK_BENCH");
    QVERIFY(meterbench::reset());
    m_window = std::make_unique<Widget>();
    m_window->m_recordingCore->setRecordingsPath(m_dir->filePath(QStringLiteral("recordings")));
    // Every reply becomes a reading, so the tests need not wait for the sample timer, and
    // the polls follow each other quickly.
    m_window->m_meter->setSampleRate(0);
    m_window->m_meter->setCommandPause(10);
}

void TestWidgetControl::cleanup()
{
    // The window goes first, as its meter may still be connected to the bench and its files lie in
    // the folder; only then are the bench and the folder cleared away.
    m_window.reset();
    qunsetenv("METERDESK_BENCH");
    meterbench::reset();
    m_dir.reset();
}

QString TestWidgetControl::lcdText(const char *name) const
{
    // The display is made of line edits and labels, so both kinds are tried under the name. An
    // unknown name gives an empty string, just like an empty field, so an empty result alone does
    // not prove that the widget exists.
    if (auto *edit = m_window->findChild<QLineEdit *>(QString::fromLatin1(name)))
        return edit->text();
    auto *label = m_window->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// Performs one named step and waits until its effect shows. A failed check in here returns only
// from this method, so a caller that must not go on has to ask currentTestFailed() itself.
void TestWidgetControl::step(const QString &name)
{
    if (name == QLatin1String("connect")) {
        trigger("actionConnect");
        // Connecting finishes in the event loop, so it is polled for; the disconnect below has to
        // be complete as soon as the signal returns.
        QTRY_VERIFY(connectedState());
        QVERIFY(m_window->m_meter->isOpen());
    } else if (name == QLatin1String("disconnect")) {
        trigger("actionDisconnect");
        QVERIFY(!m_window->m_meter->isOpen());
    } else if (name == QLatin1String("start")) {
        trigger("actionStart");
    } else if (name == QLatin1String("stop")) {
        trigger("actionStop");
    } else if (name == QLatin1String("unplug")) {
        // Every bridge is pulled from the bench, and then the window has to notice by itself: the
        // step is over once connecting is offered again.
        for (int bridge : meterbench::bridges())
            QVERIFY(meterbench::detach(bridge));
        QTRY_VERIFY(action("actionConnect")->isEnabled());
    } else if (name == QLatin1String("replug")) {
        // A negative result means that the bridge could not be attached.
        QVERIFY(meterbench::attach(meterbench::BridgeSetup()) >= 0);
    } else {
        // A misspelt step in a data row fails here instead of being passed over.
        QFAIL(qPrintable(QStringLiteral("unknown step ") + name));
    }
}

void TestWidgetControl::enabling_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("connect");
    QTest::addColumn<bool>("disconnect");
    QTest::addColumn<bool>("start");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("remote"); // the remote-control actions

    QTest::newRow("form set-up") << QStringList{} << true << false << false << false << false
                                 << false;
    // Recording starts with the connection.
    QTest::newRow("connected") << QStringList{"connect"} << false << true << false << true << true
                               << true;
    QTest::newRow("paused") << QStringList{"connect", "stop"} << false << true << true << false
                            << false << true;
    QTest::newRow("recording again") << QStringList{"connect", "stop", "start"} << false << true
                                     << false << true << true << true;
    QTest::newRow("disconnected") << QStringList{"connect", "disconnect"} << true << false << false
                                  << false << false << false;
    QTest::newRow("disconnect while paused") << QStringList{"connect", "stop", "disconnect"} << true
                                             << false << false << false << false << false;
    QTest::newRow("stop while disconnected")
        << QStringList{"stop"} << true << false << false << false << false << false;
    // Start and stop follow the recording flag, not the connection: recording is on here while
    // connecting is still offered and the remote actions stay off.
    QTest::newRow("start while disconnected")
        << QStringList{"start"} << true << false << false << true << true << false;
    QTest::newRow("disconnect with nothing open")
        << QStringList{"disconnect"} << true << false << false << false << false << false;
    // Pulling the bridge has to end in the same state as an ordinary disconnect, with recording
    // off as well.
    QTest::newRow("unplugged while recording")
        << QStringList{"connect", "unplug"} << true << false << false << false << false << false;
    QTest::newRow("connect again after unplugging")
        << QStringList{"connect", "unplug", "replug", "connect"} << false << true << false << true
        << true << true;
}

void TestWidgetControl::enabling()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, connect);
    QFETCH(bool, disconnect);
    QFETCH(bool, start);
    QFETCH(bool, stop);
    QFETCH(bool, recording);
    QFETCH(bool, remote);

    for (const QString &name : steps) {
        step(name);
        // Stops at the first failed step, since the checks below would only add misleading
        // failures.
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(action("actionConnect")->isEnabled(), connect);
    QCOMPARE(action("actionDisconnect")->isEnabled(), disconnect);
    QCOMPARE(action("actionStart")->isEnabled(), start);
    QCOMPARE(action("actionStop")->isEnabled(), stop);
    QCOMPARE(m_window->m_recording, recording);
    // The remote actions are switched together, so each one is compared with the same value and
    // named if it differs.
    for (QAction *each : m_window->m_remoteActionGroup->actions())
        QVERIFY2(each->isEnabled() == remote, qPrintable(each->objectName()));
}

void TestWidgetControl::connectFailure_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("hint");

    // Only the bridge without access rights gets advice in the box; in the other two cases the
    // informative text has to stay empty.
    QTest::newRow("no bridge") << "none" << false;
    QTest::newRow("bridge this user may not open") << "locked" << true;
    QTest::newRow("already open") << "open" << false;
}

void TestWidgetControl::connectFailure()
{
    QFETCH(QString, situation);
    QFETCH(bool, hint);

    const std::vector<int> bridges = meterbench::bridges();
    // front() below needs a bridge to be there. Its number is taken now because the "none" case
    // replaces the bench with one that has no bridge.
    QCOMPARE(bridges.size(), std::size_t(1));
    const int bridge = bridges.front();
    if (situation == QLatin1String("none")) {
        qputenv("METERDESK_BENCH", "none");
        QVERIFY(meterbench::reset());
    } else if (situation == QLatin1String("locked")) {
        meterbench::setAccessible(bridge, false);
    } else {
        // The second connect below comes while the action is disabled, which works because
        // trigger() emits the signal directly.
        step("connect");
    }

    QList<BoxSeen> seen;
    // The box blocks inside trigger() until the driver has answered it, so the list is complete
    // when trigger() returns and needs no waiting.
    ModalDriver driver([&](QWidget *modal) { seen << answerBox(modal); });
    trigger("actionConnect");
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].text, QStringLiteral("Failed to open device."));
    QCOMPARE(seen[0].title, QString());
    QCOMPARE(seen[0].icon, QMessageBox::Critical);
    QCOMPARE(seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen[0].parent, m_window.get());
    if (hint) {
        // The advice has to name both the rules file and the device concerned.
        QVERIFY2(seen[0].informativeText.contains("70-meterdesk.rules"),
                 qPrintable(seen[0].informativeText));
        QVERIFY(seen[0].informativeText.contains(
            QString::fromStdString(meterbench::devicePath(bridge))));
    } else {
        QCOMPARE(seen[0].informativeText, QString());
    }
    // Nothing changed: still connected if it was, still disconnected otherwise.
    QCOMPARE(connectedState(), situation == QLatin1String("open"));
    // A failed second connect must leave the open meter open.
    QCOMPARE(m_window->m_meter->isOpen(), situation == QLatin1String("open"));
}

void TestWidgetControl::closingWhileConnectedClosesTheMeterFirst()
{
    const QString path = m_dir->filePath(QStringLiteral("options.xml"));
    m_window->show();
    step("connect");
    // Waiting for a reading makes sure that the meter is really being polled when the window
    // closes.
    QTRY_VERIFY(m_window->m_dataModel->rowCount() > 0);

    // Both flags start as false, so the test also fails if the closed signal never comes.
    bool closedBeforeWriting = false;
    bool pacingGoneAtClosed = false;
    connect(m_window->m_meter, &Dmm::closed, this, [&] {
        // The folder is new and nothing has saved options yet, so a missing file at this moment
        // means that the options are written only after the meter has closed.
        closedBeforeWriting = !QFile::exists(path);
        // The pacing thread must be gone by the time others hear that the meter has closed.
        pacingGoneAtClosed = m_window->m_meter->pacingThread() == nullptr;
    });
    // The signal arrives while close() runs, so both flags are settled when it returns.
    QVERIFY(m_window->close());
    QVERIFY(closedBeforeWriting);
    QVERIFY(pacingGoneAtClosed);
    QVERIFY(QFile::exists(path));
    QVERIFY(!m_window->m_meter->isOpen());
    QVERIFY(!m_window->isVisible());
}

void TestWidgetControl::remoteCodes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("position"); // in the action group

    // For the first nine rows the code is 0x46 plus the position, up to 0x46 + 8 = 0x4E. The last
    // two break the pattern with 0x41 and 0x42, so a code cannot be worked out from the position.
    QTest::newRow("range manual") << "actionRangeManual" << 0x46 << 0;
    QTest::newRow("range auto") << "actionRangeAuto" << 0x47 << 1;
    QTest::newRow("rel") << "actionRel" << 0x48 << 2;
    QTest::newRow("hz") << "actionHz" << 0x49 << 3;
    QTest::newRow("hold") << "actionHold" << 0x4A << 4;
    QTest::newRow("light") << "actionLight" << 0x4B << 5;
    QTest::newRow("select") << "actionSelect" << 0x4C << 6;
    QTest::newRow("peak") << "actionPeak" << 0x4D << 7;
    QTest::newRow("exit peak") << "actionExitPeak" << 0x4E << 8;
    QTest::newRow("max/min") << "actionMaxMin" << 0x41 << 9;
    QTest::newRow("exit max/min") << "actionExitMaxMin" << 0x42 << 10;
}

void TestWidgetControl::remoteCodes()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(int, position);

    QAction *remote = action(qPrintable(name));
    QVERIFY(remote);
    // The code is kept in the action's data as an int.
    QCOMPARE(remote->data(), QVariant(code));
    const QList<QAction *> group = m_window->m_remoteActionGroup->actions();
    // An added or removed action fails here, a reminder to bring the table of rows up to date.
    QCOMPARE(group.size(), 11);
    // value() gives a null pointer for a position out of range, which fails the comparison instead
    // of ending the program.
    QCOMPARE(group.value(position), remote);
}

void TestWidgetControl::remoteControlReachesTheMeter_data()
{
    QTest::addColumn<int>("function"); // the meter's function at the start
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("lcdWidget");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    QTest::newRow("hold") << 2 << "actionHold"
                          << "lcdLeftFlag2"
                          << ""
                          << "H";
    QTest::newRow("rel") << 2 << "actionRel"
                         << "lcdFlagBottom4"
                         << ""
                         << "Rel";
    // The one row in which a sign goes away: AUTO is shown at first and vanishes with the manual
    // range.
    QTest::newRow("manual range") << 2 << "actionRangeManual"
                                  << "lcdFlagBottom1"
                                  << "AUTO"
                                  << "";
    QTest::newRow("max/min") << 2 << "actionMaxMin"
                             << "lcdFlagBottom5"
                             << ""
                             << "MAX";
    QTest::newRow("peak") << 2 << "actionPeak"
                          << "lcdFlagBottom5"
                          << ""
                          << "P-MAX";
    QTest::newRow("select") << 3 << "actionSelect"
                            << "lcdLeftFlag1"
                            << "DCmV"
                            << "ACmV";
}

void TestWidgetControl::remoteControlReachesTheMeter()
{
    QFETCH(int, function);
    QFETCH(QString, name);
    QFETCH(QString, lcdWidget);
    QFETCH(QString, before);
    QFETCH(QString, after);

    // Set before connecting, so the first reply already comes from the wanted function.
    meterbench::setFunction(meterbench::bridges().front(), function);
    step("connect");
    // Waits for the first reading on the display. Without it the check of the text before the
    // command would pass on a display still blank, as most rows expect an empty field there.
    QTRY_VERIFY(!lcdText("lcdPrimary").isEmpty());
    QCOMPARE(lcdText(qPrintable(lcdWidget)), before);
    // The real QAction::trigger(), unlike the helper: it does nothing on a disabled action, so
    // this also shows that the action is enabled while connected.
    action(qPrintable(name))->trigger();
    // The command has to reach the meter and a later reply has to come back before the sign
    // changes, hence the polling.
    QTRY_COMPARE(lcdText(qPrintable(lcdWidget)), after);
}

void TestWidgetControl::liveReadingsFillTableAndChart()
{
    step("connect");
    QTRY_VERIFY(m_window->m_dataModel->rowCount() >= 3);
    // No events are processed from here to the end of the test, so no further reading can arrive
    // between the count and the comparisons.
    const int rows = m_window->m_dataModel->rowCount();
    // The chart line must have one point for each row of the table.
    QCOMPARE(m_window->m_chart->line(0)->count(), rows);
    QCOMPARE(m_window->m_dataModel->index(rows - 1, 2).data().toString(), QStringLiteral("DCV"));
    QVERIFY(!lcdText("lcdPrimary").isEmpty());
    QCOMPARE(lcdText("lcdUnit2"), QStringLiteral("V"));
}

void TestWidgetControl::optionsExchange_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("fixedLanguage");
    QTest::addColumn<int>("samplePoints");
    QTest::addColumn<bool>("infinite");
    // What the user does: "points=N", "rate=N", "infinite", "skip", "chinese", "english",
    // and at the end "ok" or "cancel".
    QTest::addColumn<QStringList>("edits");
    // What the dialog showed at first: sample points value and whether its box was enabled.
    QTest::addColumn<int>("shownPoints");
    QTest::addColumn<bool>("pointsEnabled");
    QTest::addColumn<int>("restartMessages");
    QTest::addColumn<QString>("languageAfter");
    QTest::addColumn<int>("pointsAfter");
    QTest::addColumn<int>("rateAfter");
    QTest::addColumn<bool>("infiniteAfter");
    QTest::addColumn<bool>("skipAfter");

    QTest::newRow("confirming English stores EN")
        << "" << false << 1000 << true << QStringList{"ok"} << 1000 << false << 0 << "EN" << 1000
        << 0 << true << false;
    // Pressing OK without an edit still changes the value: 0 points show as 1 in the box, and what
    // the box shows is stored.
    QTest::newRow("0 is shown as 1 and stored as 1")
        << "EN" << false << 0 << false << QStringList{"ok"} << 1 << true << 0 << "EN" << 1 << 0
        << false << false;
    // Traced: infinite starts on, so the points box shows 1000 and is disabled. The toggle
    // switches infinite off, then 25 points, a rate of 500 and skipping are set, and OK stores
    // them all.
    QTest::newRow("edits are applied")
        << "EN" << false << 1000 << true
        << QStringList{"infinite", "points=25", "rate=500", "skip", "ok"} << 1000 << false << 0
        << "EN" << 25 << 500 << false << true;
    QTest::newRow("infinite keeps the disabled value")
        << "EN" << false << 50 << false << QStringList{"infinite", "ok"} << 50 << true << 0 << "EN"
        << 50 << 0 << true << false;
    // The language notice appears as soon as another language is picked, so it counts as 1 even
    // though the cancel then drops every edit.
    QTest::newRow("cancel applies nothing")
        << "OTHER" << false << 1000 << true
        << QStringList{"infinite", "points=7", "english", "cancel"} << 1000 << false << 1 << "OTHER"
        << 1000 << 0 << true << false;
    // An empty language shows as English. Going to Chinese brings the notice, and coming back to
    // English does not bring a second one.
    QTest::newRow("Chinese and back shows the notice once")
        << "" << false << 1000 << true << QStringList{"chinese", "english", "ok"} << 1000 << false
        << 1 << "EN" << 1000 << 0 << true << false;
    QTest::newRow("Chinese") << "EN" << false << 1000 << true << QStringList{"chinese", "ok"}
                             << 1000 << false << 1 << "OTHER" << 1000 << 0 << true << false;
    // Unlike the first row, OK must not turn the empty language into EN when the language is
    // fixed.
    QTest::newRow("fixed language stays as it was")
        << "" << true << 1000 << true << QStringList{"ok"} << 1000 << false << 0 << "" << 1000 << 0
        << true << false;
}

void TestWidgetControl::optionsExchange()
{
    QFETCH(QString, language);
    QFETCH(bool, fixedLanguage);
    QFETCH(int, samplePoints);
    QFETCH(bool, infinite);
    QFETCH(QStringList, edits);
    QFETCH(int, shownPoints);
    QFETCH(bool, pointsEnabled);
    QFETCH(int, restartMessages);
    QFETCH(QString, languageAfter);
    QFETCH(int, pointsAfter);
    QFETCH(int, rateAfter);
    QFETCH(bool, infiniteAfter);
    QFETCH(bool, skipAfter);

    // The state is set straight on the window and the meter, so each row starts from its own
    // values without an options file.
    m_window->m_language = language;
    m_window->m_fixedLanguage = fixedLanguage;
    m_window->m_meter->setSamplePoints(samplePoints);
    m_window->m_meter->setInfinite(infinite);

    int notices = 0;
    int dialogs = 0;
    // No row expects -1, so a dialog that never opened cannot look like a right value.
    int shown = -1;
    bool enabled = false;
    ModalDriver driver([&](QWidget *modal) {
        // This branch runs nested inside the other one: while the edits below are being made, a
        // language change opens the notice, and the driver calls the same handler again from the
        // notice's event loop.
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            ++notices;
            box->done(QMessageBox::Ok);
            return;
        }
        auto *dialog = qobject_cast<OptionDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        ++dialogs;
        // Read before the first edit, as these are the values the dialog opened with.
        shown = dialog->sbSamplePoints->value();
        enabled = dialog->sbSamplePoints->isEnabled();
        // Takes the first combo box found, whatever its name, so the language box has to come
        // before the meter box in the dialog. Entry 0 is English and entry 1 is Chinese.
        auto *languages = dialog->findChild<QComboBox *>();
        // A restart notice comes up inside setCurrentIndex; the driver answers it there.
        for (const QString &edit : edits) {
            if (edit.startsWith(QLatin1String("points=")))
                dialog->sbSamplePoints->setValue(edit.section('=', 1).toInt());
            else if (edit.startsWith(QLatin1String("rate=")))
                dialog->sbSampleRate->setValue(edit.section('=', 1).toInt());
            else if (edit == QLatin1String("infinite"))
                dialog->cbInfinite->toggle();
            else if (edit == QLatin1String("skip"))
                dialog->cbSkipRepeat->toggle();
            else if (edit == QLatin1String("chinese") || edit == QLatin1String("english"))
                languages->setCurrentIndex(edit == QLatin1String("chinese") ? 1 : 0);
            else if (edit == QLatin1String("ok"))
                dialog->accept();
            else
                dialog->reject();
        }
    });
    // Returns only when the dialog has been closed, so the results can be compared at once.
    trigger("actionOption");

    QCOMPARE(dialogs, 1);
    QCOMPARE(shown, shownPoints);
    QCOMPARE(enabled, pointsEnabled);
    QCOMPARE(notices, restartMessages);
    QCOMPARE(m_window->m_language, languageAfter);
    QCOMPARE(m_window->m_meter->samplePoints(), pointsAfter);
    QCOMPARE(m_window->m_meter->sampleRate(), rateAfter);
    QCOMPARE(m_window->m_meter->isInfinite(), infiniteAfter);
    QCOMPARE(m_window->m_meter->skipRepeat(), skipAfter);
    // The dialog has to be destroyed after use, not just hidden, or one more would pile up under
    // the window each time.
    QVERIFY(!m_window->findChild<OptionDialog *>());
}

void TestWidgetControl::meterModelChosenInOptions_data()
{
    QTest::addColumn<int>("entry");         // chosen in the dialog's meter box
    QTest::addColumn<bool>("accept");       // Ok, else Cancel
    QTest::addColumn<QString>("model");     // of the meter connection afterwards
    QTest::addColumn<bool>("acdcReadings"); // the AC+DC meter's readings reach the table

    // The entries of the box are, in order, 0 for Automatic, 1 for RX730F and 2 for RX730E. The
    // test starts with RX730F, so entry 1 with OK and entry 2 with Cancel both leave things as
    // they were.
    QTest::newRow("AC+DC model") << 2 << true << "RX730E" << true;
    QTest::newRow("automatic") << 0 << true << "Automatic" << true;
    QTest::newRow("cancelled") << 2 << false << "RX730F" << false;
    QTest::newRow("kept") << 1 << true << "RX730F" << false;
}

void TestWidgetControl::meterModelChosenInOptions()
{
    QFETCH(int, entry);
    QFETCH(bool, accept);
    QFETCH(QString, model);
    QFETCH(bool, acdcReadings);

    qputenv("METERDESK_BENCH", "tamrix:B:ACDC");
    // The bench is set up afresh after the variable has changed, as in the "none" case of
    // connectFailure(); cleanup() removes the variable again.
    QVERIFY(meterbench::reset());
    // The default of every older version.
    m_window->setModel(QStringLiteral("RX730F"));
    step("connect");
    // An AC+DC reply that the model cannot read: the status bar says what to do.
    QTRY_VERIFY(m_window->statusBar()->currentMessage().contains(QLatin1String("RX730E")));

    ModalDriver driver([&](QWidget *modal) {
        auto *dialog = qobject_cast<OptionDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        // Looked up by name because the dialog has more than one combo box.
        dialog->findChild<QComboBox *>(QStringLiteral("cbbModel"))->setCurrentIndex(entry);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    trigger("actionOption");
    // The meter connection and the window each hold the model, and the two must agree after the
    // dialog.
    QCOMPARE(m_window->m_meter->model(), model);
    QCOMPARE(m_window->m_model, model);

    if (acdcReadings) {
        // There is no reconnect in between: the new model has to take effect on the open
        // connection.
        QTRY_VERIFY(m_window->m_dataModel->rowCount() > 0);
        QCOMPARE(m_window->m_dataModel->index(0, 2).data().toString(), QStringLiteral("AC+DC: DC"));
        // The hint must go away once replies can be read.
        QCOMPARE(m_window->statusBar()->currentMessage(), QString());
    } else {
        // Still nothing to read: the hint comes back with the next reply.
        QTRY_VERIFY(!m_window->statusBar()->currentMessage().isEmpty());
        // Replies keep coming but cannot be read with this model, so the table has to stay empty.
        QCOMPARE(m_window->m_dataModel->rowCount(), 0);
    }
}

void TestWidgetControl::sameSampleRateKeepsTheSchedule_data()
{
    QTest::addColumn<int>("rate");   // given in the dialog
    QTest::addColumn<int>("starts"); // sample timer starts the Ok adds
    // Confirming the dialog without a change must not restart the timer, or each OK would put off
    // the next sample.
    QTest::newRow("unchanged") << 1000 << 0;
    QTest::newRow("another rate") << 500 << 1;
    // With a rate of 0 there is nothing to time, so no start is added even though the rate
    // changed.
    QTest::newRow("gate off") << 0 << 0;
}

void TestWidgetControl::sameSampleRateKeepsTheSchedule()
{
    QFETCH(int, rate);
    QFETCH(int, starts);
    // Replaces the rate of 0 from init(), with which the sample timer is not needed.
    m_window->m_meter->setSampleRate(1000);
    step("connect");
    const int before = m_window->m_meter->sampleTimerStarts();
    // Makes sure that the timer runs at all; otherwise an unchanged count would prove nothing.
    QVERIFY(before > 0);
    ModalDriver driver([&](QWidget *modal) {
        auto *dialog = qobject_cast<OptionDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        dialog->sbSampleRate->setValue(rate);
        dialog->accept();
    });
    trigger("actionOption");
    QCOMPARE(m_window->m_meter->sampleRate(), rate);
    // Changing 1000 to 500 adds exactly one start, so a restart done twice would fail as well.
    QCOMPARE(m_window->m_meter->sampleTimerStarts(), before + starts);
}

void TestWidgetControl::tableHasNoContextMenu()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *table = m_window->findChild<RecordView *>(QStringLiteral("tv"));
    // The event goes to the viewport, the widget inside the table's scroll area that receives the
    // mouse, with the position given both locally and on the screen.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            table->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(table->viewport(), &event);
    // Gives a menu that is opened through a posted event the chance to appear before the checks.
    QApplication::processEvents();
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestWidgetControl::importOnlyWhileDisconnected()
{
    QAction *import = action("actionImport");
    QVERIFY(import->isEnabled());
    step("connect");
    QVERIFY(!import->isEnabled());
    step("disconnect");
    QVERIFY(import->isEnabled());
    // Losing the meter has to allow importing again just as an ordinary disconnect does, so both
    // ways out of a connection are tried.
    step("connect");
    step("unplug");
    QVERIFY(import->isEnabled());
}

QTEST_MAIN(TestWidgetControl)
#include "TestWidgetControl.moc"
