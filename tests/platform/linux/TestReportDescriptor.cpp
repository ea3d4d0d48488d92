// SPDX-License-Identifier: MIT
#include "ReportDescriptor.h"

#include <QFile>
#include <QtTest>

#include <vector>

using hidraw::ReportDescriptor;

namespace {

// Descriptor fixtures are hex bytes with # comments.
QByteArray fixture(const char *name)
{
    // FIXTURES is a string literal macro, so the directory is joined to it at compile time and
    // only the file name is appended at run time.
    QFile file(QStringLiteral(FIXTURES "/descriptors/") + QLatin1String(name));
    // A fixture that cannot be opened comes back empty. The callers turn that into a failure:
    // lengths() wants a non-empty descriptor and everyCutIsRejected() wants a collection byte in
    // it.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QByteArray();
    QByteArray hex;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        const int comment = line.indexOf('#');
        if (comment >= 0)
            line.truncate(comment);
        // simplified() trims the line and folds tabs and runs of spaces into single spaces, so one
        // replace() is enough: "05 01   09\n" becomes "050109".
        hex += line.simplified().replace(' ', "");
    }
    return QByteArray::fromHex(hex);
}

// The size may be shorter than the array, which is how everyCutIsRejected() feeds in prefixes, but
// it must not be longer, or the copy itself would read out of bounds.
ReportDescriptor parseExact(const QByteArray &bytes, int size)
{
    // An exactly sized heap copy, so a read past the end is caught by sanitizers.
    std::vector<uint8_t> copy(bytes.constData(), bytes.constData() + size);
    return ReportDescriptor::parse(copy.data(), copy.size());
}

} // namespace

class TestReportDescriptor : public QObject
{
    Q_OBJECT

private slots:
    void lengths_data();
    void lengths();
    void malformed_data();
    void malformed();
    void everyCutIsRejected_data();
    void everyCutIsRejected();
};

// Lengths are in bytes and count one byte for the report ID even when the descriptor uses none, so
// a 64-byte report gives 65. A direction without reports stays 0, not 1. In the "12 bits" row, 75
// 01 and 95 0c mean 12 fields of 1 bit: 12 bits round up to 2 bytes, and the ID byte makes 3.
void TestReportDescriptor::lengths_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<bool>("usesReportIds");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("feature");

    QTest::newRow("64-byte vendor reports, no IDs")
        << fixture("vendor64.hex") << false << 65 << 65 << 65;
    QTest::newRow("UART bridge, many report IDs")
        << fixture("uart-many-ids.hex") << true << 64 << 64 << 9;
    QTest::newRow("keyboard: bit fields, push/pop, long item")
        << fixture("keyboard-ids.hex") << true << 9 << 2 << 0;
    QTest::newRow("features only") << fixture("features-only.hex") << true << 0 << 0 << 33;
    // Bits that do not fill a byte round up.
    QTest::newRow("12 bits") << QByteArray::fromHex("a1017501950c8102c0") << false << 3 << 0 << 0;
    // Only a usage page and a usage, with no collection and no report. That is still a valid
    // descriptor, with all lengths 0.
    QTest::newRow("no main items") << QByteArray::fromHex("0601ff0901") << false << 0 << 0 << 0;
}

void TestReportDescriptor::lengths()
{
    QFETCH(QByteArray, descriptor);
    // Stops a missing fixture here, with a clearer failure than a parse error.
    QVERIFY(!descriptor.isEmpty());
    const ReportDescriptor parsed = parseExact(descriptor, descriptor.size());
    QVERIFY(parsed.valid);
    QTEST(parsed.usesReportIds, "usesReportIds");
    // QTEST looks the column up by the type of its first argument, so the lengths are cast to int
    // to match the int columns.
    QTEST(int(parsed.inputLength), "input");
    QTEST(int(parsed.outputLength), "output");
    QTEST(int(parsed.featureLength), "feature");
}

