// SPDX-License-Identifier: MIT
#include "SysfsTree.h"

#include <QTemporaryDir>
#include <QtTest>

using hidraw::DeviceRecord;
using hidraw::SysfsTree;

namespace {

// QString values are printed readably by QCOMPARE when a comparison fails.
QString text(const std::string &s)
{
    return QString::fromStdString(s);
}

} // namespace

class TestSysfsTree : public QObject
{
    Q_OBJECT

private slots:
    void parseHidId_data();
    void parseHidId();
    void parseUevent();
    void enumeratesFixtureTree();
    void records_data();
    void records();
    void missingTree();

private:
    // Shared by the tests, which only read from it. The second argument is the prefix of the
    // expected device paths.
    SysfsTree m_tree{FIXTURES "/sys", "/dev"};
};

// The text is bus:vendor:product in hex. The numbers in rows with ok = false are fillers, since
// parseHidId() does not compare them.
void TestSysfsTree::parseHidId_data()
{
    QTest::addColumn<QString>("hidId");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("bus");
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");

    QTest::newRow("usb") << "0003:00001A86:0000E429" << true << 3 << 0x1A86 << 0xE429;
    QTest::newRow("lower case") << "0005:0000046d:0000b342" << true << 5 << 0x046D << 0xB342;
    // Leading zeros are optional; the fields are not of a fixed width.
    QTest::newRow("short fields") << "3:10c4:ea80" << true << 3 << 0x10C4 << 0xEA80;
    // 0x00011A86 has to be refused, not cut down to 16 bits, where it would pass for vendor
    // 0x1A86.
    QTest::newRow("vendor above 16 bits") << "0003:00011A86:0000E429" << false << 0 << 0 << 0;
    QTest::newRow("missing product") << "0003:00001A86" << false << 0 << 0 << 0;
    QTest::newRow("empty field") << "0003::0000E429" << false << 0 << 0 << 0;
    QTest::newRow("not hex") << "0003:00001G86:0000E429" << false << 0 << 0 << 0;
    // The whole text has to be used up; a valid start is not enough.
    QTest::newRow("trailing junk") << "0003:00001A86:0000E429x" << false << 0 << 0 << 0;
}

void TestSysfsTree::parseHidId()
{
    QFETCH(QString, hidId);
    QFETCH(bool, ok);
    uint16_t bus = 0, vendor = 0, product = 0;
    QCOMPARE(SysfsTree::parseHidId(hidId.toStdString(), bus, vendor, product), ok);
    // After a failed parse the output values are left unchecked, so callers should not rely on
    // them.
    if (ok) {
        QTEST(int(bus), "bus");
        QTEST(int(vendor), "vendor");
        QTEST(int(product), "product");
    }
}

// Six lines go in and four entries come out: the line without an equals sign and the one with an
// empty key are dropped. The last line counts although no newline ends it.
void TestSysfsTree::parseUevent()
{
    const auto values = SysfsTree::parseUevent(
        "DRIVER=hid-generic\nHID_NAME=A=B name\nnoequals\n=empty key\nHID_UNIQ=\nHID_PHYS=last");
    QCOMPARE(values.size(), size_t(4));
    QCOMPARE(text(values.at("DRIVER")), QString("hid-generic"));
    // Only the first equals sign splits a line, so a device name may contain more of them.
    QCOMPARE(text(values.at("HID_NAME")), QString("A=B name"));
    // A key with nothing after the equals sign is kept with an empty value, unlike a line that has
    // no equals sign.
    QCOMPARE(text(values.at("HID_UNIQ")), QString());
    QCOMPARE(text(values.at("HID_PHYS")), QString("last"));
}

void TestSysfsTree::enumeratesFixtureTree()
{
    // hidraw3's report descriptor is cut short, so it cannot be described and is left out.
    QStringList paths;
    for (const DeviceRecord &record : m_tree.enumerate())
        paths << text(record.path);
    // QCOMPARE checks the order too. Nodes are sorted by number: sorting by text would put
    // hidraw10 between hidraw1 and hidraw2.
    QCOMPARE(paths, QStringList({"/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw2", "/dev/hidraw10"}));
}

