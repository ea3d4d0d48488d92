// SPDX-License-Identifier: MIT
// Device descriptions from the platform records, and which bridge model takes which device.

#include "HIDEnumeration.h"
#include "Tamrix.h"
#include "Zarnik.h"

#include "meterplatform/HidWatcher.h"
#include "meterplatform/bench.h"

#include <QtTest>

#include <memory>

// Qt Test runs each slot once per row of the slot with the same name and "_data", and calls init()
// before each of those runs.
class TestHIDEnumeration : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void idsFromHardwareId_data();
    void idsFromHardwareId();
    void registryAndInterfaceFields();
    void listInterfacesOnBench();
    void modelFilters_data();
    void modelFilters();
};

void TestHIDEnumeration::init()
{
    // Bridges attached by an earlier test would otherwise show up in listInterfacesOnBench(),
    // which expects to start with none.
    QVERIFY(meterbench::reset());
}

// The column names and types must match the QFETCH lines of the test, or the fetch fails at run
// time.
void TestHIDEnumeration::idsFromHardwareId_data()
{
    QTest::addColumn<QString>("hardwareId");
    QTest::addColumn<quint16>("vendorId");
    QTest::addColumn<quint16>("productId");

    // A fresh info starts from 0x1111/0x2222 here, to show which IDs are kept.
    QTest::newRow("zarnik") << "HID\\VID_1A86&PID_E429&REV_0000" << quint16(0x1A86)
                            << quint16(0xE429);
    // The markers and the hex digits are both recognised in lower case.
    QTest::newRow("lower case") << "hid\\vid_10c4&pid_ea80&rev_0100" << quint16(0x10C4)
                                << quint16(0xEA80);
    // Without a VID or PID part in the text, the values already in the info stay as they are.
    QTest::newRow("no ids kept") << "USB\\ROOT_HUB20" << quint16(0x1111) << quint16(0x2222);
    // Each ID is parsed on its own: the unreadable vendor becomes 0, while the product 00FF is
    // still read as 0xFF.
    QTest::newRow("bad number is 0") << "HID\\VID_XYZ&PID_00FF" << quint16(0) << quint16(0xFF);
    // 0x123456 does not fit in 16 bits. It gives 0, not the truncated 0x3456, which could match
    // some other vendor.
    QTest::newRow("too big is 0") << "HID\\VID_123456&PID_0001" << quint16(0) << quint16(1);
}

void TestHIDEnumeration::idsFromHardwareId()
{
    QFETCH(QString, hardwareId);
    QFETCH(quint16, vendorId);
    QFETCH(quint16, productId);
    HidRecord record;
    record.hardwareId = hardwareId;
    HIDDeviceInfo info;
    info.vendorId = 0x1111;
    info.productId = 0x2222;
    hidenum::fillFromRegistry(info, record, true);
    // The ID text is stored in upper case, whatever the case in the record.
    QCOMPARE(info.hardwareId, hardwareId.toUpper());
    QCOMPARE(info.vendorId, vendorId);
    QCOMPARE(info.productId, productId);
}

void TestHIDEnumeration::registryAndInterfaceFields()
{
    HidRecord record;
    record.path = "/dev/virtual/hidraw7";
    record.description = "USB Input Device";
    record.hardwareId = "HID\\VID_1A86&PID_E429&REV_0100";
    record.physicalObjectName = "usb-1-2";
    record.enumeratorName = "HID";
    record.manufacturer = "Maker";
    record.product = "Bridge";
    record.serialNumber = "0042";
    record.indexedString1 = "Maker";
    record.featureReportLength = 65;

    // With false as the last argument the physical object name is left empty, though the record
    // has one; the description and enumerator name are still filled.
    HIDDeviceInfo removal;
    hidenum::fillFromRegistry(removal, record, false);
    QVERIFY(removal.physicalObjectName.isEmpty());
    QCOMPARE(removal.description, record.description);
    QCOMPARE(removal.enumeratorName, record.enumeratorName);

    HIDDeviceInfo info;
    hidenum::fillFromRegistry(info, record, true);
    // The two fills complement each other on the same info: this one adds the path, the strings
    // and the feature report length to what the registry fill has set.
    QVERIFY(hidenum::fillFromInterface(info, record));
    QCOMPARE(info.physicalObjectName, record.physicalObjectName);
    // The path is put in upper case, so code that compares paths has to use the same form.
    QCOMPARE(info.devicePath, QString("/DEV/VIRTUAL/HIDRAW7"));
    QCOMPARE(info.manufacturer, record.manufacturer);
    QCOMPARE(info.product, record.product);
    QCOMPARE(info.serialNumber, record.serialNumber);
    QCOMPARE(info.indexedString, record.indexedString1);
    QCOMPARE(info.featureReportLength, quint16(65));

    HIDDeviceInfo none;
    // A default record describes no usable interface, and the false result lets a caller skip it.
    QVERIFY(!hidenum::fillFromInterface(none, HidRecord()));
}

