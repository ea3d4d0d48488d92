// SPDX-License-Identifier: MIT
// The facade on the virtual bench: choosing, opening, moving bytes, unplugging, closing.

#include "DeviceSelection.h"
#include "MeterCable.h"
#include "Portivo.h"

#include "meterplatform/bench.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <climits>

using meterbench::BridgeKind;

// Runs the facade from open to close against simulated bridges, with a row for each model where
// both should behave alike. configure wires the signals of a case's Portivo to m_events, whose
// entries show what was emitted and in which order. A case that may meet the selection dialog arms
// driveDialog before calling open(), because the dialog blocks inside that call and only a timer
// can answer it. init and cleanup reset the bench, and between them the log and the timer, so
// cases stay independent.
Q_DECLARE_METATYPE(BridgeKind)
Q_DECLARE_METATYPE(DeviceModel)

namespace {

// Written once to an open bridge, this frame counts as one poll at the simulated meter and brings
// a reply of 19 bytes, as pollReachesMeter checks.
const QByteArray PollFrame = QByteArray::fromHex("ABCD035E01D9");
// Marks rows where two bridges of one model may be listed in either order, so the expected path is
// the dialog's first entry. The value must differ from -1, a failed open, and from any real index.
constexpr int FirstListed = -2;
// Scheduling allowance on top of a read time-out.
constexpr unsigned int Slack = 150;

// The two bridge models, for the cases that hold for each.
struct Bridge
{
    const char *name;
    BridgeKind kind;
    DeviceModel model;
};
const Bridge Bridges[] = {{"zarnik", BridgeKind::Zarnik, ModelZarnik},
                          {"tamrix", BridgeKind::Tamrix, ModelTamrix}};

// The columns "kind" and "model" with a row per bridge model, named after it.
void addBridgeRows()
{
    QTest::addColumn<BridgeKind>("kind");
    QTest::addColumn<DeviceModel>("model");
    for (const Bridge &bridge : Bridges)
        QTest::newRow(bridge.name) << bridge.kind << bridge.model;
}

// Returns the bench's handle of the new bridge, which upperPath, detach and the bench's state
// queries take.
int attach(BridgeKind kind)
{
    meterbench::BridgeSetup setup;
    setup.bridge = kind;
    return meterbench::attach(setup);
}

// The facade reports paths in upper case, so the bench's path is raised to match before the two
// are compared.
QString upperPath(int bridge)
{
    return QString::fromStdString(meterbench::devicePath(bridge)).toUpper();
}

// What the selection dialog showed when it came up.
struct DialogSeen
{
    // Stays false when no selection dialog came up, which is how cases check that open() asked
    // nothing.
    bool shown = false;
    bool modelEnabled = false;
    int modelIndex = -1;
    QStringList devices;
};

enum class DialogAction
{
    Accept,
    Cancel,
    // Empties the device box before pressing OK, so the dialog is accepted with nothing chosen.
    AcceptEmpty,
    SwitchToTamrixAndAccept
};

} // namespace

// Lets DialogAction serve as a test data column. The macro has to stand at global scope, hence
// after the unnamed namespace is closed.
Q_DECLARE_METATYPE(DialogAction)

class TestPortivo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void facadeDefaults();
    void openWithoutBridge();
    void openSingleBridge_data();
    void openSingleBridge();
    void openWithChoice_data();
    void openWithChoice();
    void openDeviceWithoutDialog_data();
    void openDeviceWithoutDialog();
    void openWithChoiceWithoutWindow();
    void openDeviceGoesByTheIds_data();
    void openDeviceGoesByTheIds();
    void pollReachesMeter_data();
    void pollReachesMeter();
    void openSetsBaudRate_data();
    void openSetsBaudRate();
    void unplugOpenBridgeClosesIt_data();
    void unplugOpenBridgeClosesIt();
    void unplugOtherBridgeClosesNothing();
    void arrivalWhileOpen();
    void closeEndsBlockedRead_data();
    void closeEndsBlockedRead();

private:
    void configure(Portivo &portivo, unsigned int readTimeout = 100);
    // Watches for the modal dialog, records it and acts on it.
    void driveDialog(DialogAction action, DialogSeen *seen);

    // Holds "opened", "closed" and "removed " plus the path, in order of arrival. Some cases clear
    // it midway to look only at what follows.
    QStringList m_events;
    QTimer m_dialogTimer;
};

