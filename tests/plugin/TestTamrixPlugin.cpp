// SPDX-License-Identifier: MIT
// The Tamrix plug-in as a host sees it: loaded from its file with QPluginLoader, cast to its
// interfaces, driven on the virtual bench through our SLABHIDtoUART.

#include "ISerialDevice.h"
#include "Tamrix.h"
#include "USB.h"
#include "meterplatform/bench.h"

#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QtTest>

namespace {

// AB CD starts the frame, 03 is the number of bytes that follow, 5E is the command, and the last
// two bytes are the sum of those before them, high byte first: AB + CD + 03 + 5E = 0x01D9.
const QByteArray PollFrame = QByteArray::fromHex("ABCD035E01D9");
// What write() returns while no device is open.
constexpr int InvalidDeviceObject = 3;

// Returns the bench's number for the bridge, which the other meterbench calls take to name it.
int attachTamrix()
{
    meterbench::BridgeSetup setup;
    setup.bridge = meterbench::BridgeKind::Tamrix;
    return meterbench::attach(setup);
}

// True when the bytes hold a measurement reply: AB CD, length 16, 16-bit sum.
bool holdsReply(const QByteArray &bytes)
{
    // A whole reply is 19 bytes: 3 of header and length, then 16 that include the sum. The search
    // stops at the first header without 19 bytes after it, as any later one would have even fewer.
    for (int at = bytes.indexOf("\xAB\xCD\x10"); at >= 0 && at + 19 <= bytes.size();
         at = bytes.indexOf("\xAB\xCD\x10", at + 1)) {
        quint16 sum = 0;
        // The sum covers the first 17 bytes and wraps at 16 bits. It is stored in bytes 17 and 18,
        // high byte first. On a mismatch the search goes on one byte further, since the header
        // pattern may also turn up inside other data.
        for (int i = at; i < at + 17; ++i)
            sum = quint16(sum + quint8(bytes[i]));
        if (sum == quint16(quint8(bytes[at + 17]) << 8 | quint8(bytes[at + 18])))
            return true;
    }
    return false;
}

// One reply may be spread over several read() signals, so it can only be looked for in the joined
// bytes.
QByteArray joined(const QSignalSpy &spy)
{
    QByteArray bytes;
    for (const QList<QVariant> &arguments : spy)
        bytes += arguments.at(0).toByteArray();
    return bytes;
}

} // namespace

// Records the plug-in's notifications in the order they come.
class EventLog : public QObject
{
    Q_OBJECT
public:
    QStringList events;

public slots:
    // The slots are connected by their text signatures in listen() and linkSignal(). Renaming one
    // or changing its parameters breaks the connection at run time, not at compile time.
    void onArrival() { events << "arrival"; }
    void onRemoved() { events << "removed"; }
    void onRefreshed(int count) { events << QString("refreshed %1").arg(count); }
};

class TestTamrixPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void metadata();
    void casts_data();
    void casts();
    void initListsBridges_data();
    void initListsBridges();
    void unusableLibrary_data();
    void unusableLibrary();
    void openAndCloseSignalOnce();
    void openCloseCycles();
    void baudRateReachesChip_data();
    void baudRateReachesChip();
    void pollRoundTrip();
    void selectionFollowsTheDevice();
    void arrivalWhileClosed();
    void arrivalWhileOpen();
    void removalWhileClosed();
    void removalWhileOpen();
    void linkSignal();

private:
    void initWith(const QString &library);
    USB *deviceOf(int bridge);
    void listen(EventLog *log);

    // Loaded once for the whole run, so all tests work on the same plug-in object and its state
    // carries over from one to the next unless init() and cleanup() undo it.
    QPluginLoader m_loader{TAMRIX_PLUGIN_FILE};
    // This and the three pointers below lead to one and the same object, seen through different
    // types. The loader owns it, so nothing here deletes it.
    QObject *m_plugin = nullptr;
    ISerialDevice *m_serial = nullptr;
    ITamrix *m_tamrix = nullptr;
    Tamrix *m_object = nullptr;
};

void TestTamrixPlugin::initTestCase()
{
    // instance() loads the library if needed and returns null on failure; errorString() then tells
    // why.
    m_plugin = m_loader.instance();
    QVERIFY2(m_plugin, qPrintable(m_loader.errorString()));
    m_serial = qobject_cast<ISerialDevice *>(m_plugin);
    m_tamrix = qobject_cast<ITamrix *>(m_plugin);
    // Asks for the class by name. qobject_cast would need the static meta-object of Tamrix in this
    // program.
    m_object = static_cast<Tamrix *>(m_plugin->qt_metacast("Tamrix"));
    QVERIFY(m_serial);
    QVERIFY(m_tamrix);
    QVERIFY(m_object);
}

