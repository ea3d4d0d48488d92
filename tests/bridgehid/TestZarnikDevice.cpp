// SPDX-License-Identifier: MIT
// Opening, report reads and writes, and closing of ZarnikDLL against the virtual Zarnik chip.
#include "ZarnikTestSupport.h"

#include <QElapsedTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

using namespace zarniktest;
using hidprobe::Call;

// Exercises the life of a device handle: opening by path or IDs, report reads and writes with
// their count byte and timeouts, and closing while other threads use the handle. Each test opens
// through the bench or the library, and the probe below the library shows which calls reached the
// layer. Some tests queue raw reports in the probe to reach edge cases, while pollReplyComesBack
// talks to the simulated meter. The last two run a reader thread and wait until its read is under
// way before closing.
class TestZarnikDevice : public QObject
{
    Q_OBJECT

private slots:
    // The record counts in the tests, such as the single Close in concurrentClosesCloseOnce, build
    // on the state this leaves.
    void init() { m_bench.reset(); }
    // A failed check returns from its test at once, so handles may still be open here.
    void cleanup() { m_bench.closeAll(); }

    void openDevice_data();
    void openDevice();
    void devicePath_data();
    void devicePath();
    void slotPoolHolds128();
    void readTimesOutWithNothing();
    void timeoutsReachTheLayer();
    void readTakesCountByte_data();
    void readTakesCountByte();
    void pollReplyComesBack();
    void writeLength_data();
    void writeLength();
    void unknownHandleFailsAtOnce_data();
    void unknownHandleFailsAtOnce();
    void closeWaitsForRead();
    void concurrentClosesCloseOnce();

private:
    Bench m_bench;
};

void TestZarnikDevice::openDevice_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("opens");
    QTest::newRow("by path") << "path" << true;
    QTest::newRow("by upper-cased path") << "upper" << true;
    QTest::newRow("by IDs") << "ids" << true;
    QTest::newRow("missing path") << "missing" << false;
    QTest::newRow("other IDs") << "other" << false;
}

void TestZarnikDevice::openDevice()
{
    QFETCH(QString, how);
    QFETCH(bool, opens);

    const QByteArray path = QByteArray::fromStdString(m_bench.path());
    ZARNIK_HANDLE handle = ZARNIK_INVALID_HANDLE;
    // The two failing cases miss narrowly: the path has one character too many, and the product ID
    // is one higher than the bench's 0xE429.
    if (how == "path")
        handle = ZarnikOpenDevicePath(path.constData());
    else if (how == "upper")
        handle = ZarnikOpenDevicePath(path.toUpper().constData());
    else if (how == "missing")
        handle = ZarnikOpenDevicePath((path + "9").constData());
    else if (how == "ids")
        handle = ZarnikOpenDevice(0x1A86, 0xE429);
    else
        handle = ZarnikOpenDevice(0x1A86, 0xE42A);

    if (!opens) {
        QCOMPARE(handle, ZARNIK_INVALID_HANDLE);
        // Covers an interface that was opened while searching and then left open.
        QCOMPARE(hidprobe::openDevices(), 0);
        return;
    }
    QVERIFY(handle != ZARNIK_INVALID_HANDLE);
    // Zero is checked apart from ZARNIK_INVALID_HANDLE because the library's calls refuse a zero
    // handle.
    QVERIFY(handle != 0);
    uint16_t vendor = 0, product = 0, version = 0;
    QCOMPARE(ZarnikGetAttributes(handle, &vendor, &product, &version), 1);
    QCOMPARE(vendor, uint16_t(0x1A86));
    QCOMPARE(product, uint16_t(0xE429));
    int16_t input = 0, output = 0;
    QCOMPARE(ZarnikGetBufferLen(handle, &input, &output), 1);
    // 65 is the report ID byte plus 64 bytes of report.
    QCOMPARE(input, int16_t(65));
    QCOMPARE(output, int16_t(65));
    QCOMPARE(ZarnikCloseDevice(handle), 1);
    QCOMPARE(hidprobe::openDevices(), 0);
}

