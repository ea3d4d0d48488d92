// SPDX-License-Identifier: MIT
// The configuration block commands of ZarnikDLL against the virtual Zarnik chip. The tests run
// with the exchange pause shortened to PauseMs.
#include "ZarnikTestSupport.h"

#include <chrono>
#include <cstring>

using namespace zarniktest;
using hidprobe::Call;
using hidprobe::Record;

namespace {

// Checks how the 128-byte configuration block travels as four pieces of 32 bytes in control
// reports, and how failed calls show in the results. Each test starts from a reset bench with one
// open handle and an empty probe log. It then calls the library and compares three views: the
// return value, the reports the probe recorded and the block held by the virtual chip. Faults are
// armed through the probe before the library call they should hit.
constexpr int PauseMs = 20;

// Builds the full 65-byte report the library is expected to send: byte 0 stays 0, then command,
// offset, the piece size 0x20 (32) and the data from byte 4. With a null piece the data area stays
// zero, as in read requests and single commands. The third read request, for example, begins 00 A0
// 40 20.
std::vector<uint8_t> commandReport(uint8_t command, uint8_t offset, const uint8_t *piece)
{
    std::vector<uint8_t> report(65, 0);
    report[1] = command;
    report[2] = offset;
    report[3] = 0x20;
    if (piece)
        std::copy(piece, piece + 32, report.begin() + 4);
    return report;
}

qint64 gapMs(const Record &before, const Record &after)
{
    // Measures from the end of one call to the start of the next, so the time spent inside the
    // calls does not count. The cast drops fractions: 19.9 ms gives 19, which is why the checks
    // allow PauseMs - 1.
    return std::chrono::duration_cast<std::chrono::milliseconds>(after.start - before.end).count();
}

std::vector<Record> controlRecords()
{
    // Keeps requests and replies in logged order and leaves out Open, Close, Read and Write, so
    // tests can index the exchanges directly.
    std::vector<Record> control;
    for (const Record &record : hidprobe::records()) {
        if (record.call == Call::SetOutputReport || record.call == Call::GetInputReport)
            control.push_back(record);
    }
    return control;
}

// The values differ between the pieces, so a swapped or repeated piece shows up: bytes 0, 32, 64
// and 96 are 3, 227, 195 and 163 after wrapping at 256.
ZarnikConfig patternBlock()
{
    ZarnikConfig config{};
    for (int i = 0; i < ZARNIK_CONFIG_SIZE; ++i)
        config.bytes[i] = uint8_t(i * 7 + 3);
    return config;
}

} // namespace

class TestZarnikConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Runs after failed tests too, where a check has returned early and left the handle open.
    void cleanup() { m_bench.closeAll(); }

    void readSendsFourPieceRequests();
    void readFailureLeavesBlock_data();
    void readFailureLeavesBlock();
    void writeSendsFourPieces();
    void writeStopsAtFailedPiece();
    void singleCommand_data();
    void singleCommand();
    void nullHandleSendsNothing();
    void restoreDefaults();

private:
    Bench m_bench;
    ZARNIK_HANDLE m_handle = ZARNIK_INVALID_HANDLE;
};

void TestZarnikConfig::init()
{
    m_bench.reset();
    m_handle = m_bench.open();
    QVERIFY(m_handle != ZARNIK_INVALID_HANDLE);
    // Must follow the open: it drops the Open record, which nullHandleSendsNothing relies on, and
    // makes failCall count from the test's own first call.
    hidprobe::reset();
}

void TestZarnikConfig::readSendsFourPieceRequests()
{
    ZarnikConfig config{};
    QCOMPARE(ZarnikGetCFG(m_handle, &config), 1);
    const std::vector<uint8_t> chip = meterbench::zarnikBlock(m_bench.bridge());
    QCOMPARE(std::vector<uint8_t>(config.bytes, config.bytes + 128), chip);

    const std::vector<Record> control = controlRecords();
    // Four requests, each followed by its reply, so piece 2 is found at records 4 and 5.
    QCOMPARE(control.size(), size_t(8));
    for (int piece = 0; piece < 4; ++piece) {
        const Record &request = control[size_t(2 * piece)];
        const Record &reply = control[size_t(2 * piece + 1)];
        QCOMPARE(request.call, Call::SetOutputReport);
        QCOMPARE(request.bytes, commandReport(0xA0, uint8_t(piece * 0x20), nullptr));
        QCOMPARE(reply.call, Call::GetInputReport);
        QCOMPARE(reply.bytes.size(), size_t(65));
        QVERIFY2(gapMs(request, reply) >= PauseMs - 1,
                 qPrintable(QString::number(gapMs(request, reply))));
    }
    QVERIFY(hidprobe::records(Call::Write).empty()); // nothing on the interrupt pipe
}

void TestZarnikConfig::readFailureLeavesBlock_data()
{
    // The counts follow from request and reply alternating: a failing third request comes after
    // two full exchanges, 2 * 2 + 1 = 5, and a failing third reply makes 6.
    QTest::addColumn<Call>("failing");
    QTest::addColumn<int>("nth");
    QTest::addColumn<int>("controlCalls"); // exchanges made, the failed one included
    QTest::newRow("first request") << Call::SetOutputReport << 1 << 1;
    QTest::newRow("third request") << Call::SetOutputReport << 3 << 5;
    QTest::newRow("third reply") << Call::GetInputReport << 3 << 6;
    QTest::newRow("fourth reply") << Call::GetInputReport << 4 << 8;
}

