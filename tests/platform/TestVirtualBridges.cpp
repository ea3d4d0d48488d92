// SPDX-License-Identifier: MIT
// The two virtual bridge chips: the Zarnik configuration block, the Tamrix feature reports and
// UART bytes to and from the meter behind them.

#include "BenchClient.h"

#include <QtTest>

using namespace benchclient;
using meterbench::BridgeKind;

// The data tables below keep BridgeKind values in typed columns. Declaring the enum to the
// meta-type system is what lets addColumn store them and QFETCH take them out again.
Q_DECLARE_METATYPE(BridgeKind)

namespace {

// Copies 32 bytes without any bounds check, so the caller must keep offset at most 32 below the
// end of the block. For the 128-byte block the last valid offset is 0x60: 96 + 32 = 128.
Bytes piece(const Bytes &block, int offset)
{
    return Bytes(block.begin() + offset, block.begin() + offset + 32);
}

// The speed is stored big-endian in bytes 6 to 9. Bytes 00 01 C2 00 give 0x0001C200, which is
// 115200. The casts come before the shifts, since a byte of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t baudOf(const Bytes &block)
{
    return (uint32_t(block[6]) << 24) | (uint32_t(block[7]) << 16) | (uint32_t(block[8]) << 8) |
           block[9];
}

} // namespace