void TestHIDEnumeration::listInterfacesOnBench()
{
    QVERIFY(hidenum::listInterfaces().isEmpty());

    meterbench::BridgeSetup zarnik;
    zarnik.bridge = meterbench::BridgeKind::Zarnik;
    meterbench::BridgeSetup tamrix;
    tamrix.bridge = meterbench::BridgeKind::Tamrix;
    const int z = meterbench::attach(zarnik);
    const int t = meterbench::attach(tamrix);

    const QList<HIDDeviceInfo> all = hidenum::listInterfaces();
    QCOMPARE(all.size(), 2);
    QStringList paths;
    for (const HIDDeviceInfo &info : all) {
        paths << info.devicePath;
        QVERIFY(info.vendorId != 0);
    }
    // Both lists are sorted because the order of the enumeration is not part of what is tested.
    paths.sort();
    QStringList expected{QString::fromStdString(meterbench::devicePath(z)).toUpper(),
                         QString::fromStdString(meterbench::devicePath(t)).toUpper()};
    expected.sort();
    QCOMPARE(paths, expected);
}

void TestHIDEnumeration::modelFilters_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<quint16>("vendorId");
    QTest::addColumn<quint16>("productId");
    QTest::addColumn<quint16>("featureReportLength");
    QTest::addColumn<QString>("product");
    QTest::addColumn<bool>("mine");

    // Zarnik goes by both IDs and a feature report length of exactly 65; the empty product name
    // does not matter to it.
    QTest::newRow("zarnik") << 0 << quint16(0x1A86) << quint16(0xE429) << quint16(65) << "" << true;
    QTest::newRow("zarnik, 64-byte feature")
        << 0 << quint16(0x1A86) << quint16(0xE429) << quint16(64) << "" << false;
    // Another vendor's device with 65-byte reports gets no configuration writes.
    QTest::newRow("65-byte feature, other ids")
        << 0 << quint16(0x046D) << quint16(0xC077) << quint16(65) << "Mouse" << false;
    // Tamrix shares its IDs with other products, so the product text decides: it must contain
    // "tamrix" in some case. The feature report length of 0 shows that it is not looked at.
    QTest::newRow("tamrix") << 1 << quint16(0x10C4) << quint16(0xEA80) << quint16(0)
                            << "Tamrix UART Bridge" << true;
    QTest::newRow("tamrix, any case")
        << 1 << quint16(0x10C4) << quint16(0xEA80) << quint16(0) << "USB tAmRiX" << true;
    QTest::newRow("tamrix ids, empty product")
        << 1 << quint16(0x10C4) << quint16(0xEA80) << quint16(0) << "" << false;
    // The name alone is not enough either: the product ID here is 0xEA60 instead of 0xEA80.
    QTest::newRow("tamrix product, other ids")
        << 1 << quint16(0x10C4) << quint16(0xEA60) << quint16(0) << "Tamrix" << false;
}

void TestHIDEnumeration::modelFilters()
{
    QFETCH(int, model);
    QFETCH(quint16, vendorId);
    QFETCH(quint16, productId);
    QFETCH(quint16, featureReportLength);
    QFETCH(QString, product);
    QFETCH(bool, mine);

    std::unique_ptr<HIDDevice> device;
    // The model column is a plain int: 0 is ModelZarnik, and another value builds a Tamrix.
    if (model == ModelZarnik)
        device = std::make_unique<Zarnik>(0x1A86, 0xE429);
    else
        device = std::make_unique<Tamrix>(0x10C4, 0xEA80);
    HIDDeviceInfo info;
    info.devicePath = "/DEV/X";
    info.vendorId = vendorId;
    info.productId = productId;
    info.featureReportLength = featureReportLength;
    info.product = product;
    // The filter needs just the info; the device is neither opened nor present on the bench.
    QCOMPARE(device->isMyDevice(info), mine);
}

QTEST_GUILESS_MAIN(TestHIDEnumeration)
#include "TestHIDEnumeration.moc"