// Values of one kind share a list column to keep the rows short. The order inside each list, given
// beside the columns, must match the order in which records() builds its lists.
void TestSysfsTree::records_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<QStringList>("texts");   // description, physical, enumerator
    QTest::addColumn<QStringList>("strings"); // manufacturer, product, serial, indexed 1
    QTest::addColumn<QList<int>>("numbers");  // vendor, product, release, input, output, feature
    QTest::addColumn<bool>("usesReportIds");

    // This device has no manufacturer string and its string 1 is the product name. In the next row
    // string 1 is the manufacturer, so the index does not stand for a fixed field.
    QTest::newRow("Zarnik bridge")
        << "hidraw0" << QStringList{"Zarnik HID Bridge", "usb-0000:00:14.0-2/input0", "USB"}
        << QStringList{"", "Zarnik HID Bridge", "", "Zarnik HID Bridge"}
        << QList<int>{0x1A86, 0xE429, 0x0100, 65, 65, 65} << false;
    // The description has the manufacturer in front of the product name, while the product field
    // holds the product name alone.
    QTest::newRow("Tamrix bridge")
        << "hidraw1" << QStringList{"Tarvik Tamrix USB to UART", "usb-0000:00:14.0-3/input0", "USB"}
        << QStringList{"Tarvik", "Tamrix USB to UART", "00A1B2C3", "Tarvik"}
        << QList<int>{0x10C4, 0xEA80, 0x0001, 64, 64, 9} << true;
    // Not on USB: no USB strings or release; the HID name and unique ID stand in.
    QTest::newRow("Bluetooth keyboard")
        << "hidraw2" << QStringList{"Keys K1", "00:1a:7d:da:71:13", "HID"}
        << QStringList{"", "Keys K1", "c8:3f:26:01:02:03", ""}
        << QList<int>{0x046D, 0xB342, 0, 9, 2, 0} << true;
    // The USB device is the nearest one up the tree, not the root hub above it.
    QTest::newRow("second Zarnik, other release")
        << "hidraw10" << QStringList{"Zarnik HID Bridge", "usb-0000:00:14.0-5/input0", "USB"}
        << QStringList{"", "Zarnik HID Bridge", "", "Zarnik HID Bridge"}
        << QList<int>{0x1A86, 0xE429, 0x0304, 65, 65, 65} << false;
}

void TestSysfsTree::records()
{
    QFETCH(QString, node);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, strings);
    QFETCH(QList<int>, numbers);

    DeviceRecord record;
    // readRecord() takes the sysfs directory and the device path separately, and both have to come
    // back unchanged in the record.
    const std::string sysPath = m_tree.root() + "/class/hidraw/" + node.toStdString();
    QVERIFY(m_tree.readRecord(sysPath, "/dev/" + node.toStdString(), record));
    QCOMPARE(text(record.path), "/dev/" + node);
    QCOMPARE(text(record.sysPath), text(sysPath));
    // Comparing whole lists makes a wrong number of values fail as well as a wrong value.
    QCOMPARE(QStringList({text(record.description), text(record.physicalObjectName),
                          text(record.enumeratorName)}),
             texts);
    QCOMPARE(QStringList({text(record.manufacturer), text(record.product),
                          text(record.serialNumber), text(record.indexedString)}),
             strings);
    QCOMPARE(QList<int>({record.vendorId, record.productId, record.releaseNumber,
                         record.inputLength, record.outputLength, record.featureLength}),
             numbers);
    QTEST(record.usesReportIds, "usesReportIds");
}

void TestSysfsTree::missingTree()
{
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    // A root without class/hidraw gives an empty list, not an error.
    QVERIFY(SysfsTree(empty.path().toStdString()).enumerate().empty());
    DeviceRecord record;
    // The fixture tree has no hidraw7 at all, while hidraw3 on the next line exists but has a
    // descriptor that cannot be parsed. Both give false, so a caller cannot tell them apart by the
    // result.
    QVERIFY(!m_tree.readRecord(m_tree.root() + "/class/hidraw/hidraw7", "/dev/hidraw7", record));
    QVERIFY(!m_tree.readRecord(m_tree.root() + "/class/hidraw/hidraw3", "/dev/hidraw3", record));
}

QTEST_APPLESS_MAIN(TestSysfsTree)
#include "TestSysfsTree.moc"
