// SPDX-License-Identifier: MIT
#include "HidrawHandle.h"

#include <QElapsedTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using hidraw::HidrawHandle;

namespace {

// A packet socket pair stands in for a hidraw node: it keeps report boundaries, and closing
// the far end hangs up the near one as an unplugged device does.
struct FakeNode
{
    // The far end, played by the test. It is -1 once closed or when the socket pair could not be
    // made.
    int device = -1;
    // Works on the near end, which this struct never closes itself. It stays null when the socket
    // pair fails, hence the check of node.handle in the data-driven tests.
    std::unique_ptr<HidrawHandle> handle;

    explicit FakeNode(bool usesReportIds)
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
            return;
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        handle.reset(new HidrawHandle(fds[0], usesReportIds));
        device = fds[1];
    }
    ~FakeNode() { unplug(); }
    // Tests may unplug early and the destructor calls this again; setting -1 keeps the second call
    // from closing a descriptor number that may by then belong to something else.
    void unplug()
    {
        if (device >= 0)
            ::close(device);
        device = -1;
    }
    // One write makes one packet, so the handle sees exactly one report per call.
    bool send(const QByteArray &report)
    {
        return ::write(device, report.constData(), size_t(report.size())) == report.size();
    }
    // Never waits: an empty result means that nothing was queued, which is how a test shows that a
    // refused write sent nothing. A packet over 256 bytes would be cut short.
    QByteArray received()
    {
        char buffer[256];
        const ssize_t got = ::recv(device, buffer, sizeof buffer, MSG_DONTWAIT);
        return got < 0 ? QByteArray() : QByteArray(buffer, int(got));
    }
};

QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

} // namespace

// The tests use real descriptors and real waiting. Where a call should be woken, a second thread
// acts after 30 ms and the caller's timeout is far longer or absent, so a wake-up can be told from
// a timeout. Such a thread is joined before any check, because a failing QCOMPARE returns from the
// test and destroying a thread that is still joinable ends the program.
class TestHidrawHandle : public QObject
{
    Q_OBJECT

private slots:
    void readAddsReportId_data();
    void readAddsReportId();
    void writeKeepsReportId_data();
    void writeKeepsReportId();
    void readTimesOut();
    void unpluggedFailsAtOnce();
    void hangUpWithoutDataFailsAtOnce();
    void cancelEndsBlockedRead();
    void cancelEndsBlockedWrite();
    void earlierCancelIsDropped();
};

void TestHidrawHandle::readAddsReportId_data()
{
    QTest::addColumn<bool>("usesReportIds");
    QTest::addColumn<QByteArray>("fromDevice");
    QTest::addColumn<QByteArray>("report");

    QByteArray data64(64, 'x');
    // A nonzero first byte sets the data apart from the 0 put in front of it: 64 bytes starting
    // with 5 must come back as 65 starting with 0, 5.
    data64[0] = 5;
    QTest::newRow("no IDs: 64 bytes become 65") << false << data64 << QByteArray(1, 0) + data64;
    QTest::newRow("no IDs: data starting with a nonzero byte")
        << false << bytes("0341424300") << bytes("000341424300");
    // With report IDs the device sends the ID itself, so a second byte in front would shift the
    // data.
    QTest::newRow("IDs: the ID byte is already there")
        << true << bytes("3f0102") << bytes("3f0102");
}

void TestHidrawHandle::readAddsReportId()
{
    QFETCH(bool, usesReportIds);
    QFETCH(QByteArray, fromDevice);
    FakeNode node(usesReportIds);
    QVERIFY(node.handle && node.handle->isValid());
    QVERIFY(node.send(fromDevice));

    uint8_t buffer[128];
    size_t length = 0;
    QCOMPARE(node.handle->read(buffer, sizeof buffer, length, 1000), HidrawHandle::Ok);
    // QTEST compares with the "report" column of the row, so the length is checked along with the
    // content.
    QTEST(QByteArray(reinterpret_cast<char *>(buffer), int(length)), "report");
}

void TestHidrawHandle::writeKeepsReportId_data()
{
    QTest::addColumn<bool>("usesReportIds");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<bool>("accepted");

    // hidraw wants byte 0 on every write and drops a 0 itself.
    QTest::newRow("no IDs, ID 0") << false << bytes("00055e01") << true;
    // Without report IDs byte 0 must be 0. Data passed without that leading byte is refused
    // instead of losing its first byte.
    QTest::newRow("no IDs, nonzero first byte") << false << bytes("055e01") << false;
    QTest::newRow("IDs, ID 3") << true << bytes("03414243") << true;
    // With report IDs the rule turns round: 0 is not a valid ID.
    QTest::newRow("IDs, ID 0") << true << bytes("00414243") << false;
    QTest::newRow("empty report") << false << QByteArray() << false;
}

void TestHidrawHandle::writeKeepsReportId()
{
    QFETCH(bool, usesReportIds);
    QFETCH(QByteArray, report);
    QFETCH(bool, accepted);
    FakeNode node(usesReportIds);
    QVERIFY(node.handle && node.handle->isValid());
    const HidrawHandle::Result result = node.handle->write(
        reinterpret_cast<const uint8_t *>(report.constData()), size_t(report.size()), 1000);
    QCOMPARE(result, accepted ? HidrawHandle::Ok : HidrawHandle::BadArgument);
    // An accepted report arrives whole, its ID byte included, and a refused one leaves the socket
    // empty.
    QCOMPARE(node.received(), accepted ? report : QByteArray());

    // The control pipe applies the same rule before it goes near the device.
    if (!accepted && !report.isEmpty()) {
        // Takes the refused first byte from the row and leaves the rest zero, so the ID is the
        // only thing wrong with the buffer.
        uint8_t buffer[8] = {uint8_t(report[0])};
        size_t length = sizeof buffer;
        QCOMPARE(node.handle->getFeature(buffer, length), HidrawHandle::BadArgument);
        QCOMPARE(node.handle->setOutputReport(buffer, length), HidrawHandle::BadArgument);
    }
}

