// SPDX-License-Identifier: MIT
// The Zarnik back end's report shares on a bench bridge.

#include "Zarnik.h"

#include "meterplatform/bench.h"

#include <QtTest>

namespace {

// Records every report the back end sends, then sends it.
class RecordingZarnik : public Zarnik
{
public:
    using Zarnik::Zarnik;
    // One length per writeReport() call, in sending order. It is noted before the base class
    // sends, so a failed send counts too.
    QList<int> shares;
    // The read time-out of each configure() call, as passed in and not as set on the device.
    QList<quint32> readTimeouts;

    // open() reaches this override through the virtual call, which is how openBoundsReadTimeout()
    // sees the bounded value.
    bool configure(quint32 baudrate, quint32 readTimeout, quint32 writeTimeout) override
    {
        readTimeouts << readTimeout;
        return Zarnik::configure(baudrate, readTimeout, writeTimeout);
    }

protected:
    bool writeReport(const byte *data, int len, ZARNIK_EVENT event) override
    {
        shares << len;
        return Zarnik::writeReport(data, len, event);
    }
};

} // namespace

// Drives the back end through RecordingZarnik, so the tests can check both what write() and open()
// return and what they pass on to the lower calls.
class TestZarnik : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writeShares_data();
    void writeShares();
    void closedDeviceRefuses();
    void openBoundsReadTimeout_data();
    void openBoundsReadTimeout();
};

void TestZarnik::init()
{
    QVERIFY(meterbench::reset());
}

// A report carries at most 63 payload bytes, and the last share takes what is left: 127 bytes go
// as 63 + 63 + 1. A length of 0 succeeds without sending a report.
void TestZarnik::writeShares_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("shares");
    QTest::newRow("10") << 10 << QList<int>{10};
    QTest::newRow("63") << 63 << QList<int>{63};
    QTest::newRow("100") << 100 << QList<int>{63, 37};
    QTest::newRow("127") << 127 << QList<int>{63, 63, 1};
    QTest::newRow("0") << 0 << QList<int>{};
}

void TestZarnik::writeShares()
{
    QFETCH(int, length);
    QFETCH(QList<int>, shares);
    meterbench::BridgeSetup setup;
    const int bridge = meterbench::attach(setup);

    RecordingZarnik zarnik(0x1A86, 0xE429);
    QVERIFY(zarnik.init());
    const QList<HIDDeviceInfo> found = zarnik.enumerate();
    QCOMPARE(found.size(), 1);
    QVERIFY(zarnik.open(found.first()));
    // The received bytes are checked as a growth from this count, so anything that arrived during
    // open() does not matter.
    const uint64_t before = meterbench::meterState(bridge).bytesReceived;

    const QByteArray bytes(length, '\x55');
    QVERIFY(zarnik.write(reinterpret_cast<const byte *>(bytes.constData()), length));
    QCOMPARE(zarnik.shares, shares);
    // The bytes may reach the bench meter after write() has returned, so the count is polled for
    // up to 2 s.
    QTRY_COMPARE_WITH_TIMEOUT(meterbench::meterState(bridge).bytesReceived,
                              before + uint64_t(length), 2000);
    zarnik.close();
}

void TestZarnik::closedDeviceRefuses()
{
    meterbench::attach(meterbench::BridgeSetup());
    RecordingZarnik zarnik(0x1A86, 0xE429);
    QSignalSpy closed(&zarnik, &HIDDevice::closed);
    const byte data[3] = {1, 2, 3};
    // Before open(), write() must fail without reaching writeReport(); the empty list of shares
    // below proves that.
    QVERIFY(!zarnik.write(data, 3));
    zarnik.close();
    // Closing a device that was never opened emits no closed signal.
    QCOMPARE(closed.size(), 0);
    QVERIFY(zarnik.shares.isEmpty());

    // value(0) gives a default HIDDeviceInfo if nothing was enumerated, where first() would need a
    // list that isn't empty.
    QVERIFY(zarnik.open(zarnik.enumerate().value(0)));
    zarnik.close();
    // The second close() finds the device closed already and must stay silent, so the count is 1
    // and not 2.
    zarnik.close();
    QCOMPARE(closed.size(), 1);
    QVERIFY(!zarnik.write(data, 3));
    QVERIFY(zarnik.shares.isEmpty());
}

void TestZarnik::openBoundsReadTimeout_data()
{
    QTest::addColumn<quint32>("readTimeout");
    QTest::addColumn<quint32>("configured");
    QTest::newRow("usual") << quint32(100) << quint32(100);
    // 0 would return at once and spin the loop.
    QTest::newRow("0") << quint32(0) << HIDDevice::MinLoopReadTimeoutMs;
    // Beyond INT_MAX the HID layer would wait for ever.
    QTest::newRow("longest") << quint32(UINT32_MAX) << HIDDevice::MaxLoopReadTimeoutMs;
}

void TestZarnik::openBoundsReadTimeout()
{
    QFETCH(quint32, readTimeout);
    QFETCH(quint32, configured);
    meterbench::attach(meterbench::BridgeSetup());
    RecordingZarnik zarnik(0x1A86, 0xE429);
    // Must come before open(), which is where the time-out is handed to configure().
    zarnik.setReadTimeout(readTimeout);
    QVERIFY(zarnik.open(zarnik.enumerate().value(0)));
    // Comparing the whole list also proves that open() configures the device exactly once.
    QCOMPARE(zarnik.readTimeouts, QList<quint32>{configured});
    // Guards the expected value itself: if the lower bound were 0, the "0" row would pass the
    // comparison above.
    QVERIFY(configured > 0);
    // The device keeps what it was told.
    QCOMPARE(zarnik.readTimeout(), readTimeout);
    zarnik.close();
}

QTEST_GUILESS_MAIN(TestZarnik)
#include "TestZarnik.moc"