void TestPortivo::init()
{
    // A failure in init keeps QtTest from running the test function, so no case starts on a bench
    // that still holds bridges.
    QVERIFY(meterbench::reset());
    QVERIFY(meterbench::bridges().empty());
    m_events.clear();
}

void TestPortivo::cleanup()
{
    // When no dialog came, the timer is still running, and its handler holds a pointer to a
    // DialogSeen local to the finished case. Stopping it here keeps that pointer from being used.
    m_dialogTimer.stop();
    meterbench::reset();
}

// Does all the setting up short of open(), so a case can still change settings such as the baud
// rate afterwards. Call it once per facade: a second call would connect the lambdas again and log
// every signal twice. The connections end when the facade is destroyed.
void TestPortivo::configure(Portivo &portivo, unsigned int readTimeout)
{
    setUpMeterCable(portivo);
    chooseBridgeInDialog(portivo);
    portivo.setReadTimeout(readTimeout);
    connect(&portivo, &Portivo::opened, this, [this] { m_events << "opened"; });
    connect(&portivo, &Portivo::closed, this, [this] { m_events << "closed"; });
    connect(&portivo, &Portivo::deviceRemoved, this,
            [this](const HIDDeviceInfo &info) { m_events << "removed " + info.devicePath; });
}

// Call this before open(). The modal dialog runs its own event loop inside that call, and the
// timer fires in that loop every 5 ms until it finds an active modal dialog. The case must keep
// seen alive until the dialog has been handled or cleanup has stopped the timer.
void TestPortivo::driveDialog(DialogAction action, DialogSeen *seen)
{
    // Drops the handler of an earlier call; otherwise both would act on the next dialog, one with
    // an outdated seen.
    m_dialogTimer.disconnect();
    connect(&m_dialogTimer, &QTimer::timeout, this, [this, action, seen] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before any button is clicked, so one arming handles one dialog.
        m_dialogTimer.stop();
        auto *model = dialog->findChild<QComboBox *>("cbbModel");
        auto *devices = dialog->findChild<QComboBox *>("cbbDevs");
        auto *buttons = dialog->findChild<QDialogButtonBox *>("buttonBox");
        // A dialog without these widgets is rejected and not recorded, so open() returns instead
        // of leaving the case hanging.
        if (!model || !devices || !buttons) {
            dialog->reject();
            return;
        }
        // Recorded before the action is carried out, because switching the model or clearing the
        // box changes what the dialog shows.
        seen->shown = true;
        seen->modelEnabled = model->isEnabled();
        seen->modelIndex = model->currentIndex();
        for (int i = 0; i < devices->count(); ++i)
            seen->devices << devices->itemText(i);

        switch (action) {
        case DialogAction::Cancel:
            buttons->button(QDialogButtonBox::Cancel)->click();
            return;
        case DialogAction::AcceptEmpty:
            devices->clear();
            break;
        case DialogAction::SwitchToTamrixAndAccept:
            model->setCurrentIndex(ModelTamrix);
            break;
        case DialogAction::Accept:
            break;
        }
        // Cancel has already returned, so the other three actions all end in OK.
        buttons->button(QDialogButtonBox::Ok)->click();
    });
    m_dialogTimer.start(5);
}

void TestPortivo::facadeDefaults()
{
    Portivo portivo;
    // Read before configure, which sets the read time-out and sets the facade up for the cable, so
    // these are the values of an untouched facade.
    QCOMPARE(portivo.getVersion(), QString("1.00"));
    QCOMPARE(portivo.getBaudrate(), 9600u);
    QCOMPARE(portivo.getReadTimeout(), 100u);
    QCOMPARE(portivo.getWriteTimeout(), 100u);
    QCOMPARE(portivo.getZarnikVID(), quint16(0));
    QVERIFY(QMetaType::type("HIDDeviceInfo") != QMetaType::UnknownType);

    configure(portivo);
    attach(BridgeKind::Zarnik);
    attach(BridgeKind::Tamrix);
    // A value that is no known model must give an empty list, not the bridges of some other model.
    QVERIFY(portivo.getDeivces(DeviceModel(2)).isEmpty());
    QCOMPARE(portivo.getDeivces(ModelZarnik).size(), 1);
    QCOMPARE(portivo.getDeivces(ModelTamrix).size(), 1);
    QCOMPARE(portivo.getDeivces(ModelTamrix).first().model, ModelTamrix);
    QCOMPARE(portivo.getAttachedBridges().size(), 2);
}