void TestTamrixPlugin::init()
{
    // Close before the reset, so that the plug-in is not still using a bridge while the bench
    // takes it away.
    m_serial->close();
    QVERIFY(meterbench::reset());
}

void TestTamrixPlugin::cleanup()
{
    m_serial->close();
    // The baud rate outlives a close, so the 19200 or 2400 of baudRateReachesChip() would
    // otherwise reach later tests.
    m_tamrix->setBaudRate(9600);
}

void TestTamrixPlugin::initWith(const QString &library)
{
    m_tamrix->init(library);
}

// Look a device up again after each refresh, as a refresh replaces the USB objects and older
// pointers no longer count. Returns null if the plug-in does not list the bridge.
USB *TestTamrixPlugin::deviceOf(int bridge)
{
    const QString path = QString::fromStdString(meterbench::devicePath(bridge));
    // Case is ignored because the plug-in may spell a path in another case than the bench does.
    for (USB *device : m_tamrix->devices())
        if (device->path().compare(path, Qt::CaseInsensitive) == 0)
            return device;
    return nullptr;
}

// Call this after initWith(), whose own refresh would otherwise be the first entry in the log. The
// log may live on the stack: its connections end when it is destroyed.
void TestTamrixPlugin::listen(EventLog *log)
{
    QVERIFY(m_object->linkSignal(SIGNAL(arrival()), log, SLOT(onArrival()), true));
    QVERIFY(m_object->linkSignal(SIGNAL(removed()), log, SLOT(onRemoved()), true));
    QVERIFY(m_object->linkSignal(SIGNAL(usbRefreshed(int)), log, SLOT(onRefreshed(int)), true));
}

void TestTamrixPlugin::metadata()
{
    const QJsonObject data = m_loader.metaData();
    QCOMPARE(data.value("IID").toString(), QString("com.tarvik.ITamrix"));
    QCOMPARE(data.value("className").toString(), QString("Tamrix"));
    // moc leaves an empty MetaData object out of the binary; a host reads it as {} either way.
    QVERIFY(data.value("MetaData").isObject() || data.value("MetaData").isUndefined());
    QVERIFY(data.value("MetaData").toObject().isEmpty());
    // QT_VERSION is 0xMMNNPP, so the mask clears the patch level: 5.15.2 is 0x050F02 and becomes
    // 0x050F00.
    QCOMPARE(data.value("version").toInt(), QT_VERSION & 0xFFFF00); // major and minor only
    QVERIFY(data.value("debug").isBool());
}

// Each interface answers to its class name and to its IID. The class and its base SerialDevice
// yield the object itself, and an unknown name yields null.
void TestTamrixPlugin::casts_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("yields");
    QTest::newRow("ISerialDevice") << QByteArray("ISerialDevice") << "ISerialDevice";
    QTest::newRow("serial IID") << QByteArray("com.tarvik.ISerialDevice") << "ISerialDevice";
    QTest::newRow("ITamrix") << QByteArray("ITamrix") << "ITamrix";
    QTest::newRow("tamrix IID") << QByteArray("com.tarvik.ITamrix") << "ITamrix";
    QTest::newRow("SerialDevice") << QByteArray("SerialDevice") << "object";
    QTest::newRow("Tamrix") << QByteArray("Tamrix") << "object";
    QTest::newRow("unknown") << QByteArray("com.tarvik.IOther") << "nothing";
}

void TestTamrixPlugin::casts()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, yields);
    void *cast = m_plugin->qt_metacast(name.constData());
    if (yields == "nothing") {
        QVERIFY(!cast);
    } else if (yields == "ISerialDevice") {
        // Compared as void pointers, so that no conversion adjusts an address. With several base
        // classes an interface usually lies at another address than the object, and returning the
        // object pointer for it would be wrong.
        QCOMPARE(cast, static_cast<void *>(m_serial));
        // The pointer must reach the right vtable, not just be non-null.
        QCOMPARE(static_cast<ISerialDevice *>(cast)->object(), m_plugin);
        QVERIFY(!static_cast<ISerialDevice *>(cast)->isOpen());
    } else if (yields == "ITamrix") {
        QCOMPARE(cast, static_cast<void *>(m_tamrix));
        QCOMPARE(static_cast<ITamrix *>(cast), static_cast<ITamrix *>(m_object));
    } else {
        QCOMPARE(cast, static_cast<void *>(m_plugin));
    }
}