void TestReportDescriptor::malformed_data()
{
    QTest::addColumn<QByteArray>("descriptor");

    QTest::newRow("empty") << QByteArray();
    // The last item, 26, announces two data bytes, but only ff follows.
    QTest::newRow("item data cut short") << QByteArray::fromHex("0600ff0901a10126ff");
    QTest::newRow("four-byte item cut short") << QByteArray::fromHex("a10127ff00");
    QTest::newRow("long item header cut short") << QByteArray::fromHex("a101fe02");
    // fe starts a long item; the next byte says 4 data bytes and 10 is the tag, but only aa and bb
    // are left.
    QTest::newRow("long item data cut short") << QByteArray::fromHex("a101fe0410aabb");
    QTest::newRow("pop without push") << QByteArray::fromHex("a101b4c0");
    QTest::newRow("end collection without collection") << QByteArray::fromHex("750895408102c0");
    QTest::newRow("collection never closed") << QByteArray::fromHex("a101750895408102");
    QTest::newRow("report ID 0") << QByteArray::fromHex("a1018500750895018102c0");
    // Item data is little-endian, so 86 00 01 sets the ID to 0x0100 = 256, one more than an ID
    // byte can hold.
    QTest::newRow("report ID above 255") << QByteArray::fromHex("a101860001750895018102c0");
    // 76 2c 01 is 0x012c = 300 bits for a single field.
    QTest::newRow("report size above 256 bits") << QByteArray::fromHex("a101762c0195018102c0");
    // 97 carries four data bytes: 00 00 01 00 is 0x00010000 = 65536 fields of 8 bits.
    QTest::newRow("report count above the kernel's limit")
        << QByteArray::fromHex("a101750897000001008102c0");
    // 256 bits x 12288 = 384 KiB, more than a 16-bit length can say.
    QTest::newRow("report longer than 16 bits of bytes")
        << QByteArray::fromHex("a10176000196003081028102c0");
    // a4 is the push item. Forty of them follow the opened collection with no pop between.
    QByteArray deepPush = QByteArray::fromHex("a101") + QByteArray(40, char(0xa4));
    QTest::newRow("push stack overflow") << deepPush;
}

void TestReportDescriptor::malformed()
{
    QFETCH(QByteArray, descriptor);
    QVERIFY(!parseExact(descriptor, descriptor.size()).valid);
}

void TestReportDescriptor::everyCutIsRejected_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::newRow("vendor64") << fixture("vendor64.hex");
    QTest::newRow("uart-many-ids") << fixture("uart-many-ids.hex");
    QTest::newRow("features-only") << fixture("features-only.hex");
}

void TestReportDescriptor::everyCutIsRejected()
{
    // These have one top-level collection: a cut inside it leaves an item or the collection
    // open, a cut before it leaves at most a descriptor without reports.
    QFETCH(QByteArray, descriptor);
    // This is a plain byte search, not a parse, so a fixture used here must not have 0xa1 as a
    // data byte ahead of its collection. Position 0 fails as well as -1: some items have to stand
    // before the collection for the first branch below to be exercised.
    const int collection = descriptor.indexOf(char(0xa1));
    QVERIFY(collection > 0);
    for (int size = 1; size < descriptor.size(); ++size) {
        const ReportDescriptor cut = parseExact(descriptor, size);
        // With size equal to the index, the prefix ends just before the a1 byte. Validity is not
        // checked in this branch because it depends on where the cut falls: in 06 00 ff 09 01 a1,
        // cuts at 3 and 5 end on whole items, cuts at 1, 2 and 4 do not.
        if (size <= collection) {
            QCOMPARE(cut.inputLength + cut.outputLength + cut.featureLength, 0);
        } else {
            QVERIFY2(!cut.valid, qPrintable(QString::number(size)));
        }
    }
    // Without this, a parser that refused everything would pass the loop.
    QVERIFY(parseExact(descriptor, descriptor.size()).valid);
}

QTEST_APPLESS_MAIN(TestReportDescriptor)
#include "TestReportDescriptor.moc"