void TestPortivo::openWithoutBridge()
{
    Portivo portivo;
    configure(portivo);
    DialogSeen seen;
    // No dialog is expected. Cancel is armed so that an unexpected one is dismissed rather than
    // blocking open(), and seen.shown then fails the case.
    driveDialog(DialogAction::Cancel, &seen);

    QVERIFY(!portivo.open());
    QVERIFY(!seen.shown);
    QVERIFY(m_events.isEmpty());
    QVERIFY(!portivo.isActived());
    QVERIFY(portivo.getActivedDevice().devicePath.isEmpty());
}

void TestPortivo::openSingleBridge_data()
{
    addBridgeRows();
}

void TestPortivo::openSingleBridge()
{
    QFETCH(BridgeKind, kind);
    QFETCH(DeviceModel, model);
    const int bridge = attach(kind);
    Portivo portivo;
    configure(portivo);
    DialogSeen seen;
    driveDialog(DialogAction::Cancel, &seen);

    QVERIFY(!portivo.isActived());
    QVERIFY(portivo.open());
    QVERIFY(!seen.shown);
    QCOMPARE(m_events, QStringList{"opened"});
    QVERIFY(portivo.isActived());
    QCOMPARE(portivo.getActivedDevice().devicePath, upperPath(bridge));
    QCOMPARE(portivo.getActivedDevice().model, model);

    portivo.close();
    QVERIFY(!portivo.isActived());
    QCOMPARE(m_events, (QStringList{"opened", "closed"}));
    // Closing a closed facade must emit nothing, so the log stays at two entries.
    portivo.close();
    QCOMPARE(m_events.size(), 2);
}

void TestPortivo::openWithChoice_data()
{
    QTest::addColumn<QList<BridgeKind>>("kinds");
    QTest::addColumn<DialogAction>("action");
    QTest::addColumn<bool>("modelEnabled");
    QTest::addColumn<int>("modelIndex");
    QTest::addColumn<QList<int>>("listed"); // indexes into kinds, in any order
    QTest::addColumn<int>("opens");         // index into kinds; FirstListed; or -1: fails

    // The Tamrix is attached first, yet the dialog is expected to start at model 0, the Zarnik, so
    // the order of attaching does not decide the model.
    const QList<BridgeKind> both{BridgeKind::Tamrix, BridgeKind::Zarnik};
    const QList<BridgeKind> twoTamrix{BridgeKind::Tamrix, BridgeKind::Tamrix};
    const QList<BridgeKind> twoZarnik{BridgeKind::Zarnik, BridgeKind::Zarnik};
    // Only index 1, the Zarnik, is listed, because the device box shows the bridges of the
    // selected model alone.
    QTest::newRow("both models, accept")
        << both << DialogAction::Accept << true << 0 << QList<int>{1} << 1;
    // The listing is still {1}, as it is recorded before the switch. After the switch, OK opens
    // index 0, the Tamrix.
    QTest::newRow("both models, switch to tamrix")
        << both << DialogAction::SwitchToTamrixAndAccept << true << 0 << QList<int>{1} << 0;
    // With bridges of a single model there is nothing to switch, so the model box is disabled and
    // stands at that model: 1 for Tamrix, 0 for Zarnik.
    QTest::newRow("two tamrix, accept")
        << twoTamrix << DialogAction::Accept << false << 1 << QList<int>{0, 1} << FirstListed;
    QTest::newRow("two zarnik, accept")
        << twoZarnik << DialogAction::Accept << false << 0 << QList<int>{0, 1} << FirstListed;
    QTest::newRow("cancel") << both << DialogAction::Cancel << true << 0 << QList<int>{1} << -1;
    QTest::newRow("accept empty box")
        << twoTamrix << DialogAction::AcceptEmpty << false << 1 << QList<int>{0, 1} << -1;
}

