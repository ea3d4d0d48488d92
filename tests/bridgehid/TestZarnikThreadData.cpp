// SPDX-License-Identifier: MIT
// The receive thread of ZarnikDLL and its byte queue, against the virtual Zarnik chip.
#include "ZarnikTestSupport.h"

#include <QElapsedTimer>

#include <cstring>

using namespace zarniktest;
using hidprobe::Call;

// Drives the library's receive thread through its public calls, with reports supplied by a virtual
// chip, and checks what the queue delivers, what empties it and how the thread ends. Before each
// test, init opens a handle on a fresh bench with an empty probe log. Most tests then call feed,
// which queues reports, starts the thread and returns the expected bytes, and read them back with
// take. The probe's log of reads and closes shows from outside whether the thread is still at
// work.
class TestZarnikThreadData : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_bench.closeAll(); }

    void queueKeepsOrderAcrossReports();
    void partialReadsInsideOneChunk();
    void clearDropsQueueThreadGoesOn();
    void stopWithoutThreadReturnsAtOnce();
    void stopEndsThreadAndAllowsRestart();
    void secondThreadRefused();
    void readArguments_data();
    void readArguments();
    void unplugEndsThreadAndClosesDevice();
    void meterReplyIsQueued();

private:
    // Queues reports with these data lengths, starts the thread and waits until all are in.
    std::vector<std::vector<uint8_t>> feed(const std::vector<int> &lengths);
    // Asks for that many bytes; length returns what the library reported. An empty result means
    // the call was refused.
    std::vector<uint8_t> take(uint32_t requested, uint32_t *length, uint8_t fill = 0xEE);

    Bench m_bench;
    ZARNIK_HANDLE m_handle = ZARNIK_INVALID_HANDLE;
};

void TestZarnikThreadData::init()
{
    m_bench.reset();
    m_handle = m_bench.open();
    QVERIFY(m_handle != ZARNIK_INVALID_HANDLE);
    // Short reads keep the thread's loop and every stop quick.
    ZarnikSetTimeOut(m_handle, 20, 20);
}

// Needs an empty queue and no running thread, because a second start is refused and the wait
// compares the exact total. For {10, 5, 7} the chunks start at 0x10, 0x20 and 0x30 and the total
// is 22. An empty result means failure, so callers check the chunk count before they index into
// it.
std::vector<std::vector<uint8_t>> TestZarnikThreadData::feed(const std::vector<int> &lengths)
{
    std::vector<std::vector<uint8_t>> chunks;
    uint32_t total = 0;
    uint8_t first = 0x10;
    for (int length : lengths) {
        chunks.push_back(counting(length, first));
        // The count sits in byte 1 and the data starts at byte 2 of 65, so a length above 63 would
        // not fit.
        hidprobe::queueReport(inputReport(uint8_t(length), chunks.back()));
        // Steps of 0x10 keep chunks of up to 16 bytes free of shared values, so a swapped or lost
        // byte shows up in the comparison.
        first = uint8_t(first + 0x10);
        total += uint32_t(length);
    }
    if (!ZarnikInitThreadData(m_handle))
        return {};
    if (!QTest::qWaitFor([&] { return ZarnikGetThreadDataLen(m_handle) == total; }, 2000))
        return {};
    return chunks;
}

std::vector<uint8_t> TestZarnikThreadData::take(uint32_t requested, uint32_t *length, uint8_t fill)
{
    // Eight guard bytes follow the requested ones; a write past the requested length would change
    // their fill value.
    std::vector<uint8_t> buffer(requested + 8, fill);
    *length = requested;
    if (!ZarnikReadThreadData(m_handle, buffer.data(), length))
        return {};
    return buffer;
}

void TestZarnikThreadData::queueKeepsOrderAcrossReports()
{
    const auto chunks = feed({10, 5, 7});
    QCOMPARE(chunks.size(), size_t(3));

    uint32_t length = 0;
    // Takes all 10 bytes of the first chunk and 2 of the second, which leaves 22 - 12 = 10 in the
    // queue.
    std::vector<uint8_t> got = take(12, &length);
    QCOMPARE(length, 12u);
    std::vector<uint8_t> expected = chunks[0];
    expected.insert(expected.end(), chunks[1].begin(), chunks[1].begin() + 2);
    QCOMPARE(std::vector<uint8_t>(got.begin(), got.begin() + 12), expected);
    QCOMPARE(ZarnikGetThreadDataLen(m_handle), 10u);

    // Asks for more than is left: the length comes back as 10 and the other 10 requested bytes are
    // zeroed, not left at the fill value.
    got = take(20, &length);
    QCOMPARE(length, 10u);
    expected.assign(chunks[1].begin() + 2, chunks[1].end());
    expected.insert(expected.end(), chunks[2].begin(), chunks[2].end());
    QCOMPARE(std::vector<uint8_t>(got.begin(), got.begin() + 10), expected);
    QCOMPARE(std::vector<uint8_t>(got.begin() + 10, got.begin() + 20), std::vector<uint8_t>(10, 0));
    QCOMPARE(got[20], uint8_t(0xEE)); // nothing beyond the requested length
    QCOMPARE(ZarnikGetThreadDataLen(m_handle), 0u);

    // An empty queue delivers nothing and succeeds.
    got = take(4, &length);
    // 4 requested bytes plus 8 guard bytes; a refused read would have returned an empty vector.
    QCOMPARE(got.size(), size_t(12));
    QCOMPARE(length, 0u);
}