void TestHidrawHandle::readTimesOut()
{
    FakeNode node(false);
    uint8_t buffer[65];
    // Starts at a value no read here would give, so the 0 checked below shows that a timeout
    // clears the length.
    size_t length = 99;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(node.handle->read(buffer, sizeof buffer, length, 60), HidrawHandle::TimedOut);
    // A little under the 60 ms asked for, to allow for rounding in the clocks.
    QVERIFY(timer.elapsed() >= 55);
    QCOMPARE(length, size_t(0));
    // Still usable afterwards.
    QVERIFY(node.send(bytes("0102")));
    QCOMPARE(node.handle->read(buffer, sizeof buffer, length, 1000), HidrawHandle::Ok);
    // Two bytes from the device plus the 0 added in front.
    QCOMPARE(length, size_t(3));
}

void TestHidrawHandle::unpluggedFailsAtOnce()
{
    FakeNode node(false);
    uint8_t buffer[65];
    size_t length = 0;
    std::thread unplug([&node] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        node.unplug();
    });
    QElapsedTimer timer;
    timer.start();
    const HidrawHandle::Result blocked = node.handle->read(buffer, sizeof buffer, length, 3000);
    unplug.join();
    QCOMPARE(blocked, HidrawHandle::Gone);
    // Half the read's timeout: the call must have been ended by the hang-up and not by running out
    // of time.
    QVERIFY(timer.elapsed() < 1500);
    // Later calls fail at once too, in both directions.
    timer.restart();
    QCOMPARE(node.handle->read(buffer, sizeof buffer, length, 3000), HidrawHandle::Gone);
    // A valid ID for a device without report IDs; otherwise the write could be refused as
    // BadArgument before it notices that the device is gone.
    buffer[0] = 0;
    QCOMPARE(node.handle->write(buffer, 65, 3000), HidrawHandle::Gone);
    QVERIFY(timer.elapsed() < 1500);
}

void TestHidrawHandle::hangUpWithoutDataFailsAtOnce()
{
    // A removed hidraw node polls as hang-up and error with nothing to read; a pipe whose
    // writer has closed does the same.
    int fds[2];
    QCOMPARE(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    HidrawHandle handle(fds[0], false);
    // Owns the write end, the only one there is, so closing it hangs up the pipe. The descriptor
    // is captured by value and the thread needs nothing else from the test.
    std::thread unplug([writer = fds[1]] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ::close(writer);
    });
    uint8_t buffer[65];
    size_t length = 0;
    QElapsedTimer timer;
    timer.start();
    const HidrawHandle::Result result = handle.read(buffer, sizeof buffer, length, 3000);
    unplug.join();
    QCOMPARE(result, HidrawHandle::Gone);
    QVERIFY(timer.elapsed() < 1500);
}

void TestHidrawHandle::cancelEndsBlockedRead()
{
    FakeNode node(false);
    uint8_t buffer[65];
    size_t length = 0;
    std::thread canceller([&node] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        node.handle->cancel();
    });
    QElapsedTimer timer;
    timer.start();
    // With -1 there is no time limit, so only the cancel can end this read.
    const HidrawHandle::Result result = node.handle->read(buffer, sizeof buffer, length, -1);
    canceller.join();
    QCOMPARE(result, HidrawHandle::Cancelled);
    QVERIFY(timer.elapsed() < 1500);
}

void TestHidrawHandle::cancelEndsBlockedWrite()
{
    FakeNode node(false);
    // Fill the socket until the "device" takes no more, so the next write has to wait.
    const QByteArray report(65, 0);
    // Goes round the handle, straight to its descriptor, and stops at the first packet that
    // doesn't fit.
    while (::send(node.handle->fd(), report.constData(), 65, MSG_DONTWAIT) == 65) {
    }
    const auto *data = reinterpret_cast<const uint8_t *>(report.constData());
    // Shows that the socket really is full. If this write went through, the cancel below would
    // have nothing to interrupt.
    QCOMPARE(node.handle->write(data, 65, 40), HidrawHandle::TimedOut);

    std::thread canceller([&node] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        node.handle->cancel();
    });
    const HidrawHandle::Result result = node.handle->write(data, 65, 3000);
    canceller.join();
    QCOMPARE(result, HidrawHandle::Cancelled);
}

void TestHidrawHandle::earlierCancelIsDropped()
{
    // A cancel with nothing pending is not kept for the next call.
    FakeNode node(true);
    // Nothing is waiting at this point. If the request were remembered, the read below would
    // return Cancelled although a report is ready.
    node.handle->cancel();
    QVERIFY(node.send(bytes("0155")));
    uint8_t buffer[65];
    size_t length = 0;
    QCOMPARE(node.handle->read(buffer, sizeof buffer, length, 1000), HidrawHandle::Ok);
    // This node uses report IDs, so the two bytes come back with nothing added.
    QCOMPARE(length, size_t(2));
}

QTEST_APPLESS_MAIN(TestHidrawHandle)
#include "TestHidrawHandle.moc"