void TestTamrixPlugin::initListsBridges_data()
{
    QTest::addColumn<int>("bridges");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
}

void TestTamrixPlugin::initListsBridges()
{
    QFETCH(int, bridges);
    QStringList paths;
    for (int i = 0; i < bridges; ++i)
        paths << QString::fromStdString(meterbench::devicePath(attachTamrix())).toUpper();
    // A Zarnik bridge is no Tamrix bridge.
    meterbench::attach(meterbench::BridgeSetup());

    // The spy has to exist before initWith(), because init() sends the signal itself, before it
    // returns.
    QSignalSpy refreshed(m_plugin, SIGNAL(usbRefreshed(int)));
    initWith(SLABHIDTOUART_FILE);
    QCOMPARE(refreshed.count(), 1);
    QCOMPARE(refreshed.at(0).at(0).toInt(), bridges);
    QCOMPARE(m_tamrix->deviceCount(), bridges);

    QStringList listed;
    for (USB *device : m_tamrix->devices()) {
        QCOMPARE(device->vid(), quint16(0x10C4));
        QCOMPARE(device->pid(), quint16(0xEA80));
        QVERIFY(!device->serial().isEmpty());
        listed << device->path().toUpper();
    }
    // Both lists are sorted because the order of the devices is not part of what is tested; their
    // paths are in upper case for the same reason.
    listed.sort();
    paths.sort();
    QCOMPARE(listed, paths);
}

void TestTamrixPlugin::unusableLibrary_data()
{
    QTest::addColumn<QString>("library");
    QTest::newRow("missing") << "/nonexistent/libSLABHIDtoUART.so";
    // The stub libraries load and hold all entry points but one, so finding the file is not enough
    // to make a library usable.
    QTest::newRow("without HidUart_Write") << STUB_WITHOUT_WRITE_FILE;
    QTest::newRow("without HidUart_GetHidGuid") << STUB_WITHOUT_GUID_FILE;
}

void TestTamrixPlugin::unusableLibrary()
{
    QFETCH(QString, library);
    const int bridge = attachTamrix();
    // Starts from a working library with a device listed and selected, so the switch has something
    // to clear: afterwards the count has to be 0 and open() has to fail.
    initWith(SLABHIDTOUART_FILE);
    QCOMPARE(m_tamrix->deviceCount(), 1);
    m_tamrix->setCurrentDevice(deviceOf(bridge));

    QSignalSpy refreshed(m_plugin, SIGNAL(usbRefreshed(int)));
    QSignalSpy opened(m_plugin, SIGNAL(opened()));
    initWith(library);
    QVERIFY(!m_tamrix->refresh());
    // A refresh that fails stays silent, so listeners do not get a signal with count 0.
    QCOMPARE(refreshed.count(), 0);
    QCOMPARE(m_tamrix->deviceCount(), 0);
    QVERIFY(!m_serial->open());
    QVERIFY(!m_serial->isOpen());
    QCOMPARE(opened.count(), 0);
    QCOMPARE(m_serial->write(PollFrame), InvalidDeviceObject);
    // Nothing may reach the meter through the library used before, either.
    QCOMPARE(meterbench::meterState(bridge).bytesReceived, uint64_t(0));

    // isLibrary() only judges the file name, so the "missing" row is kept out by the exists()
    // check.
    if (QLibrary::isLibrary(library) && QFile::exists(library)) {
        using Calls = int (*)();
        const auto calls = reinterpret_cast<Calls>(QLibrary::resolve(library, "stubCalls"));
        QVERIFY(calls);
        // A library that lacks an entry point must be turned down before any of its functions is
        // called.
        QCOMPARE(calls(), 0);
    }

    // The real library makes it usable again.
    initWith(SLABHIDTOUART_FILE);
    // The count is 1 although init() ran twice since the spy was set up: only the call with the
    // usable library signals.
    QCOMPARE(refreshed.count(), 1);
    QCOMPARE(m_tamrix->deviceCount(), 1);
}