void TestZarnikThreadData::partialReadsInsideOneChunk()
{
    // One chunk of 10 is read as 2 + 2 + 6, so the queue has to remember its position inside a
    // chunk.
    const auto chunks = feed({10});
    QCOMPARE(chunks.size(), size_t(1));
    uint32_t length = 0;
    std::vector<uint8_t> got = take(2, &length);
    QCOMPARE(length, 2u);
    QCOMPARE(std::vector<uint8_t>(got.begin(), got.begin() + 2),
             std::vector<uint8_t>(chunks[0].begin(), chunks[0].begin() + 2));
    got = take(2, &length);
    QCOMPARE(length, 2u);
    QCOMPARE(std::vector<uint8_t>(got.begin(), got.begin() + 2),
             std::vector<uint8_t>(chunks[0].begin() + 2, chunks[0].begin() + 4));
    QCOMPARE(ZarnikGetThreadDataLen(m_handle), 6u);
    got = take(6, &length);
    QCOMPARE(length, 6u);
    QCOMPARE(std::vector<uint8_t>(got.begin(), got.begin() + 6),
             std::vector<uint8_t>(chunks[0].begin() + 4, chunks[0].end()));
}

void TestZarnikThreadData::clearDropsQueueThreadGoesOn()
{
    QCOMPARE(feed({10, 5}).size(), size_t(2));
    QCOMPARE(ZarnikClearThreadData(m_handle), 1);
    QCOMPARE(ZarnikGetThreadDataLen(m_handle), 0u);
    uint32_t length = 0;
    take(8, &length);
    QCOMPARE(length, 0u);

    // The thread is not started again here, so these bytes can only arrive if it outlived the
    // clearing.
    hidprobe::queueReport(inputReport(3, {7, 8, 9}));
    QTRY_COMPARE_WITH_TIMEOUT(ZarnikGetThreadDataLen(m_handle), 3u, 2000);
    std::vector<uint8_t> got = take(3, &length);
    QCOMPARE(length, 3u);
    QCOMPARE(std::vector<uint8_t>(got.begin(), got.begin() + 3), (std::vector<uint8_t>{7, 8, 9}));
}