void TestPortivo::openWithChoice()
{
    QFETCH(QList<BridgeKind>, kinds);
    QFETCH(DialogAction, action);
    QFETCH(bool, modelEnabled);
    QFETCH(int, modelIndex);
    QFETCH(QList<int>, listed);
    QFETCH(int, opens);

    // bridges.at(i) is the handle of kinds.at(i), so the indexes in listed and opens apply to both
    // lists.
    QList<int> bridges;
    for (BridgeKind kind : kinds)
        bridges << attach(kind);
    Portivo portivo;
    configure(portivo);
    DialogSeen seen;
    driveDialog(action, &seen);

    const bool opened = portivo.open();
    QVERIFY(seen.shown);
    QCOMPARE(seen.modelEnabled, modelEnabled);
    QCOMPARE(seen.modelIndex, modelIndex);
    QStringList expectedPaths;
    for (int index : listed)
        expectedPaths << upperPath(bridges.at(index));
    QStringList shownPaths = seen.devices;
    // Both sides are sorted because the order in which the dialog lists bridges is not part of the
    // check.
    expectedPaths.sort();
    shownPaths.sort();
    QCOMPARE(shownPaths, expectedPaths);

    QCOMPARE(opened, opens != -1);
    QCOMPARE(portivo.isActived(), opened);
    if (opened) {
        // For FirstListed, the device box was left untouched and is expected to stand at its first
        // entry. That entry exists, since the comparison above has matched a non-empty list.
        const QString path =
            opens == FirstListed ? seen.devices.first() : upperPath(bridges.at(opens));
        QCOMPARE(portivo.getActivedDevice().devicePath, path);
        QCOMPARE(m_events, QStringList{"opened"});
    } else {
        QVERIFY(m_events.isEmpty());
    }
}

void TestPortivo::openDeviceWithoutDialog_data()
{
    addBridgeRows();
}

void TestPortivo::openDeviceWithoutDialog()
{
    QFETCH(BridgeKind, kind);
    attach(kind);
    // The second of two equal bridges is the one to open, so an openDevice that took the first of
    // the model would fail.
    const int second = attach(kind);
    Portivo portivo;
    configure(portivo);
    DialogSeen seen;
    driveDialog(DialogAction::Cancel, &seen);

    HIDDeviceInfo chosen;
    for (const HIDDeviceInfo &info : portivo.getAttachedBridges()) {
        if (info.devicePath == upperPath(second))
            chosen = info;
    }
    QVERIFY(!chosen.devicePath.isEmpty());
    // Lower case makes the path differ from the listed one, so openDevice has to find the bridge
    // regardless of case. The active device must still report the upper-case path.
    chosen.devicePath = chosen.devicePath.toLower();
    QVERIFY(portivo.openDevice(chosen));
    QVERIFY(!seen.shown);
    QCOMPARE(portivo.getActivedDevice().devicePath, upperPath(second));
    // An info that names no bridge must be refused, here while another bridge is open.
    QVERIFY(!portivo.openDevice(HIDDeviceInfo()));
}

// A program without a window: with no chooser a choice opens nothing and shows no dialog; a
// chooser of its own gets every attached bridge and its pick is opened.
void TestPortivo::openWithChoiceWithoutWindow()
{
    const int tamrix = attach(BridgeKind::Tamrix);
    const int zarnik = attach(BridgeKind::Zarnik);
    Portivo portivo;
    // Called directly instead of through configure, which would also install the dialog as the
    // chooser.
    setUpMeterCable(portivo);
    DialogSeen seen;
    driveDialog(DialogAction::Accept, &seen);
    QVERIFY(!portivo.open());
    QVERIFY(!portivo.isActived());

    QStringList offered;
    Portivo *asked = nullptr;
    portivo.setBridgeChooser([&](Portivo &facade, const QList<HIDDeviceInfo> &bridges) {
        asked = &facade;
        for (const HIDDeviceInfo &info : bridges)
            offered << info.devicePath;
        return bridges.last();
    });
    QVERIFY(portivo.open());
    QVERIFY(!seen.shown);
    QCOMPARE(asked, &portivo);
    // The Tamrix was attached first but is offered last, so the list goes by model and not by
    // arrival. That makes bridges.last() the Tamrix, which the next check expects to be open.
    QCOMPARE(offered, (QStringList{upperPath(zarnik), upperPath(tamrix)}));
    QCOMPARE(portivo.getActivedDevice().devicePath, upperPath(tamrix));
}