void TestTamrixPlugin::openAndCloseSignalOnce()
{
    const int bridge = attachTamrix();
    initWith(SLABHIDTOUART_FILE);
    QSignalSpy opened(m_plugin, SIGNAL(opened()));
    QSignalSpy closed(m_plugin, SIGNAL(closed()));

    QVERIFY(!m_serial->open()); // nothing selected yet
    QCOMPARE(m_serial->write(PollFrame), InvalidDeviceObject);

    m_tamrix->setCurrentDevice(deviceOf(bridge));
    QVERIFY(m_serial->open());
    // Opening again succeeds but does nothing, so there is still a single opened() signal.
    QVERIFY(m_serial->open());
    QCOMPARE(opened.count(), 1);
    QVERIFY(m_serial->isOpen());
    // While a device is open, refresh() refuses and leaves the list alone, which keeps the USB
    // object in use alive.
    QVERIFY(!m_tamrix->refresh());
    QCOMPARE(m_tamrix->deviceCount(), 1);

    m_serial->close();
    // A second close is harmless and silent. init() and cleanup() rely on this, as they close
    // whether or not a test left the device open.
    m_serial->close();
    QCOMPARE(closed.count(), 1);
    QVERIFY(!m_serial->isOpen());
    QCOMPARE(m_serial->write(PollFrame), InvalidDeviceObject);

    QVERIFY(!m_serial->open()); // closing cleared the selection
    QCOMPARE(opened.count(), 1);

    // Only objects the plug-in handed out can be selected.
    QObject stranger;
    // The pointer does not lead to a USB object, so setCurrentDevice() may compare it with its own
    // list but must not use it.
    m_tamrix->setCurrentDevice(reinterpret_cast<USB *>(&stranger));
    QVERIFY(!m_serial->open());

    m_tamrix->setCurrentDevice(deviceOf(bridge));
    QVERIFY(m_serial->open());
    // After a close the device can be selected and opened again, with a new signal for the new
    // opening.
    QCOMPARE(opened.count(), 2);
}

void TestTamrixPlugin::openCloseCycles()
{
    // A close right after open must stop a reader thread that has hardly started.
    const int bridge = attachTamrix();
    initWith(SLABHIDTOUART_FILE);
    QSignalSpy closed(m_plugin, SIGNAL(closed()));
    for (int cycle = 0; cycle < 20; ++cycle) {
        // Selected anew in each round, because close() clears the selection.
        m_tamrix->setCurrentDevice(deviceOf(bridge));
        QVERIFY(m_serial->open());
        m_serial->close();
    }
    QCOMPARE(closed.count(), 20);
}

void TestTamrixPlugin::baudRateReachesChip_data()
{
    QTest::addColumn<int>("baudRate");
    QTest::newRow("9600") << 9600;
    QTest::newRow("19200") << 19200;
    QTest::newRow("2400") << 2400;
}

void TestTamrixPlugin::baudRateReachesChip()
{
    QFETCH(int, baudRate);
    const int bridge = attachTamrix();
    initWith(SLABHIDTOUART_FILE);
    // Set before open(), so the rate has to be remembered and passed to the chip when the device
    // is opened.
    m_tamrix->setBaudRate(baudRate);
    m_tamrix->setCurrentDevice(deviceOf(bridge));
    QVERIFY(m_serial->open());
    QCOMPARE(meterbench::chipBaudRate(bridge), uint32_t(baudRate));
}

void TestTamrixPlugin::pollRoundTrip()
{
    const int bridge = attachTamrix();
    initWith(SLABHIDTOUART_FILE);
    m_tamrix->setCurrentDevice(deviceOf(bridge));
    QVERIFY(m_serial->open());

    // Connected before the write, so that no part of the reply is missed.
    QSignalSpy received(m_plugin, SIGNAL(read(QByteArray)));
    QCOMPARE(m_serial->write(PollFrame), 0);
    // Waiting for the poll count first tells the two directions apart: a failure here means the
    // command did not reach the meter, one on the next line that the reply did not come back.
    QTRY_COMPARE(meterbench::meterState(bridge).polls, uint64_t(1));
    QTRY_VERIFY(holdsReply(joined(received)));
}

void TestTamrixPlugin::selectionFollowsTheDevice()
{
    const int first = attachTamrix();
    initWith(SLABHIDTOUART_FILE);
    m_tamrix->setCurrentDevice(deviceOf(first));

    // The arrival replaces every USB object; the selection must move to the new one.
    QSignalSpy refreshed(m_plugin, SIGNAL(usbRefreshed(int)));
    const int second = attachTamrix();
    // The refresh comes from the event loop after the bridge is attached, so the test has to wait
    // for it.
    QTRY_COMPARE(refreshed.count(), 1);
    // deviceOf() looks in the new list, so this compares with the new object for the same path,
    // not with the pointer selected above.
    QCOMPARE(m_object->currentDevice(), deviceOf(first));
    QVERIFY(m_serial->open());
    QCOMPARE(m_serial->write(PollFrame), 0);
    QTRY_COMPARE(meterbench::meterState(first).polls, uint64_t(1));
    // With two bridges listed, the command must go to the selected one only.
    QCOMPARE(meterbench::meterState(second).polls, uint64_t(0));
    m_serial->close();

    // Once the selected bridge is gone there is nothing to open.
    m_tamrix->setCurrentDevice(deviceOf(first));
    meterbench::detach(first);
    // The second refresh is the one for the removal; opening and closing in between have not
    // caused any.
    QTRY_COMPARE(refreshed.count(), 2);
    QVERIFY(!m_object->currentDevice());
    QVERIFY(!m_serial->open());
}