void TestZarnikDevice::devicePath_data()
{
    QTest::addColumn<int>("indexPastLast"); // 0: the bridge's own index
    // The terminating zero needs one byte, so room 1 just fits and room 0 fails. That failure
    // leaves the last error at 0, while an index past the end sets its own code.
    QTest::addColumn<int>("room");          // buffer length minus path length
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("lastError");
    QTest::newRow("fits") << 0 << 1 << 1 << 0;
    QTest::newRow("no room for the zero") << 0 << 0 << 0 << 0;
    // The generous room of 64 makes sure that the index is the reason for the failure.
    QTest::newRow("index past the end") << 1 << 64 << 0 << ZARNIK_ERROR_NO_MORE_ITEMS;
}

void TestZarnikDevice::devicePath()
{
    QFETCH(int, indexPastLast);
    QFETCH(int, room);
    QFETCH(int, result);
    QFETCH(int, lastError);

    // The bench's only interface is index 0.
    const QByteArray upper = QByteArray::fromStdString(m_bench.path()).toUpper();
    char buffer[512];
    // The fill holds no zero byte, so the string comparison below also proves that the library
    // wrote the terminator.
    std::memset(buffer, 0x7F, sizeof buffer);
    // A stale value that must not come back from ZarnikLastError, neither after success nor after
    // a failure expected to report 0.
    errno = 12345;
    const uint32_t length = static_cast<uint32_t>(upper.size() + room);
    QCOMPARE(ZarnikGetDevicePath(static_cast<uint32_t>(indexPastLast), buffer, length), result);
    QCOMPARE(ZarnikLastError(), lastError);
    if (result == 1) {
        QCOMPARE(QByteArray(buffer), upper);
        // The upper-cased path opens the same device.
        ZARNIK_HANDLE handle = ZarnikOpenDevicePath(buffer);
        QVERIFY(handle != ZARNIK_INVALID_HANDLE);
        QCOMPARE(ZarnikCloseDevice(handle), 1);
    }
}

void TestZarnikDevice::slotPoolHolds128()
{
    std::vector<ZARNIK_HANDLE> handles;
    for (int i = 0; i < 128; ++i) {
        ZARNIK_HANDLE handle = m_bench.open();
        QVERIFY2(handle != ZARNIK_INVALID_HANDLE, qPrintable(QString("open %1").arg(i + 1)));
        handles.push_back(handle);
    }
    // Sorting puts equal handles side by side, which adjacent_find needs to detect a handle given
    // out twice.
    std::sort(handles.begin(), handles.end());
    QVERIFY(std::adjacent_find(handles.begin(), handles.end()) == handles.end());
    QCOMPARE(hidprobe::openDevices(), 128);

    // With all 128 slots taken, the next open must be refused both by path and by IDs.
    QCOMPARE(m_bench.open(), ZARNIK_INVALID_HANDLE);
    QCOMPARE(ZarnikOpenDevice(0x1A86, 0xE429), ZARNIK_INVALID_HANDLE);
    QCOMPARE(hidprobe::openDevices(), 128); // the refused interfaces were closed again

    // A returned slot is taken again.
    QCOMPARE(ZarnikCloseDevice(handles[17]), 1);
    QVERIFY(m_bench.open() != ZARNIK_INVALID_HANDLE);
    QCOMPARE(hidprobe::openDevices(), 128);
}