// The slots attach one bridge, drive it through the mp_hid calls or the BenchClient helpers, and
// then ask the meterbench functions what the chip or the meter really saw. Comparing both views
// catches a transfer that reports success but changes nothing, or the wrong thing.
class TestVirtualBridges : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before every test function and again for each data row, so speeds,
    // counters and attached bridges do not leak into the next row. tamrixResetReenumerates depends
    // on this when it expects exactly one bridge.
    void init() { emptyBench(); }

    void zarnikBlockReadsPieceByPiece()
    {
        const int id = attach(BridgeKind::Zarnik);
        mp_hid_device *device = open(id);
        QVERIFY(device);
        const Bytes block = meterbench::zarnikBlock(id);
        QCOMPARE(block.size(), size_t(128));
        QCOMPARE(baudOf(block), 115200u); // power-up speed

        // 00 A0 <offset> 20, then the piece comes back in bytes 1 to 32 of an input report.
        for (uint8_t offset : {0x60, 0x00, 0x40, 0x20}) {
            // Byte 0 is the report ID, and the bytes after the four given are zero. The offsets
            // are asked for out of order, so a chip that just handed out successive pieces would
            // fail.
            uint8_t command[65] = {0x00, 0xA0, offset, 0x20};
            QCOMPARE(mp_hid_set_output_report(device, command, sizeof command), int(MP_HID_OK));
            uint8_t reply[65];
            // Filling with 0xEE makes bytes the call leaves untouched stand out. Without it, the
            // check that bytes 33 to 64 are zero could pass on memory that merely happened to be
            // zero.
            std::fill(std::begin(reply), std::end(reply), 0xEE);
            reply[0] = 0;
            size_t length = 0;
            QCOMPARE(mp_hid_get_input_report(device, reply, sizeof reply, &length), int(MP_HID_OK));
            QCOMPARE(length, size_t(65));
            QCOMPARE(reply[0], uint8_t(0));
            QCOMPARE(Bytes(reply + 1, reply + 33), piece(block, offset));
            QCOMPARE(Bytes(reply + 33, reply + 65), Bytes(32, 0));
        }
        mp_hid_close(device);
    }

    void zarnikBlockWritesFourPieces()
    {
        const int id = attach(BridgeKind::Zarnik);
        mp_hid_device *device = open(id);
        QVERIFY(device);
        Bytes block(128);
        // Since 7 is odd, i * 7 + 1 gives 128 different byte values (1, 8, 15 and so on, modulo
        // 256). A piece that lands at the wrong offset therefore cannot look right.
        for (int i = 0; i < 128; ++i)
            block[size_t(i)] = uint8_t(i * 7 + 1);
        // The pattern alone would put 0x2B323940 in the speed field, over 700 million baud. These
        // four bytes replace it with 0x00002580, which is 9600.
        block[6] = 0x00;
        block[7] = 0x00;
        block[8] = 0x25;
        block[9] = 0x80;
        QVERIFY(writeZarnikBlock(device, block));
        QCOMPARE(meterbench::zarnikBlock(id), block);
        // Writing the block also changes the running speed: the chip takes it from bytes 6 to 9,
        // with no separate command.
        QCOMPARE(meterbench::chipBaudRate(id), 9600u);

        // The block is read a second time over HID, because the comparison above used the bench's
        // own view and says nothing about the read path.
        Bytes readBack;
        QVERIFY(readZarnikBlock(device, &readBack));
        QCOMPARE(readBack, block);

        // Restore defaults (00 A2 00 20) brings back the power-up block.
        uint8_t restore[65] = {0x00, 0xA2, 0x00, 0x20};
        QCOMPARE(mp_hid_set_output_report(device, restore, sizeof restore), int(MP_HID_OK));
        QCOMPARE(meterbench::chipBaudRate(id), 115200u);
        mp_hid_close(device);
    }

    // A valid piece starts at a multiple of 0x20 below 0x80 and is 0x20 long. Each row breaks one
    // of these rules and keeps the others. The long piece could not fit anyway: 65 bytes less the
    // 4 leading ones leave room for 61, not 64.
    void zarnikIgnoresMalformedPieces_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("length");
        QTest::newRow("offset inside a piece") << 0x10 << 0x20;
        QTest::newRow("offset past the block") << 0x80 << 0x20;
        QTest::newRow("short piece") << 0x00 << 0x10;
        QTest::newRow("long piece") << 0x00 << 0x40;
    }
    void zarnikIgnoresMalformedPieces()
    {
        QFETCH(int, offset);
        QFETCH(int, length);
        const int id = attach(BridgeKind::Zarnik);
        mp_hid_device *device = open(id);
        QVERIFY(device);
        const Bytes before = meterbench::zarnikBlock(id);
        uint8_t command[65] = {0x00, 0xA1, uint8_t(offset), uint8_t(length)};
        std::fill(command + 4, command + 65, 0x77);
        // The transfer itself succeeds even though the chip drops the command. A caller cannot
        // learn from the return code that a piece was refused and has to read the block back.
        QCOMPARE(mp_hid_set_output_report(device, command, sizeof command), int(MP_HID_OK));
        QCOMPARE(meterbench::zarnikBlock(id), before);
        mp_hid_close(device);
    }

    void requestReachesMeterAndReplyComesBack_data()
    {
        QTest::addColumn<BridgeKind>("bridge");
        QTest::newRow("zarnik") << BridgeKind::Zarnik;
        QTest::newRow("tamrix") << BridgeKind::Tamrix;
    }
    void requestReachesMeterAndReplyComesBack()
    {
        QFETCH(BridgeKind, bridge);
        const int id = attach(bridge);
        mp_hid_device *device = open(id);
        QVERIFY(device);
        // The chip starts at 115200 and the meter understands 9600, so without this step the
        // request would reach the meter as garbage.
        QVERIFY(setMeterSpeed(bridge, device, 9600));
        QCOMPARE(meterbench::chipBaudRate(id), 9600u);

        QElapsedTimer clock;
        // The clock starts before the request is sent, so the measured time is sure to include the
        // whole reply delay.
        clock.start();
        QVERIFY(sendUart(bridge, device, requestFrame(0x5E)));
        int reports = 0;
        const Bytes reply = receiveUart(bridge, device, 1000, &reports);
        QVERIFY2(clock.elapsed() >= 25, "the meter answers after its reply delay");
        QVERIFY(isFrame(reply));
        QCOMPARE(reply.size(), size_t(19));
        QCOMPARE(reports, 1);
        QCOMPARE(reply[3], uint8_t(2)); // DCV
        const meterbench::MeterState state = meterbench::meterState(id);
        QCOMPARE(state.polls, uint64_t(1));
        QCOMPARE(state.replies, uint64_t(1));
        // The range travels as an ASCII digit: range 2 arrives as '2', or 0x32. Bytes 5 to 11 then
        // hold the seven display characters.
        QCOMPARE(reply[4], uint8_t('0' + state.range));
        QCOMPARE(std::string(reply.begin() + 5, reply.begin() + 12), state.display);
        mp_hid_close(device);
    }

    // On a wrong line setting the meter hears garbage and answers nothing.
    void wrongLineSettingGivesGarbageToTheMeter_data()
    {
        // A baud of 0 stands for the power-up speed. Parity and data bits are the codes of the
        // Tamrix configuration report, where 3 means eight bits and 2 means seven; the Zarnik rows
        // carry them but do not use them.
        QTest::addColumn<BridgeKind>("bridge");
        QTest::addColumn<uint32_t>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("dataBits");
        QTest::newRow("zarnik at power-up speed") << BridgeKind::Zarnik << 0u << 0 << 3;
        QTest::newRow("zarnik at 19200") << BridgeKind::Zarnik << 19200u << 0 << 3;
        QTest::newRow("zarnik at 4800") << BridgeKind::Zarnik << 4800u << 0 << 3;
        QTest::newRow("tamrix at power-up speed") << BridgeKind::Tamrix << 0u << 0 << 3;
        QTest::newRow("tamrix at 2400") << BridgeKind::Tamrix << 2400u << 0 << 3;
        QTest::newRow("tamrix 9600 seven bits") << BridgeKind::Tamrix << 9600u << 0 << 2;
        QTest::newRow("tamrix 9600 7O1") << BridgeKind::Tamrix << 9600u << 1 << 2;
    }
    void wrongLineSettingGivesGarbageToTheMeter()
    {
        QFETCH(BridgeKind, bridge);
        QFETCH(uint32_t, baud);
        QFETCH(int, parity);
        QFETCH(int, dataBits);
        const int id = attach(bridge);
        mp_hid_device *device = open(id);
        QVERIFY(device);
        // Tamrix has its UART disabled at power-up, so even the power-up row must configure it,
        // with 0 turned into 115200. A Zarnik needs no enabling and is left as attached when baud
        // is 0.
        if (bridge == BridgeKind::Tamrix)
            QVERIFY(
                setTamrixUart(device, baud ? baud : 115200, uint8_t(parity), uint8_t(dataBits)));
        else if (baud)
            QVERIFY(setZarnikBaud(device, baud));

        for (int i = 0; i < 3; ++i)
            QVERIFY(sendUart(bridge, device, requestFrame(0x5E)));
        QVERIFY(receiveUart(bridge, device, 150).empty());
        const meterbench::MeterState state = meterbench::meterState(id);
        QCOMPARE(state.requests, uint64_t(0));
        // A wrong speed can merge or split characters, so the number of bytes the meter hears is
        // not fixed. Any count other than 18 passes as it is; exactly 18 passes only if the meter
        // also rejected a frame.
        QVERIFY(state.bytesReceived != 18 || state.badFrames > 0);
        mp_hid_close(device);
    }

    // A reply sent while the chip already runs at another speed arrives garbled.
    void wrongLineSettingGarblesTheReply_data()
    {
        QTest::addColumn<BridgeKind>("bridge");
        QTest::addColumn<uint32_t>("baud");
        QTest::newRow("zarnik at 115200") << BridgeKind::Zarnik << 115200u;
        QTest::newRow("zarnik at 4800") << BridgeKind::Zarnik << 4800u;
        QTest::newRow("tamrix at 115200") << BridgeKind::Tamrix << 115200u;
        QTest::newRow("tamrix at 4800") << BridgeKind::Tamrix << 4800u;
    }
    void wrongLineSettingGarblesTheReply()
    {
        QFETCH(BridgeKind, bridge);
        QFETCH(uint32_t, baud);
        const int id = attach(bridge);
        // The long delay opens a gap between request and reply. The request must go out at 9600
        // and the speed must change before the 300 ms are over, or the reply would still arrive
        // intact.
        meterbench::setReplyDelay(id, 300);
        mp_hid_device *device = open(id);
        QVERIFY(device);
        QVERIFY(setMeterSpeed(bridge, device, 9600));
        QVERIFY(sendUart(bridge, device, requestFrame(0x5E)));
        QVERIFY(setMeterSpeed(bridge, device, baud));
        const Bytes received = receiveUart(bridge, device, 600);
        // One counted reply proves that the meter understood the request, so the damage checked
        // below happened on the way back.
        QCOMPARE(meterbench::meterState(id).replies, uint64_t(1));
        QVERIFY(!received.empty());
        QVERIFY(!isFrame(received));
        mp_hid_close(device);
    }

    void tamrixMovesNoDataWhileDisabled()
    {
        const int id = attach(BridgeKind::Tamrix);
        mp_hid_device *device = open(id);
        QVERIFY(device);
        // Speed, parity and data bits are all correct here and just the enable flag is off, so the
        // silence can have no other cause. Sending still succeeds, but the meter receives no bytes
        // at all, not even garbled ones.
        QVERIFY(setTamrixUart(device, 9600, 0, 3, false));
        QVERIFY(sendUart(BridgeKind::Tamrix, device, requestFrame(0x5E)));
        QVERIFY(receiveUart(BridgeKind::Tamrix, device, 120).empty());
        QCOMPARE(meterbench::meterState(id).bytesReceived, uint64_t(0));
        mp_hid_close(device);
    }

    void tamrixFeatureReports_data()
    {
        QTest::addColumn<int>("report");
        QTest::addColumn<QByteArray>("content"); // after the report ID
        QTest::newRow("uart disabled at power-up") << 0x41 << QByteArray::fromHex("00");
        QTest::newRow("status") << 0x42 << QByteArray::fromHex("000000000000");
        QTest::newRow("latch") << 0x44 << QByteArray::fromHex("ffff");
        QTest::newRow("version") << 0x46 << QByteArray::fromHex("0a01");
        // The first four bytes are the speed, 0x0001C200 or 115200, followed by parity, flow
        // control, data bits and stop bits. The 03 is the code for eight data bits.
        QTest::newRow("115200 8N1 no flow control")
            << 0x50 << QByteArray::fromHex("0001c20000000300");
    }
    void tamrixFeatureReports()
    {
        QFETCH(int, report);
        QFETCH(QByteArray, content);
        mp_hid_device *device = open(attach(BridgeKind::Tamrix));
        QVERIFY(device);
        uint8_t buffer[9] = {uint8_t(report)};
        size_t length = 0;
        QCOMPARE(mp_hid_get_feature_report(device, buffer, sizeof buffer, &length), int(MP_HID_OK));
        // The returned length counts the report ID as well: the six status bytes come back as 7.
        QCOMPARE(length, size_t(content.size() + 1));
        QCOMPARE(buffer[0], uint8_t(report));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer + 1), content.size()), content);
        mp_hid_close(device);
    }

    void tamrixRefusesWrongFeatureUse_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<bool>("get");
        QTest::newRow("get of set-only purge") << QByteArray::fromHex("43") << true;
        QTest::newRow("set of get-only status") << QByteArray::fromHex("42000000000000") << false;
        QTest::newRow("unknown report") << QByteArray::fromHex("4800") << true;
        // The two bad-value rows have the full nine bytes. This one carries a valid 9600 (0x2580)
        // beside the bad parity, so a chip that applied the speed before checking the rest would
        // be caught by the baud comparison.
        QTest::newRow("parity 5") << QByteArray::fromHex("500000258005000300") << false;
        QTest::newRow("baud 0") << QByteArray::fromHex("500000000000000300") << false;
        QTest::newRow("short configuration") << QByteArray::fromHex("5000002580") << false;
    }
    void tamrixRefusesWrongFeatureUse()
    {
        QFETCH(QByteArray, report);
        QFETCH(bool, get);
        const int id = attach(BridgeKind::Tamrix);
        mp_hid_device *device = open(id);
        QVERIFY(device);
        uint8_t buffer[9] = {0};
        std::copy(report.begin(), report.end(), buffer);
        size_t length = 0;
        // A get offers the whole buffer, while a set passes the row's own size. That keeps the
        // short configuration at 5 bytes instead of padding it to 9.
        const int result = get ? mp_hid_get_feature_report(device, buffer, sizeof buffer, &length)
                               : mp_hid_set_feature_report(device, buffer, size_t(report.size()));
        QVERIFY(result < 0);
        QCOMPARE(meterbench::chipBaudRate(id), 115200u);
        mp_hid_close(device);
    }

    void tamrixLatchFollowsMask()
    {
        mp_hid_device *device = open(attach(BridgeKind::Tamrix));
        QVERIFY(device);
        // Bytes 1 and 2 are the new levels, bytes 3 and 4 the mask of bits to change. From the
        // power-up latch FF FF, mask 00 0F with levels 00 00 clears the low four bits of the
        // second byte, giving FF F0.
        const uint8_t set[5] = {0x45, 0x00, 0x00, 0x00, 0x0F};
        QCOMPARE(mp_hid_set_feature_report(device, set, sizeof set), int(MP_HID_OK));
        uint8_t latch[3] = {0x44};
        size_t length = 0;
        QCOMPARE(mp_hid_get_feature_report(device, latch, sizeof latch, &length), int(MP_HID_OK));
        QCOMPARE(latch[1], uint8_t(0xFF));
        QCOMPARE(latch[2], uint8_t(0xF0));
        mp_hid_close(device);
    }

    // A reset makes the chip leave the bus and come back at its power-up setting.
    void tamrixResetReenumerates()
    {
        const int id = attach(BridgeKind::Tamrix);
        mp_hid_device *device = open(id);
        QVERIFY(device);
        // Moving away from 115200 first makes the return to the power-up speed visible after the
        // reset.
        QVERIFY(setTamrixUart(device, 9600));
        const uint8_t reset[2] = {0x40, 0x00};
        QCOMPARE(mp_hid_set_feature_report(device, reset, sizeof reset), int(MP_HID_OK));
        uint8_t buffer[9] = {0x41};
        size_t length = 0;
        // The old handle does not follow the chip through the reset. It reports the device as gone
        // and must be closed, and a new one opened once the bridge is back.
        QCOMPARE(mp_hid_get_feature_report(device, buffer, sizeof buffer, &length),
                 int(MP_HID_ERROR_GONE));
        mp_hid_close(device);
        // The bridge returns after a delay, so this polls for up to a second. The bench id stays
        // the same across the reset.
        QTRY_COMPARE_WITH_TIMEOUT(meterbench::bridges().size(), size_t(1), 1000);
        QCOMPARE(meterbench::chipBaudRate(id), 115200u);
        device = open(id);
        QVERIFY(device);
        QCOMPARE(mp_hid_get_feature_report(device, buffer, sizeof buffer, &length), int(MP_HID_OK));
        // The UART is disabled again, although setTamrixUart had enabled it before the reset.
        QCOMPARE(buffer[1], uint8_t(0));
        mp_hid_close(device);
    }

    void tamrixRefusesDataReportsOfWrongId()
    {
        mp_hid_device *device = open(attach(BridgeKind::Tamrix));
        QVERIFY(device);
        // Both reports have the full 64-byte length, so the ID in byte 0 is what gets them
        // refused. 0 and 64 are the values just outside 1 to 63.
        uint8_t report[64] = {0};
        QCOMPARE(mp_hid_write(device, report, sizeof report, 100), int(MP_HID_ERROR));
        report[0] = 64;
        QCOMPARE(mp_hid_write(device, report, sizeof report, 100), int(MP_HID_ERROR));
        mp_hid_close(device);
    }
};

QTEST_GUILESS_MAIN(TestVirtualBridges)
#include "TestVirtualBridges.moc"