void TestTamrixPlugin::arrivalWhileClosed()
{
    attachTamrix();
    initWith(SLABHIDTOUART_FILE);
    EventLog log;
    listen(&log);
    attachTamrix();
    // The arrival is announced before the list is rebuilt, so a listener to arrival() may still
    // see the old devices. The number in the second entry is the new count.
    QTRY_COMPARE(log.events, QStringList({"arrival", "refreshed 2"}));
    QCOMPARE(m_tamrix->deviceCount(), 2);
}

void TestTamrixPlugin::arrivalWhileOpen()
{
    const int bridge = attachTamrix();
    initWith(SLABHIDTOUART_FILE);
    m_tamrix->setCurrentDevice(deviceOf(bridge));
    QVERIFY(m_serial->open());
    EventLog log;
    listen(&log);
    attachTamrix();
    // With a device open the arrival is announced but the list is not rebuilt, so the count stays
    // 1 until the caller closes and refreshes.
    QTRY_COMPARE(log.events, QStringList({"arrival"}));
    QCOMPARE(m_tamrix->deviceCount(), 1);

    m_serial->close();
    QVERIFY(m_tamrix->refresh());
    QCOMPARE(m_tamrix->deviceCount(), 2);
}

void TestTamrixPlugin::removalWhileClosed()
{
    attachTamrix();
    const int other = attachTamrix();
    initWith(SLABHIDTOUART_FILE);
    EventLog log;
    listen(&log);
    meterbench::detach(other);
    // No "removed" here: with nothing open, a removal only shows as a refresh with the smaller
    // count.
    QTRY_COMPARE(log.events, QStringList({"refreshed 1"}));
}

void TestTamrixPlugin::removalWhileOpen()
{
    const int open = attachTamrix();
    const int other = attachTamrix();
    initWith(SLABHIDTOUART_FILE);
    m_tamrix->setCurrentDevice(deviceOf(open));
    QVERIFY(m_serial->open());
    EventLog log;
    listen(&log);

    // Another bridge leaving says nothing; the arrival after it shows its turn has passed.
    meterbench::detach(other);
    attachTamrix();
    QTRY_COMPARE(log.events, QStringList({"arrival"}));

    meterbench::detach(open);
    // removed() is about the open bridge alone, and comes only once that one is detached.
    QTRY_COMPARE(log.events, QStringList({"arrival", "removed"}));
    // Closing is the caller's business.
    QVERIFY(m_serial->isOpen());
    // Still the list from initWith(), with both bridges that have left and without the one that
    // came later, because nothing refreshes while the device is open.
    QCOMPARE(m_tamrix->deviceCount(), 2);
}

// The last argument of linkSignal() chooses between connecting (true) and disconnecting (false),
// and the result tells whether that worked.
void TestTamrixPlugin::linkSignal()
{
    attachTamrix();
    initWith(SLABHIDTOUART_FILE);
    EventLog log;
    QVERIFY(m_object->linkSignal(SIGNAL(usbRefreshed(int)), &log, SLOT(onRefreshed(int)), true));
    QVERIFY(m_tamrix->refresh());
    // Compared without waiting: refresh() sends its signal before it returns.
    QCOMPARE(log.events, QStringList({"refreshed 1"}));

    QVERIFY(m_object->linkSignal(SIGNAL(usbRefreshed(int)), &log, SLOT(onRefreshed(int)), false));
    QVERIFY(m_tamrix->refresh());
    QCOMPARE(log.events.size(), 1);
    // The connection is already gone, so there is nothing left to disconnect and the result is
    // false.
    QVERIFY(!m_object->linkSignal(SIGNAL(usbRefreshed(int)), &log, SLOT(onRefreshed(int)), false));
    // Has to come before the call that causes the warning. It also makes the test fail if the
    // warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QObject::connect: No such signal.*"));
    QVERIFY(!m_object->linkSignal(SIGNAL(vanished()), &log, SLOT(onArrival()), true));
}

// Creates a QCoreApplication, which the QTRY checks need to process events while they wait for
// bench arrivals and removals.
QTEST_GUILESS_MAIN(TestTamrixPlugin)
#include "TestTamrixPlugin.moc"