void TestZarnikDevice::readTimesOutWithNothing()
{
    ZARNIK_HANDLE handle = m_bench.open();
    QVERIFY(handle != ZARNIK_INVALID_HANDLE);
    ZarnikSetTimeOut(handle, 60, 60);
    uint8_t buffer[64];
    std::memset(buffer, 0xEE, sizeof buffer);
    // A nonzero start value shows that the library sets the length to 0 itself when nothing
    // arrives.
    uint32_t length = 99;
    ZarnikEvent event{0};
    QElapsedTimer timer;
    timer.start();
    // A timeout counts as success with no data: the layer reports MP_HID_TIMEOUT, but the call
    // returns 1.
    QCOMPARE(ZarnikReadData(handle, buffer, &length, &event), 1);
    // Slightly below the 60 ms limit, to allow for timer rounding.
    QVERIFY2(timer.elapsed() >= 55, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(length, 0u);
    QCOMPARE(buffer[0], uint8_t(0xEE));
    const auto reads = hidprobe::records(Call::Read);
    QCOMPARE(reads.size(), size_t(1));
    QCOMPARE(reads.front().status, int(MP_HID_TIMEOUT));
}

void TestZarnikDevice::timeoutsReachTheLayer()
{
    ZARNIK_HANDLE handle = m_bench.open();
    QVERIFY(handle != ZARNIK_INVALID_HANDLE);
    uint8_t buffer[64] = {};
    uint32_t length = 0;
    // A queued report answers at once, so the default limit is seen without waiting for it.
    hidprobe::queueReport(inputReport(1, {0x42}));
    QCOMPARE(ZarnikReadData(handle, buffer, &length, nullptr), 1);
    QCOMPARE(ZarnikWriteData(handle, buffer, 1, nullptr), 1);
    // The two limits differ, so mixing up the read and write values would show in the records.
    ZarnikSetTimeOut(handle, 250, 300);
    hidprobe::queueReport(inputReport(1, {0x42}));
    QCOMPARE(ZarnikReadData(handle, buffer, &length, nullptr), 1);
    QCOMPARE(ZarnikWriteData(handle, buffer, 1, nullptr), 1);

    const auto reads = hidprobe::records(Call::Read);
    const auto writes = hidprobe::records(Call::Write);
    QCOMPARE(reads.size(), size_t(2));
    QCOMPARE(writes.size(), size_t(2));
    // Without ZarnikSetTimeOut both directions use 1000 ms.
    QCOMPARE(reads[0].timeoutMs, 1000);
    QCOMPARE(writes[0].timeoutMs, 1000);
    QCOMPARE(reads[1].timeoutMs, 250);
    QCOMPARE(writes[1].timeoutMs, 300);
}

void TestZarnikDevice::readTakesCountByte_data()
{
    // Each report is the ID byte, the count byte and then data. The bytes delivered are the
    // smaller of the count and what follows it.
    QTest::addColumn<std::vector<uint8_t>>("report");
    QTest::addColumn<std::vector<uint8_t>>("expected");

    std::vector<uint8_t> five = inputReport(5, counting(63, 1)); // bytes after the count too
    QTest::newRow("count 5") << five << counting(5, 1);
    QTest::newRow("count 0") << inputReport(0, counting(63, 1)) << std::vector<uint8_t>();
    QTest::newRow("count 63") << inputReport(63, counting(63, 1)) << counting(63, 1);
    // A count of 255 is cut to the 63 bytes that can follow in a 65-byte report.
    QTest::newRow("count above the report")
        << inputReport(0xFF, counting(63, 1)) << counting(63, 1);
    // Seven bytes in all, less the ID and the count, leave five to deliver although the count says
    // 30.
    std::vector<uint8_t> shortReport{0x00, 30, 9, 8, 7, 6, 5};
    QTest::newRow("count above a short report")
        << shortReport << std::vector<uint8_t>{9, 8, 7, 6, 5};
}

void TestZarnikDevice::readTakesCountByte()
{
    QFETCH(std::vector<uint8_t>, report);
    QFETCH(std::vector<uint8_t>, expected);

    ZARNIK_HANDLE handle = m_bench.open();
    QVERIFY(handle != ZARNIK_INVALID_HANDLE);
    hidprobe::queueReport(report);
    // Larger than the 63 bytes a full report delivers, so a copy running past the end would land
    // in the filled area and be seen.
    uint8_t buffer[80];
    std::memset(buffer, 0xEE, sizeof buffer);
    uint32_t length = 0;
    QCOMPARE(ZarnikReadData(handle, buffer, &length, nullptr), 1);
    QCOMPARE(length, uint32_t(expected.size()));
    QCOMPARE(std::vector<uint8_t>(buffer, buffer + length), expected);
    for (size_t i = length; i < sizeof buffer; ++i)
        QCOMPARE(buffer[i], uint8_t(0xEE)); // nothing written past the delivered bytes
}

void TestZarnikDevice::pollReplyComesBack()
{
    ZARNIK_HANDLE handle = m_bench.open();
    QVERIFY(handle != ZARNIK_INVALID_HANDLE);
    QVERIFY(Bench::setMeterSpeed(handle));
    ZarnikSetTimeOut(handle, 200, 200);
    // Drops whatever opening and setting the speed have logged, so that the poll is the one Write
    // on record.
    hidprobe::reset();

    ZarnikEvent event{0};
    const std::vector<uint8_t> &frame = pollFrame();
    QCOMPARE(ZarnikWriteData(handle, frame.data(), uint32_t(frame.size()), &event), 1);
    QCOMPARE(event.signalled, 1);
    const auto writes = hidprobe::records(Call::Write);
    QCOMPARE(writes.size(), size_t(1));
    // The expected report: ID 0, the count 6, the frame from byte 2 and zeros up to 65 bytes.
    std::vector<uint8_t> sent(65, 0);
    sent[1] = 6;
    std::copy(frame.begin(), frame.end(), sent.begin() + 2);
    QCOMPARE(writes.front().bytes, sent);

    std::vector<uint8_t> reply;
    QElapsedTimer timer;
    timer.start();
    // The reply may be spread over several reads, and a read that times out returns 1 with length
    // 0. The loop therefore collects pieces until 19 bytes are there, and the 2 s limit ends it if
    // they never come.
    while (reply.size() < 19 && timer.elapsed() < 2000) {
        uint8_t buffer[64];
        uint32_t length = 0;
        QCOMPARE(ZarnikReadData(handle, buffer, &length, &event), 1);
        reply.insert(reply.end(), buffer, buffer + length);
    }
    QCOMPARE(reply.size(), size_t(19));
    QCOMPARE(reply[0], uint8_t(0xAB));
    QCOMPARE(reply[1], uint8_t(0xCD));
    // The meter counted one poll, so the frame was not sent twice.
    QCOMPARE(meterbench::meterState(m_bench.bridge()).polls, uint64_t(1));
}

void TestZarnikDevice::writeLength_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("sent");
    // An empty write still goes out, as a report with count 0.
    QTest::newRow("0 bytes") << 0 << true;
    QTest::newRow("1 byte") << 1 << true;
    QTest::newRow("63 bytes") << 63 << true;
    // 63 is the limit because the ID and the count take two of the 65 bytes; longer data is
    // refused whole, not cut or split.
    QTest::newRow("64 bytes") << 64 << false;
    QTest::newRow("65 bytes") << 65 << false;
}

