// SPDX-License-Identifier: MIT
// The controller's worker thread, read loop, close ordering and byte hand-over, on a scripted
// device.

#include "HIDController.h"
#include "HIDDevice.h"

#include "meterplatform/bench.h"

#include <QMutex>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstring>

namespace {

// Reads deliver the scripted chunks, then nothing (a short wait, like a read time-out).
class ScriptedDevice : public HIDDevice
{
public:
    ScriptedDevice() : HIDDevice(0x1234, 0x5678) {}
    // The qualified name calls this class's close() without virtual dispatch, while the mutex and
    // flags it was built with still exist. On a device that is already closed it returns at once.
    ~ScriptedDevice() override { ScriptedDevice::close(); }

    // Appends, so chunks from several calls come out in order. The lock is needed because
    // readOnce() takes the list in the controller's worker thread.
    void script(const QList<QByteArray> &chunks)
    {
        QMutexLocker lock(&m_scriptMutex);
        m_script += chunks;
    }

    // Atomic, since the read loop updates reads and inRead in its worker while the test thread may
    // be looking at them.
    std::atomic<int> reads{0};
    std::atomic<bool> inRead{false};
    std::atomic<bool> closedDuringRead{false};
    int writes = 0;

    bool init() override { return true; }
    bool open(const HIDDeviceInfo &info) override
    {
        if (isOpen())
            return false;
        HIDDevice::open(info);
        // The state changes before opened() is emitted, so a directly connected receiver already
        // sees isOpen() return true.
        setOpened(true);
        emit opened();
        return true;
    }
    bool write(const byte *, int) override
    {
        ++writes;
        return true;
    }
    void close() override
    {
        if (!isOpen())
            return;
        // Latches: once a close has overlapped a read, a later close cannot clear the flag.
        closedDuringRead = closedDuringRead || inRead;
        HIDDevice::close();
        setOpened(false);
        emit closed();
    }
    bool configure(quint32, quint32, quint32) override { return true; }
    bool readOnce() override
    {
        inRead = true;
        ++reads;
        QList<QByteArray> chunks;
        {
            // Taking the whole list under the lock and delivering after its release means a
            // receiver may call script() without a deadlock.
            QMutexLocker lock(&m_scriptMutex);
            chunks.swap(m_script);
        }
        // Back to back from the one read buffer, before the receivers can run.
        for (const QByteArray &chunk : chunks) {
            // A chunk longer than the 16-byte buffer is cut and its tail dropped: 20 bytes would
            // deliver 16.
            const int n = qMin(chunk.size(), int(sizeof m_readBuffer));
            std::memcpy(m_readBuffer, chunk.constData(), size_t(n));
            // The next chunk overwrites these bytes. After "AAAA", "BBBB" and "CC" the buffer
            // starts with "CCBB", so a receiver that kept the pointer instead of a copy would read
            // "CCBB" for the first two.
            deliver(m_readBuffer, n);
        }
        // Without the pause an empty script would make the read loop spin.
        if (chunks.isEmpty())
            QThread::msleep(2);
        inRead = false;
        return true;
    }

private:
    QMutex m_scriptMutex;
    QList<QByteArray> m_script;
    byte m_readBuffer[16] = {};
};

class ScriptedController : public HIDController
{
public:
    explicit ScriptedController(ScriptedDevice *device) : HIDController(device, nullptr) {}
};

HIDDeviceInfo someDevice()
{
    HIDDeviceInfo info;
    info.devicePath = "/DEV/SCRIPTED0";
    info.vendorId = 0x1234;
    info.productId = 0x5678;
    return info;
}

} // namespace

class TestHIDController : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(meterbench::reset()); }
    void eachDeliveryKeepsItsBytes();
    void readLoopRunsInWorker();
    void closeStopsLoopBeforeClosing();
    void closeRightAfterOpen();
    void writeNeedsOpenDevice();
};

void TestHIDController::eachDeliveryKeepsItsBytes()
{
    auto *device = new ScriptedDevice;
    ScriptedController controller(device);
    QList<QByteArray> received;
    connect(&controller, &HIDController::readyRead, this, [&](const byte *data, int len) {
        received << QByteArray(reinterpret_cast<const char *>(data), len);
    });
    const QList<QByteArray> chunks{"AAAA", "BBBB", "CC"};
    // Scripted before open(), so the first read finds the three chunks together and delivers them
    // in one pass.
    device->script(chunks);
    QVERIFY(controller.open(someDevice()));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 3, 1000);
    QCOMPARE(received, chunks);
}

void TestHIDController::readLoopRunsInWorker()
{
    auto *device = new ScriptedDevice;
    ScriptedController controller(device);
    QSignalSpy readData(&controller, &HIDController::readData);
    QVERIFY(controller.open(someDevice()));
    // Compared without running the event loop: the signal must have been emitted by the time
    // open() returns.
    QCOMPARE(readData.size(), 1);
    // The worker starts in its own time, so this has to be waited for.
    QTRY_VERIFY_WITH_TIMEOUT(device->isReading(), 1000);
    QVERIFY(device->thread() != QThread::currentThread());
    QVERIFY(controller.isActive());
    QCOMPARE(controller.activeDevice().devicePath, someDevice().devicePath);

    controller.startRead(); // already reading
    QCOMPARE(readData.size(), 1);
}

void TestHIDController::closeStopsLoopBeforeClosing()
{
    auto *device = new ScriptedDevice;
    ScriptedController controller(device);
    QSignalSpy closed(&controller, &HIDController::closed);
    QVERIFY(controller.open(someDevice()));
    // More than five reads show that the loop is going round, not just entering its first read.
    QTRY_VERIFY_WITH_TIMEOUT(device->reads > 5, 1000);

    controller.close();
    // Checked without waiting: close() may return only when the loop has ended.
    QVERIFY(!device->isReading());
    QVERIFY(!device->closedDuringRead);
    QVERIFY(!controller.isActive());
    QVERIFY(controller.activeDevice().devicePath.isEmpty());
    QCOMPARE(closed.size(), 1);
    // Taken after the first close; a loop still running, or restarted by the second close, would
    // raise the count.
    const int reads = device->reads;
    controller.close();
    QCOMPARE(closed.size(), 1);
    QCOMPARE(device->reads, reads);
}

// Whether the loop is already running at close() depends on thread timing, so twenty fresh pairs
// are tried to meet both cases.
void TestHIDController::closeRightAfterOpen()
{
    // The loop may not have started yet: close still joins and leaves the device closed.
    for (int round = 0; round < 20; ++round) {
        auto *device = new ScriptedDevice;
        ScriptedController controller(device);
        QSignalSpy closed(&controller, &HIDController::closed);
        QVERIFY(controller.open(someDevice()));
        controller.close();
        QVERIFY(!device->isReading());
        QVERIFY(!controller.isActive());
        QCOMPARE(closed.size(), 1);
    }
}

// Writes before open, while open and after close: the device's count goes 0, 1, 1, so the
// controller drops the first and the last.
void TestHIDController::writeNeedsOpenDevice()
{
    auto *device = new ScriptedDevice;
    ScriptedController controller(device);
    const byte data[2] = {1, 2};
    controller.write(data, 2);
    QCOMPARE(device->writes, 0);
    QVERIFY(controller.open(someDevice()));
    controller.write(data, 2);
    QCOMPARE(device->writes, 1);
    controller.close();
    controller.write(data, 2);
    QCOMPARE(device->writes, 1);
}

// A QCoreApplication is enough here; it supplies the event loop that the QTRY macros run.
QTEST_GUILESS_MAIN(TestHIDController)
#include "TestHIDController.moc"