void TestPortivo::openDeviceGoesByTheIds_data()
{
    QTest::addColumn<BridgeKind>("kind");
    QTest::addColumn<DeviceModel>("claimed");
    QTest::addColumn<int>("vendorId"); // -1: the bridge's own
    QTest::addColumn<bool>("opens");
    // Compared only where opens is true, but a row has to fill every column.
    QTest::addColumn<DeviceModel>("opened");

    // An info from deviceDiscovered says Zarnik for every bridge.
    QTest::newRow("Tamrix said to be a Zarnik")
        << BridgeKind::Tamrix << ModelZarnik << -1 << true << ModelTamrix;
    QTest::newRow("Zarnik said to be a Tamrix")
        << BridgeKind::Zarnik << ModelTamrix << -1 << true << ModelZarnik;
    QTest::newRow("foreign vendor, Zarnik model")
        << BridgeKind::Zarnik << ModelZarnik << 0x1234 << false << ModelZarnik;
    // Each ID is known by itself, but the vendor belongs to one model and the product to the
    // other, so the pair must be refused.
    QTest::newRow("Zarnik with the Tamrix vendor")
        << BridgeKind::Zarnik << ModelZarnik << 0x10C4 << false << ModelZarnik;
    QTest::newRow("foreign vendor, Tamrix model")
        << BridgeKind::Tamrix << ModelTamrix << 0x1234 << false << ModelTamrix;
}

void TestPortivo::openDeviceGoesByTheIds()
{
    QFETCH(BridgeKind, kind);
    QFETCH(DeviceModel, claimed);
    QFETCH(int, vendorId);
    QFETCH(bool, opens);
    QFETCH(DeviceModel, opened);
    const int bridge = attach(kind);
    Portivo portivo;
    configure(portivo);
    const QList<HIDDeviceInfo> listed = portivo.getAttachedBridges();
    QCOMPARE(listed.size(), 1);
    HIDDeviceInfo info = listed.first();
    // The path and product ID stay genuine; only the claimed model and, where the row gives one,
    // the vendor ID are altered.
    info.model = claimed;
    if (vendorId >= 0)
        info.vendorId = quint16(vendorId);

    QCOMPARE(portivo.openDevice(info), opens);
    QCOMPARE(portivo.isActived(), opens);
    if (opens) {
        QCOMPARE(portivo.getActivedDevice().model, opened);
        QCOMPARE(m_events, QStringList{"opened"});
        // 9600 is the facade's default and differs from the 115200 the chip starts with, so the
        // rate shows whether open reached the chip.
        QCOMPARE(meterbench::chipBaudRate(bridge), 9600u); // configured by its own back end
    } else {
        QVERIFY(m_events.isEmpty());
        QCOMPARE(meterbench::chipBaudRate(bridge), 115200u); // never configured
    }
}

void TestPortivo::pollReachesMeter_data()
{
    QTest::addColumn<BridgeKind>("kind");
    QTest::addColumn<unsigned int>("readTimeout");
    for (const Bridge &bridge : Bridges) {
        QTest::newRow(bridge.name) << bridge.kind << 100u;
        // The loop still waits in its reads rather than spinning, and still gets the reply.
        QTest::addRow("%s, read time-out 0", bridge.name) << bridge.kind << 0u;
        // UINT_MAX does not fit a signed int, where a plain conversion would turn the time-out
        // negative.
        QTest::addRow("%s, longest read time-out", bridge.name) << bridge.kind << UINT_MAX;
    }
}

void TestPortivo::pollReachesMeter()
{
    QFETCH(BridgeKind, kind);
    QFETCH(unsigned int, readTimeout);
    const int bridge = attach(kind);
    Portivo portivo;
    configure(portivo, readTimeout);
    QByteArray received;
    bool allOnMainThread = true;
    connect(&portivo, &Portivo::readyRead, this, [&](const byte *data, int len) {
        allOnMainThread = allOnMainThread && QThread::currentThread() == qApp->thread();
        // Appended rather than assigned, so a reply that arrives over several signals still adds
        // up to its full length.
        received.append(reinterpret_cast<const char *>(data), len);
    });
    QVERIFY(portivo.open());

    portivo.write(reinterpret_cast<const byte *>(PollFrame.constData()), PollFrame.size());
    // Waits for at least 19 bytes; the exact size is compared further down, so surplus bytes fail
    // there with their count instead of as a time-out.
    QTRY_VERIFY_WITH_TIMEOUT(received.size() >= 19, 2000);
    QCOMPARE(meterbench::meterState(bridge).polls, uint64_t(1));
    QVERIFY(received.startsWith(QByteArray::fromHex("ABCD")));
    QCOMPARE(received.size(), 19);
    QVERIFY(allOnMainThread);
}