void TestZarnikDevice::writeLength()
{
    QFETCH(int, length);
    QFETCH(bool, sent);

    ZARNIK_HANDLE handle = m_bench.open();
    QVERIFY(handle != ZARNIK_INVALID_HANDLE);
    // As long as the largest length tried, so no row points past the end of the data.
    const std::vector<uint8_t> data = counting(65, 0x40);
    QCOMPARE(ZarnikWriteData(handle, data.data(), uint32_t(length), nullptr), sent ? 1 : 0);
    const auto writes = hidprobe::records(Call::Write);
    if (!sent) {
        // The refusal comes before the layer is called.
        QVERIFY(writes.empty());
        return;
    }
    QCOMPARE(writes.size(), size_t(1));
    std::vector<uint8_t> report(65, 0);
    report[1] = uint8_t(length);
    std::copy(data.begin(), data.begin() + length, report.begin() + 2);
    QCOMPARE(writes.front().bytes, report);
    QCOMPARE(writes.front().status, int(MP_HID_OK));
}

void TestZarnikDevice::unknownHandleFailsAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("never opened") << "never";
    QTest::newRow("closed") << "closed";
    QTest::newRow("invalid value") << "invalid";
}

void TestZarnikDevice::unknownHandleFailsAtOnce()
{
    QFETCH(QString, kind);

    ZARNIK_HANDLE handle = ZARNIK_INVALID_HANDLE;
    // A device stays open meanwhile, so the calls have something they could wrongly reach.
    ZARNIK_HANDLE other = m_bench.open();
    QVERIFY(other != ZARNIK_INVALID_HANDLE);
    if (kind == "closed") {
        // Opened and closed while the other device stays open, so this handle has been valid but
        // no longer is.
        handle = ZarnikOpenDevicePath(m_bench.path().c_str());
        QVERIFY(handle != ZARNIK_INVALID_HANDLE);
        QCOMPARE(ZarnikCloseDevice(handle), 1);
    } else if (kind == "never") {
        // A value that was not handed out in this test.
        handle = other + 1000;
    }
    // Must come after the opens and the close above, whose records would spoil the check for an
    // empty log.
    hidprobe::reset();

    QElapsedTimer timer;
    timer.start();
    uint8_t buffer[64] = {};
    uint32_t length = 7;
    uint16_t a = 0, b = 0, c = 0;
    int16_t input = 0, output = 0;
    ZarnikConfig config{};
    QCOMPARE(ZarnikReadData(handle, buffer, &length, nullptr), 0);
    QCOMPARE(ZarnikWriteData(handle, buffer, 6, nullptr), 0);
    QCOMPARE(ZarnikGetAttributes(handle, &a, &b, &c), 0);
    QCOMPARE(ZarnikGetBufferLen(handle, &input, &output), 0);
    // Has no result to compare; the empty log below shows that it did not reach a device.
    ZarnikSetTimeOut(handle, 5, 5);
    QCOMPARE(ZarnikInitThreadData(handle), 0);
    QCOMPARE(ZarnikGetThreadDataLen(handle), 0u);
    QCOMPARE(ZarnikClearThreadData(handle), 0);
    QCOMPARE(ZarnikStopThread(handle), 0);
    QCOMPARE(ZarnikGetCFG(handle, &config), 0);
    QCOMPARE(ZarnikSetCFG(handle, config), 0);
    QCOMPARE(ZarnikSetDEF(handle), 0);
    QCOMPARE(ZarnikCloseDevice(handle), 0);
    // Well under the default limit of 1000 ms, so a call that waited for a timeout would be
    // noticed.
    QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(hidprobe::records().empty());
    // The other device is still open; the probe's reset does not touch this count.
    QCOMPARE(hidprobe::openDevices(), 1);
}