void TestZarnikThreadData::stopWithoutThreadReturnsAtOnce()
{
    // With timeouts of a second, a stop that waited for a read to run out would clearly exceed the
    // 200 ms allowed below.
    ZarnikSetTimeOut(m_handle, 1000, 1000);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(ZarnikStopThread(m_handle), 1);
    QVERIFY2(timer.elapsed() < 200, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(ZarnikGetThreadDataLen(m_handle), 0u);
    QVERIFY(hidprobe::records(Call::Read).empty());
}

void TestZarnikThreadData::stopEndsThreadAndAllowsRestart()
{
    QCOMPARE(feed({10}).size(), size_t(1));
    QCOMPARE(ZarnikStopThread(m_handle), 1);
    // The 10 bytes were never read; stopping the thread discards them.
    QCOMPARE(ZarnikGetThreadDataLen(m_handle), 0u);
    // No read runs any more.
    QCOMPARE(hidprobe::readsInProgress(), 0);
    const size_t reads = hidprobe::records(Call::Read).size();
    // Three times the 20 ms read timeout set in init, long enough for a thread that still loops to
    // log another read.
    QTest::qWait(60);
    QCOMPARE(hidprobe::records(Call::Read).size(), reads);

    // The stop request was cleared, so a new thread runs and queues again.
    hidprobe::queueReport(inputReport(4, {1, 2, 3, 4}));
    QCOMPARE(ZarnikInitThreadData(m_handle), 1);
    QTRY_COMPARE_WITH_TIMEOUT(ZarnikGetThreadDataLen(m_handle), 4u, 2000);
}

void TestZarnikThreadData::secondThreadRefused()
{
    QCOMPARE(ZarnikInitThreadData(m_handle), 1);
    QCOMPARE(ZarnikInitThreadData(m_handle), 0);
    // Two logged reads show that the loop goes round after the refused start; at most one read in
    // progress shows that only one thread is reading.
    QTRY_VERIFY_WITH_TIMEOUT(hidprobe::records(Call::Read).size() >= 2, 2000);
    QCOMPARE(hidprobe::readsInProgress() <= 1, true);
    hidprobe::queueReport(inputReport(2, {5, 6}));
    QTRY_COMPARE_WITH_TIMEOUT(ZarnikGetThreadDataLen(m_handle), 2u, 2000);
    QCOMPARE(ZarnikStopThread(m_handle), 1);
    QCOMPARE(hidprobe::readsInProgress(), 0);
}

// The length after a refused read depends on the reason: an invalid handle or a null buffer leaves
// the 8 as it was, a closed handle sets it to 0.
void TestZarnikThreadData::readArguments_data()
{
    QTest::addColumn<QString>("handle");
    QTest::addColumn<bool>("nullBuffer");
    QTest::addColumn<uint32_t>("requested");
    QTest::addColumn<uint32_t>("lengthAfter");
    QTest::newRow("invalid handle") << "invalid" << false << 8u << 8u;
    QTest::newRow("null buffer") << "open" << true << 8u << 8u;
    QTest::newRow("closed handle") << "closed" << false << 8u << 0u;
    QTest::newRow("zero length") << "open" << false << 0u << 0u;
}

void TestZarnikThreadData::readArguments()
{
    QFETCH(QString, handle);
    QFETCH(bool, nullBuffer);
    QFETCH(uint32_t, requested);
    QFETCH(uint32_t, lengthAfter);

    QCOMPARE(feed({5}).size(), size_t(1));
    ZARNIK_HANDLE used = m_handle;
    if (handle == "invalid") {
        used = ZARNIK_INVALID_HANDLE;
    } else if (handle == "closed") {
        // A second handle is opened and closed, so that m_handle and its 5 queued bytes stay
        // available for the last check.
        used = m_bench.open();
        QCOMPARE(ZarnikCloseDevice(used), 1);
    }
    uint8_t buffer[16];
    // The pattern reveals whether a refused read wrote to the start of the buffer.
    std::memset(buffer, 0xEE, sizeof buffer);
    uint32_t length = requested;
    QCOMPARE(ZarnikReadThreadData(used, nullBuffer ? nullptr : buffer, &length), 0);
    QCOMPARE(length, lengthAfter);
    QCOMPARE(buffer[0], uint8_t(0xEE));
    QCOMPARE(ZarnikGetThreadDataLen(m_handle), 5u); // the queue was not touched
}

void TestZarnikThreadData::unplugEndsThreadAndClosesDevice()
{
    QCOMPARE(feed({6}).size(), size_t(1));
    QVERIFY(meterbench::detach(m_bench.bridge()));
    // The thread's next read fails; it closes the device itself.
    QTRY_COMPARE_WITH_TIMEOUT(hidprobe::openDevices(), 0, 2000);
    // The 6 bytes received before the unplug can no longer be fetched once the device is closed.
    QCOMPARE(ZarnikGetThreadDataLen(m_handle), 0u);
    uint8_t buffer[64];
    uint32_t length = 0;
    QCOMPARE(ZarnikReadData(m_handle, buffer, &length, nullptr), 0);
    // The handle is already closed, so this call is refused; the single logged close is therefore
    // the thread's own.
    QCOMPARE(ZarnikCloseDevice(m_handle), 0);
    QCOMPARE(hidprobe::records(Call::Close).size(), size_t(1));
}

void TestZarnikThreadData::meterReplyIsQueued()
{
    QVERIFY(Bench::setMeterSpeed(m_handle));
    QCOMPARE(ZarnikInitThreadData(m_handle), 1);
    const std::vector<uint8_t> &frame = pollFrame();
    ZarnikEvent event{0};
    QCOMPARE(ZarnikWriteData(m_handle, frame.data(), uint32_t(frame.size()), &event), 1);
    // The meter's answer to the poll frame is 19 bytes long and reaches the queue without any read
    // call from the test.
    QTRY_COMPARE_WITH_TIMEOUT(ZarnikGetThreadDataLen(m_handle), 19u, 2000);
    uint32_t length = 0;
    std::vector<uint8_t> got = take(64, &length);
    QCOMPARE(length, 19u);
    QCOMPARE(got[0], uint8_t(0xAB));
    QCOMPARE(got[1], uint8_t(0xCD));
    // Index 19 is the first byte after the reply; take had filled it with 0xEE, so the zero comes
    // from the library.
    QCOMPARE(got[19], uint8_t(0)); // zero-filled up to the requested length
}

QTEST_GUILESS_MAIN(TestZarnikThreadData)
#include "TestZarnikThreadData.moc"