void TestPortivo::openSetsBaudRate_data()
{
    QTest::addColumn<BridgeKind>("kind");
    QTest::addColumn<unsigned int>("baudrate");
    // Bytes 6 to 9 of the bridge's configuration block; empty: a Tamrix has none.
    QTest::addColumn<QByteArray>("blockBytes");
    // The rate is stored with its highest byte first: 9600 is 0x2580, giving 00 00 25 80, and
    // 115200 is 0x1C200, giving 00 01 C2 00.
    QTest::newRow("zarnik, 9600") << BridgeKind::Zarnik << 9600u << QByteArray::fromHex("00002580");
    QTest::newRow("zarnik, 115200")
        << BridgeKind::Zarnik << 115200u << QByteArray::fromHex("0001C200");
    QTest::newRow("tamrix, 9600") << BridgeKind::Tamrix << 9600u << QByteArray();
    QTest::newRow("tamrix, 115200") << BridgeKind::Tamrix << 115200u << QByteArray();
}

void TestPortivo::openSetsBaudRate()
{
    QFETCH(BridgeKind, kind);
    QFETCH(unsigned int, baudrate);
    QFETCH(QByteArray, blockBytes);
    const int bridge = attach(kind);
    // Taken before open() so that the block can be compared byte by byte afterwards. On Tamrix
    // rows the copy is not used.
    const std::vector<uint8_t> before = meterbench::zarnikBlock(bridge);
    if (!blockBytes.isEmpty())
        QCOMPARE(before.size(), size_t(128));

    Portivo portivo;
    configure(portivo);
    // Set before open(), which is when the rate has to reach the chip.
    portivo.setBaudrate(baudrate);
    QVERIFY(portivo.open());

    if (!blockBytes.isEmpty()) {
        // Only the baud rate's four bytes of the block change.
        const std::vector<uint8_t> after = meterbench::zarnikBlock(bridge);
        QCOMPARE(after.size(), size_t(128));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(after.data()) + 6, 4), blockBytes);
        for (size_t i = 0; i < after.size(); ++i) {
            if (i < 6 || i > 9)
                QCOMPARE(after[i], before[i]);
        }
    }
    QCOMPARE(meterbench::chipBaudRate(bridge), uint32_t(baudrate));
}

void TestPortivo::unplugOpenBridgeClosesIt_data()
{
    addBridgeRows();
}

void TestPortivo::unplugOpenBridgeClosesIt()
{
    QFETCH(BridgeKind, kind);
    const unsigned int readTimeout = 500;
    const int bridge = attach(kind);
    // The path is taken while the bridge is still attached, because it is needed after the detach.
    const QString path = upperPath(bridge);
    Portivo portivo;
    configure(portivo, readTimeout);
    QVERIFY(portivo.open());
    // Drops "opened", so the log holds only what the unplugging causes.
    m_events.clear();

    QElapsedTimer clock;
    clock.start();
    QVERIFY(meterbench::detach(bridge));
    // The read that was waiting ends first; the removal follows at once, not at close.
    QTRY_COMPARE_WITH_TIMEOUT(m_events.size(), 2, int(readTimeout) + Slack);
    // The limit is 500 + 150 = 650 ms, one read time-out plus the allowance.
    QVERIFY2(clock.elapsed() <= readTimeout + Slack, qPrintable(QString::number(clock.elapsed())));
    // The order matters: closed has to be logged before the removal.
    QCOMPARE(m_events, (QStringList{"closed", "removed " + path}));
    QVERIFY(!portivo.isActived());
    QVERIFY(portivo.getActivedDevice().devicePath.isEmpty());

    // Writing to the closed bridge and closing the facade emit nothing more.
    portivo.write(reinterpret_cast<const byte *>(PollFrame.constData()), PollFrame.size());
    portivo.close();
    QCOMPARE(m_events.size(), 2);
}