void TestZarnikDevice::closeWaitsForRead()
{
    ZARNIK_HANDLE handle = m_bench.open();
    QVERIFY(handle != ZARNIK_INVALID_HANDLE);
    ZarnikSetTimeOut(handle, 300, 300);

    // Atomic because this thread looks at it before joining the reader. The plain readResult is
    // read after the join, which orders the two accesses.
    std::atomic<bool> readEnded{false};
    int readResult = -1;
    std::thread reader([&] {
        uint8_t buffer[64];
        uint32_t length = 0;
        ZarnikEvent event{0};
        readResult = ZarnikReadData(handle, buffer, &length, &event);
        readEnded = true;
    });
    // Closing before the reader has entered the layer would test a closed handle instead of a read
    // in progress.
    QTRY_COMPARE_WITH_TIMEOUT(hidprobe::readsInProgress(), 1, 1000);
    QCOMPARE(ZarnikCloseDevice(handle), 1);
    // Taken before the join; afterwards the flag would be true whatever the close had done.
    const bool endedBeforeClose = readEnded.load();
    reader.join();
    QVERIFY(endedBeforeClose);
    QCOMPARE(readResult, 1);
    QCOMPARE(hidprobe::openDevices(), 0);
    const auto records = hidprobe::records();
    // Close is logged last, so the device was not destroyed under the running read.
    QCOMPARE(records.back().call, Call::Close);
}

void TestZarnikDevice::concurrentClosesCloseOnce()
{
    ZARNIK_HANDLE handle = m_bench.open();
    QVERIFY(handle != ZARNIK_INVALID_HANDLE);
    ZarnikSetTimeOut(handle, 200, 200);
    std::thread reader([handle] {
        uint8_t buffer[64];
        uint32_t length = 0;
        ZarnikEvent event{0};
        ZarnikReadData(handle, buffer, &length, &event);
    });
    // With a read in progress the first close has to wait, which gives the second one time to
    // arrive meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(hidprobe::readsInProgress(), 1, 1000);
    int first = -1, second = -1;
    std::thread closer([&] { first = ZarnikCloseDevice(handle); });
    second = ZarnikCloseDevice(handle);
    closer.join();
    reader.join();
    // One call returns 1 and the other 0; which of them wins is left open.
    QCOMPARE(first + second, 1);
    QCOMPARE(hidprobe::records(Call::Close).size(), size_t(1));
    QCOMPARE(hidprobe::openDevices(), 0);
    // The slot went back once: all 128 can still be opened.
    for (int i = 0; i < 128; ++i)
        QVERIFY(m_bench.open() != ZARNIK_INVALID_HANDLE);
    QCOMPARE(m_bench.open(), ZARNIK_INVALID_HANDLE);
}

QTEST_GUILESS_MAIN(TestZarnikDevice)
#include "TestZarnikDevice.moc"