void TestZarnikConfig::readFailureLeavesBlock()
{
    QFETCH(Call, failing);
    QFETCH(int, nth);
    QFETCH(int, controlCalls);

    ZarnikConfig config;
    // A recognisable fill shows whether anything was copied out early. Even when the fourth reply
    // fails, after three good pieces, the caller's block must be untouched.
    std::memset(config.bytes, 0x5A, sizeof config.bytes);
    hidprobe::failCall(failing, nth);
    QCOMPARE(ZarnikGetCFG(m_handle, &config), 0);
    QCOMPARE(std::vector<uint8_t>(config.bytes, config.bytes + 128),
             std::vector<uint8_t>(128, 0x5A));
    const std::vector<Record> control = controlRecords();
    QCOMPARE(int(control.size()), controlCalls);
    // The failed call is also the last one, so the library neither retries nor asks for further
    // pieces.
    QCOMPARE(control.back().status, int(MP_HID_ERROR));
}

void TestZarnikConfig::writeSendsFourPieces()
{
    const ZarnikConfig config = patternBlock();
    QCOMPARE(ZarnikSetCFG(m_handle, config), 1);
    const std::vector<Record> control = controlRecords();
    QCOMPARE(control.size(), size_t(4));
    for (int piece = 0; piece < 4; ++piece) {
        const Record &request = control[size_t(piece)];
        QCOMPARE(request.call, Call::SetOutputReport);
        QCOMPARE(request.bytes,
                 commandReport(0xA1, uint8_t(piece * 0x20), config.bytes + piece * 0x20));
        // Writing reads no reply, so here the pause lies between one request and the next.
        if (piece > 0)
            QVERIFY(gapMs(control[size_t(piece - 1)], request) >= PauseMs - 1);
    }
    QCOMPARE(meterbench::zarnikBlock(m_bench.bridge()),
             std::vector<uint8_t>(config.bytes, config.bytes + 128));

    // Read back through the library, the block is the one written.
    ZarnikConfig back{};
    QCOMPARE(ZarnikGetCFG(m_handle, &back), 1);
    QCOMPARE(std::vector<uint8_t>(back.bytes, back.bytes + 128),
             std::vector<uint8_t>(config.bytes, config.bytes + 128));
}

void TestZarnikConfig::writeStopsAtFailedPiece()
{
    const std::vector<uint8_t> before = meterbench::zarnikBlock(m_bench.bridge());
    hidprobe::failCall(Call::SetOutputReport, 2);
    const ZarnikConfig config = patternBlock();
    QCOMPARE(ZarnikSetCFG(m_handle, config), 0);
    // The failed second request is recorded as well; the third and fourth are not sent.
    QCOMPARE(controlRecords().size(), size_t(2));
    // The first piece was written and stays written; the rest is as before.
    std::vector<uint8_t> expected = before;
    std::copy(config.bytes, config.bytes + 32, expected.begin());
    QCOMPARE(meterbench::zarnikBlock(m_bench.bridge()), expected);
}

void TestZarnikConfig::singleCommand_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<bool>("sendFails");
    QTest::addColumn<int>("result");
    QTest::newRow("defaults") << false << false << 1;
    QTest::newRow("defaults, send fails") << false << true << 0;
    QTest::newRow("reset") << true << false << 1;
    // A reset reports success even when its request could not be sent, unlike the defaults
    // command.
    QTest::newRow("reset, send fails") << true << true << 1;
}

void TestZarnikConfig::singleCommand()
{
    QFETCH(bool, reset);
    QFETCH(bool, sendFails);
    QFETCH(int, result);

    if (sendFails)
        hidprobe::failCall(Call::SetOutputReport, 1);
    QCOMPARE(reset ? ZarnikReset(m_handle) : ZarnikSetDEF(m_handle), result);
    const std::vector<Record> control = controlRecords();
    // The probe logs an injected failure with its bytes, so the same report is expected whether or
    // not the send fails.
    QCOMPARE(control.size(), size_t(1));
    QCOMPARE(control.front().bytes, commandReport(reset ? 0xA3 : 0xA2, 0, nullptr));
}

void TestZarnikConfig::nullHandleSendsNothing()
{
    ZarnikConfig config{};
    QCOMPARE(ZarnikSetDEF(0), 0);
    QCOMPARE(ZarnikReset(0), 0);
    QCOMPARE(ZarnikGetCFG(0, &config), 0);
    QCOMPARE(ZarnikSetCFG(0, config), 0);
    QVERIFY(hidprobe::records().empty());
}

void TestZarnikConfig::restoreDefaults()
{
    // The block as it stands after init serves as the reference for the defaults.
    const std::vector<uint8_t> defaults = meterbench::zarnikBlock(m_bench.bridge());
    QCOMPARE(ZarnikSetCFG(m_handle, patternBlock()), 1);
    // Without this check the last comparison would also pass if neither command had changed
    // anything.
    QVERIFY(meterbench::zarnikBlock(m_bench.bridge()) != defaults);
    QCOMPARE(ZarnikSetDEF(m_handle), 1);
    QCOMPARE(meterbench::zarnikBlock(m_bench.bridge()), defaults);
}

QTEST_GUILESS_MAIN(TestZarnikConfig)
#include "TestZarnikConfig.moc"
