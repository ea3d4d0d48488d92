// SPDX-License-Identifier: MIT
// Arrival and removal of a bridge as device descriptions.

#include "USBPNPDetector.h"

#include "meterplatform/bench.h"

#include <QSignalSpy>
#include <QtTest>

// Registers the enum with Qt's meta-type system, through which addColumn() and QFETCH check the
// type of the "kind" column.
Q_DECLARE_METATYPE(meterbench::BridgeKind)

class TestUSBPNPDetector : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void attachAndDetach_data();
    void attachAndDetach();
};

void TestUSBPNPDetector::init()
{
    // Qt Test calls init() before each data row, and a failed check here keeps that row from
    // running.
    QVERIFY(meterbench::reset());
    // QSignalSpy stores signal arguments as QVariants, so the type is registered before
    // attachAndDetach() builds its spies.
    qRegisterMetaType<HIDDeviceInfo>("HIDDeviceInfo");
}

void TestUSBPNPDetector::attachAndDetach_data()
{
    QTest::addColumn<meterbench::BridgeKind>("kind");
    QTest::addColumn<quint16>("vendorId");
    QTest::addColumn<quint16>("productId");
    QTest::newRow("zarnik") << meterbench::BridgeKind::Zarnik << quint16(0x1A86) << quint16(0xE429);
    QTest::newRow("tamrix") << meterbench::BridgeKind::Tamrix << quint16(0x10C4) << quint16(0xEA80);
}

void TestUSBPNPDetector::attachAndDetach()
{
    QFETCH(meterbench::BridgeKind, kind);
    QFETCH(quint16, vendorId);
    QFETCH(quint16, productId);

    USBPNPDetector detector;
    // Both spies are connected before the bridge is attached, so an early signal cannot slip past
    // them.
    QSignalSpy discovered(&detector, &USBPNPDetector::deviceDiscovered);
    QSignalSpy removed(&detector, &USBPNPDetector::deviceRemoved);

    meterbench::BridgeSetup setup;
    setup.bridge = kind;
    const int bridge = meterbench::attach(setup);
    // The comparisons below are case-sensitive and expect the detector to report the path in upper
    // case.
    const QString path = QString::fromStdString(meterbench::devicePath(bridge)).toUpper();
    // wait() returns at the first signal emitted during the call. It can't show that there was
    // only one, hence the extra 50 ms before the count is checked.
    QVERIFY(discovered.wait(1000));
    QTest::qWait(50); // a second signal for the same arrival would come now
    QCOMPARE(discovered.size(), 1);
    QCOMPARE(removed.size(), 0);
    const auto arrival = discovered.at(0).at(0).value<HIDDeviceInfo>();
    QCOMPARE(arrival.devicePath, path);
    QCOMPARE(arrival.vendorId, vendorId);
    QCOMPARE(arrival.productId, productId);
    QVERIFY(!arrival.product.isEmpty());
    QVERIFY(!arrival.manufacturer.isEmpty());
    QVERIFY(!arrival.hardwareId.isEmpty());

    QVERIFY(meterbench::detach(bridge));
    QVERIFY(removed.wait(1000));
    QTest::qWait(50);
    QCOMPARE(removed.size(), 1);
    // Still 1: the removal must not be reported as another arrival.
    QCOMPARE(discovered.size(), 1);
    const auto removal = removed.at(0).at(0).value<HIDDeviceInfo>();
    QCOMPARE(removal.devicePath, path);
    QCOMPARE(removal.vendorId, vendorId);
    QCOMPARE(removal.productId, productId);
    // Path, vendor, product and hardware id must survive the removal unchanged, so a receiver can
    // match it to the earlier arrival.
    QCOMPARE(removal.hardwareId, arrival.hardwareId);
    // The remaining fields must be blank or 0, although manufacturer and product were filled on
    // arrival. A receiver can't identify the removed device by its names.
    QVERIFY(removal.manufacturer.isEmpty());
    QVERIFY(removal.product.isEmpty());
    QVERIFY(removal.serialNumber.isEmpty());
    QVERIFY(removal.indexedString.isEmpty());
    QVERIFY(removal.physicalObjectName.isEmpty());
    QCOMPARE(removal.featureReportLength, quint16(0));
}

QTEST_GUILESS_MAIN(TestUSBPNPDetector)
#include "TestUSBPNPDetector.moc"