void TestPortivo::unplugOtherBridgeClosesNothing()
{
    const int open = attach(BridgeKind::Zarnik);
    // The same model as the open bridge, so only the path tells them apart. Closing on any removal
    // of that model would fail this case.
    const int other = attach(BridgeKind::Zarnik);
    const QString otherPath = upperPath(other);
    Portivo portivo;
    configure(portivo);
    HIDDeviceInfo chosen;
    for (const HIDDeviceInfo &info : portivo.getDeivces(ModelZarnik)) {
        if (info.devicePath == upperPath(open))
            chosen = info;
    }
    QVERIFY(portivo.openDevice(chosen));
    m_events.clear();

    QVERIFY(meterbench::detach(other));
    // The removal is reported although the bridge was not the open one, and no "closed" may
    // accompany it.
    QTRY_COMPARE_WITH_TIMEOUT(m_events, QStringList{"removed " + otherPath}, 1000);
    QVERIFY(portivo.isActived());

    // Still reading: a poll is answered.
    QByteArray received;
    connect(&portivo, &Portivo::readyRead, this, [&](const byte *data, int len) {
        received.append(reinterpret_cast<const char *>(data), len);
    });
    portivo.write(reinterpret_cast<const byte *>(PollFrame.constData()), PollFrame.size());
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 19, 2000);
}

void TestPortivo::arrivalWhileOpen()
{
    attach(BridgeKind::Zarnik);
    Portivo portivo;
    configure(portivo);
    QStringList discovered;
    connect(&portivo, &Portivo::deviceDiscovered, this,
            [&](const HIDDeviceInfo &info) { discovered << info.devicePath; });
    QVERIFY(portivo.open());

    // Only bridges of the open model are announced.
    attach(BridgeKind::Tamrix);
    // Attached after the Tamrix, so an announcement of the Tamrix would normally come first and
    // break the comparison below.
    const int second = attach(BridgeKind::Zarnik);
    QTRY_COMPARE_WITH_TIMEOUT(discovered, QStringList{upperPath(second)}, 1000);
    // Leaves time for a late extra announcement, which would raise the count to 2.
    QTest::qWait(50);
    QCOMPARE(discovered.size(), 1);
    QVERIFY(portivo.isActived());
}

void TestPortivo::closeEndsBlockedRead_data()
{
    QTest::addColumn<BridgeKind>("kind");
    QTest::addColumn<unsigned int>("readTimeout");
    QTest::addColumn<unsigned int>("limit"); // how long the close may take
    for (const Bridge &bridge : Bridges) {
        // The limit is 400 + 150 = 550 ms, so a close that waits out the read still passes here.
        // The other two rows allow only 150 ms and need the read to be ended early.
        QTest::addRow("%s, 400 ms", bridge.name) << bridge.kind << 400u << 400u + Slack;
        // Not the read's time-out, nor even the loop's bounded one: the read is cancelled.
        QTest::addRow("%s, 1 min", bridge.name) << bridge.kind << 60000u << Slack;
        // Beyond what the HID layer takes as a limit, which it would wait out for ever.
        QTest::addRow("%s, longest", bridge.name) << bridge.kind << UINT_MAX << Slack;
    }
}

void TestPortivo::closeEndsBlockedRead()
{
    QFETCH(BridgeKind, kind);
    QFETCH(unsigned int, readTimeout);
    QFETCH(unsigned int, limit);
    attach(kind);
    Portivo portivo;
    configure(portivo, readTimeout);
    QVERIFY(portivo.open());
    QTest::qWait(50); // the loop is now waiting in a read: the meter says nothing unasked

    QElapsedTimer clock;
    // Started right before close(), so neither the opening nor the 50 ms pause counts towards the
    // limit.
    clock.start();
    portivo.close();
    QVERIFY2(clock.elapsed() <= limit, qPrintable(QString::number(clock.elapsed())));
    // Compared without running the event loop again, so "closed" must have been emitted by the
    // time close() returns.
    QCOMPARE(m_events, (QStringList{"opened", "closed"}));
    QVERIFY(!portivo.isActived());
    portivo.close();
    QCOMPARE(m_events.size(), 2);
}

QTEST_MAIN(TestPortivo)
#include "TestPortivo.moc"
