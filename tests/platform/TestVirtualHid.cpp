// SPDX-License-Identifier: MIT
// The HID layer on the virtual bench: records, opening, report I/O limits and notifications.

#include "BenchClient.h"
#include "meterplatform/HidWatcher.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <poll.h>
#include <thread>

using namespace benchclient;
using meterbench::BridgeKind;

// Checks the HID layer's C calls and the Qt class HidWatcher against simulated bridges. A test
// attaches a bridge through meterbench, reaches it through mp_hid_* by the path the bench gives,
// and compares the layer's answers with what the bench knows of the same bridge. init() empties
// the bench first, which is why tests can expect exact device counts. Tests that block in a read
// use a second thread and must join it before its handle and local variables go away. BridgeKind
// is registered as a metatype because the data tables use it as a column.
Q_DECLARE_METATYPE(BridgeKind)

class TestVirtualHid : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so a bridge
    // that one row leaves attached does not add to the counts of the next.
    void init() { emptyBench(); }

    // The other tests depend on this: with a different backend the enumeration would not list the
    // bridges attached through meterbench.
    void usesTheBench() { QCOMPARE(QString(mp_hid_backend_name()), QString("virtual")); }

    // The expected lengths include the report ID byte, so a Tamrix data report is 1 + 63 = 64 and
    // its longest feature report 1 + 8 = 9.
    void records_data()
    {
        QTest::addColumn<BridgeKind>("bridge");
        QTest::addColumn<QString>("hardwareId");
        QTest::addColumn<int>("vendorId");
        QTest::addColumn<int>("productId");
        QTest::addColumn<int>("inputLength");
        QTest::addColumn<int>("outputLength");
        QTest::addColumn<int>("featureLength");
        QTest::addColumn<bool>("tamrixProduct");

        QTest::newRow("zarnik") << BridgeKind::Zarnik << "HID\\VID_1A86&PID_E429&REV_0100" << 0x1A86
                                << 0xE429 << 65 << 65 << 65 << false;
        // Data reports of 63 bytes behind a report ID; the longest feature report has 8.
        QTest::newRow("tamrix") << BridgeKind::Tamrix << "HID\\VID_10C4&PID_EA80&REV_0100" << 0x10C4
                                << 0xEA80 << 64 << 64 << 9 << true;
    }
    void records()
    {
        QFETCH(BridgeKind, bridge);
        const int id = attach(bridge);
        size_t count = 0;
        mp_hid_info *infos = mp_hid_enumerate(&count);
        // A failed QCOMPARE returns from the test, so infos[0] is read only when there is exactly
        // one record.
        QCOMPARE(count, size_t(1));
        // The record is copied before the array is freed, and the checks below use only the copy.
        const mp_hid_info info = infos[0];
        mp_hid_free_enumeration(infos);

        QCOMPARE(QString(info.path), QString::fromStdString(meterbench::devicePath(id)));
        QVERIFY(QString(info.path).startsWith("/dev/virtual/hidraw"));
        QTEST(QString(info.hardware_id), "hardwareId");
        QTEST(int(info.vendor_id), "vendorId");
        QTEST(int(info.product_id), "productId");
        // The same revision that the hardware ID spells as REV_0100.
        QCOMPARE(int(info.release_number), 0x0100);
        QTEST(int(info.input_report_length), "inputLength");
        QTEST(int(info.output_report_length), "outputLength");
        QTEST(int(info.feature_report_length), "featureLength");
        // Works in both directions: the Tamrix product name must contain the word, and the Zarnik
        // name must not.
        QTEST(QString(info.product).contains("tamrix", Qt::CaseInsensitive), "tamrixProduct");
        QVERIFY(info.description[0] != '\0');
        QCOMPARE(QString(info.enumerator_name), QString("HID"));
        QVERIFY(info.physical_object_name[0] != '\0');
        QVERIFY(info.manufacturer[0] != '\0');
        QVERIFY(info.serial_number[0] != '\0');
        QCOMPARE(QString(info.indexed_string1), QString(info.manufacturer));
    }

    void pathsDifferAndOpenIgnoresCase()
    {
        const int first = attach(BridgeKind::Zarnik);
        const int second = attach(BridgeKind::Tamrix);
        const std::string path = meterbench::devicePath(second);
        QVERIFY(path != meterbench::devicePath(first));

        const QByteArray upper = QByteArray::fromStdString(path).toUpper();
        // Starts as an error, so MP_HID_OK below must have been written by the open.
        int status = MP_HID_ERROR;
        mp_hid_device *device = mp_hid_open(upper.constData(), &status);
        QVERIFY(device);
        QCOMPARE(status, int(MP_HID_OK));
        mp_hid_info info;
        QCOMPARE(mp_hid_get_info(device, &info), int(MP_HID_OK));
        // The product ID tells the two bridges apart: 0xEA80 is the Tamrix, so the upper-case path
        // led to the second bridge and not merely to the first one found.
        QCOMPARE(int(info.product_id), 0xEA80);
        mp_hid_close(device);

        QVERIFY(!mp_hid_open("/dev/virtual/hidraw9", &status));
        QCOMPARE(status, int(MP_HID_ERROR_NOT_FOUND));
    }

    // A freed path goes to the next bridge, as hidraw numbers do.
    void pathIsReusedAfterRemoval()
    {
        const int first = attach(BridgeKind::Zarnik);
        const std::string path = meterbench::devicePath(first);
        // The path has to be given up before the second attach; with both bridges attached the
        // paths would differ.
        meterbench::detach(first);
        const int second = attach(BridgeKind::Zarnik);
        QCOMPARE(meterbench::devicePath(second), path);
    }

    // Plugged back, a bridge is the same device on the bus; the UART of a Tamrix chip starts
    // again from power-on, a Zarnik chip keeps its configuration.
    void plugBringsTheSameBridgeBack_data()
    {
        QTest::addColumn<BridgeKind>("bridge");
        QTest::addColumn<uint32_t>("baudAfterPlug");
        QTest::newRow("zarnik") << BridgeKind::Zarnik << uint32_t(9600);
        QTest::newRow("tamrix") << BridgeKind::Tamrix << uint32_t(115200);
    }
    void plugBringsTheSameBridgeBack()
    {
        QFETCH(BridgeKind, bridge);
        const int id = attach(bridge);
        mp_hid_device *device = open(id);
        QVERIFY(device);
        // 9600 differs from the 115200 a Tamrix starts with, so the speed read after plug() shows
        // which happened: 9600 means the setting was kept, 115200 that the chip started again.
        QVERIFY(setMeterSpeed(bridge, device, 9600));
        mp_hid_close(device);
        // Read from the chip after the handle is closed, so the speed is shown to belong to the
        // bridge and not to the handle.
        QCOMPARE(meterbench::chipBaudRate(id), uint32_t(9600));
        const meterbench::BridgeIdentity before = meterbench::identity(id);
        QVERIFY(before.attached);
        QVERIFY(!before.serialNumber.empty());
        QVERIFY(!before.port.empty());

        QVERIFY(!meterbench::plug(id)); // attached already
        QVERIFY(meterbench::detach(id));
        QVERIFY(!meterbench::identity(id).attached);
        // The id stays valid while the bridge is off the bus, and its identity still names the
        // path it had.
        QCOMPARE(meterbench::identity(id).path, before.path);
        // Another bridge comes and goes meanwhile; the path is free again when it is back.
        const int other = attach(BridgeKind::Zarnik);
        QCOMPARE(meterbench::devicePath(other), before.path);
        QVERIFY(meterbench::detach(other));

        // Created after the other bridge has gone and before plug(), so the first arrival the spy
        // records is the returning bridge.
        HidWatcher watcher;
        QSignalSpy arrived(&watcher, &HidWatcher::arrived);
        QVERIFY(meterbench::plug(id));
        // A second plug is refused, and the refusal must leave the identity read below unchanged.
        QVERIFY(!meterbench::plug(id));
        const meterbench::BridgeIdentity after = meterbench::identity(id);
        QVERIFY(after.attached);
        QCOMPARE(after.path, before.path);
        QCOMPARE(after.serialNumber, before.serialNumber);
        QCOMPARE(after.port, before.port);
        // Runs the event loop for up to a second until the signal comes; without it the spy could
        // still be empty when its first entry is read.
        QVERIFY(arrived.wait(1000));
        const HidRecord record = arrived.at(0).at(0).value<HidRecord>();
        QCOMPARE(record.path.toStdString(), before.path);
        QCOMPARE(record.serialNumber.toStdString(), before.serialNumber);
        QCOMPARE(record.physicalObjectName.toStdString(), before.port);
        QTEST(meterbench::chipBaudRate(id), "baudAfterPlug");
    }

    void pluggedBackWhilePathTakenGetsAFreeOne()
    {
        const int first = attach(BridgeKind::Tamrix);
        const std::string path = meterbench::devicePath(first);
        meterbench::detach(first);
        const int second = attach(BridgeKind::Tamrix);
        QCOMPARE(meterbench::devicePath(second), path);
        // The old path now belongs to the second bridge, so plug() must succeed with a different
        // path instead of failing or sharing it.
        QVERIFY(meterbench::plug(first));
        QVERIFY(meterbench::devicePath(first) != path);
        // Both bridges have held the same path in turn, yet port and serial number must still tell
        // them apart.
        QVERIFY(meterbench::identity(first).port != meterbench::identity(second).port);
        QVERIFY(meterbench::identity(first).serialNumber !=
                meterbench::identity(second).serialNumber);
    }

    void serialNumberCanBeTakenAway()
    {
        const int id = attach(BridgeKind::Zarnik);
        // Set while the bridge is attached, and the next enumeration must already show it.
        meterbench::setSerialNumber(id, "");
        size_t count = 0;
        mp_hid_info *infos = mp_hid_enumerate(&count);
        QCOMPARE(count, size_t(1));
        // Qt treats a null and an empty QString as equal, so this checks for an empty serial
        // number.
        QCOMPARE(QString(infos[0].serial_number), QString());
        mp_hid_free_enumeration(infos);
        meterbench::detach(id);
        // Set while the bridge is off the bus; the new number must be there once it is plugged
        // back.
        meterbench::setSerialNumber(id, "CABLE-7");
        QVERIFY(meterbench::plug(id));
        QCOMPARE(meterbench::identity(id).serialNumber, std::string("CABLE-7"));
    }

    void inaccessibleNodeIsReportedNotListed()
    {
        const int id = attach(BridgeKind::Tamrix);
        meterbench::setAccessible(id, false);
        // Starts at 1 so that the 0 below must have been written by the call.
        size_t count = 1;
        mp_hid_free_enumeration(mp_hid_enumerate(&count));
        QCOMPARE(count, size_t(0));

        char paths[2][MP_HID_PATH_MAX];
        QCOMPARE(mp_hid_find_inaccessible(0x10C4, 0xEA80, paths, 2), size_t(1));
        QCOMPARE(std::string(paths[0]), meterbench::devicePath(id));
        // The same bridge is still inaccessible, but the query asks for other IDs, so it must not
        // be counted.
        QCOMPARE(mp_hid_find_inaccessible(0x1A86, 0xE429, paths, 2), size_t(0));

        int status = 0;
        QVERIFY(!mp_hid_open(paths[0], &status));
        // An existing node that may not be opened gives a different status from a path that does
        // not exist, which gives MP_HID_ERROR_NOT_FOUND.
        QCOMPARE(status, int(MP_HID_ERROR_ACCESS));
    }

    void writeLimits()
    {
        mp_hid_device *device = open(attach(BridgeKind::Zarnik));
        QVERIFY(device);
        uint8_t report[66] = {0};
        // The output report length of a Zarnik is 65 with the ID byte, so 66 is the first length
        // that is too long.
        QCOMPARE(mp_hid_write(device, report, 66, 100), int(MP_HID_ERROR_ARGUMENT));
        QCOMPARE(mp_hid_write(device, report, 2, 100), int(MP_HID_OK)); // padded to 65
        QCOMPARE(mp_hid_write(nullptr, report, 2, 100), int(MP_HID_ERROR_ARGUMENT));
        mp_hid_close(device);
    }

    void readWithoutDataTimesOut()
    {
        mp_hid_device *device = open(attach(BridgeKind::Zarnik));
        QVERIFY(device);
        uint8_t report[65];
        // Starts at 99 to show that a time-out sets the length to 0 and does not leave it as it
        // was.
        size_t length = 99;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(mp_hid_read(device, report, sizeof report, 60, &length), int(MP_HID_TIMEOUT));
        // The limit is 5 ms below the 60 ms time-out, which leaves room for timer rounding while
        // still catching a read that returns early.
        QVERIFY2(clock.elapsed() >= 55, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(length, size_t(0));
        mp_hid_close(device);
    }

    void unpluggedDeviceFailsAtOnce_data()
    {
        QTest::addColumn<BridgeKind>("bridge");
        QTest::addColumn<bool>("duringRead");
        QTest::newRow("zarnik before the read") << BridgeKind::Zarnik << false;
        QTest::newRow("tamrix before the read") << BridgeKind::Tamrix << false;
        QTest::newRow("zarnik while the read waits") << BridgeKind::Zarnik << true;
        QTest::newRow("tamrix while the read waits") << BridgeKind::Tamrix << true;
    }
    void unpluggedDeviceFailsAtOnce()
    {
        QFETCH(BridgeKind, bridge);
        QFETCH(bool, duringRead);
        const int id = attach(bridge);
        mp_hid_device *device = open(id);
        QVERIFY(device);
        if (duringRead) {
            meterbench::Faults faults;
            // The bench pulls the bridge itself once the read is under way, so this case needs no
            // second thread.
            faults.unplugDuringRead = true;
            meterbench::setFaults(id, faults);
        } else {
            QVERIFY(meterbench::detach(id));
        }
        uint8_t report[65] = {1};
        size_t length = 0;
        QElapsedTimer clock;
        clock.start();
        // The time-out is 5000 ms and the read must end within 1000, so only the unplugging can
        // have ended it.
        QCOMPARE(mp_hid_read(device, report, sizeof report, 5000, &length), int(MP_HID_ERROR_GONE));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        // Holds for both cases: the fault takes the bridge off the bus just as detach() does.
        QVERIFY(meterbench::bridges().empty());
        // The handle stays open but dead: later writes and feature requests must report the same
        // error, and it still has to be closed.
        QCOMPARE(mp_hid_write(device, report, 2, 100), int(MP_HID_ERROR_GONE));
        uint8_t feature[65] = {0x41};
        QCOMPARE(mp_hid_get_feature_report(device, feature, sizeof feature, &length),
                 int(MP_HID_ERROR_GONE));
        mp_hid_close(device);
    }

    void cancelEndsBlockedRead()
    {
        mp_hid_device *device = open(attach(BridgeKind::Zarnik));
        QVERIFY(device);
        // Starts at a value other than the expected one, so MP_HID_CANCELLED must come from the
        // reader.
        std::atomic<int> result{999};
        std::atomic<bool> done{false};
        QElapsedTimer clock;
        clock.start();
        std::thread reader([&] {
            uint8_t report[65];
            size_t length = 0;
            result = mp_hid_read(device, report, sizeof report, -1, &length);
            // Set after the result, so once the loop below sees it the result is in place.
            done = true;
        });
        // A cancel only ends reads already waiting, so repeat until the reader is out.
        while (!done && clock.elapsed() < 3000) {
            QTest::qWait(10);
            mp_hid_cancel(device);
        }
        // The reader uses the handle and the local variables by reference, so it must end before
        // the result is judged or the handle closed.
        reader.join();
        QCOMPARE(result.load(), int(MP_HID_CANCELLED));
        // The handle stays usable after a cancel.
        uint8_t report[65];
        size_t length = 0;
        QCOMPARE(mp_hid_read(device, report, sizeof report, 10, &length), int(MP_HID_TIMEOUT));
        mp_hid_close(device);
    }

    // Closing a handle waits for a read that another thread has in progress.
    void closeWaitsForBlockedRead()
    {
        const int bridge = attach(BridgeKind::Zarnik);
        mp_hid_device *device = open(bridge);
        QVERIFY(device);
        std::atomic<int> result{999};
        std::thread reader([&] {
            uint8_t report[65];
            size_t length = 0;
            result = mp_hid_read(device, report, sizeof report, -1, &length);
        });
        // Closing before the read has begun would hand the reader a freed handle.
        QElapsedTimer clock;
        clock.start();
        while (meterbench::waitingReads(bridge) == 0 && clock.elapsed() < 10000)
            QTest::qWait(1);
        // Only noted here and checked after the join: a failing QVERIFY would return at once, and
        // destroying a std::thread that is still joinable ends the whole program.
        const bool waiting = meterbench::waitingReads(bridge) == 1;
        mp_hid_close(device); // the reader waits without a time-out, so only close ends it
        reader.join();
        QVERIFY(waiting);
        QCOMPARE(result.load(), int(MP_HID_CANCELLED));
    }

    void monitorSignalsThroughItsDescriptor()
    {
        mp_hid_monitor *monitor = mp_hid_monitor_open();
        QVERIFY(monitor);
        pollfd watch{mp_hid_monitor_fd(monitor), POLLIN, 0};
        // A time-out of 0 makes poll() ask without waiting; the result 0 means that nothing is
        // ready.
        QCOMPARE(poll(&watch, 1, 0), 0);

        const int id = attach(BridgeKind::Tamrix);
        QCOMPARE(poll(&watch, 1, 0), 1);
        mp_hid_event event;
        QCOMPARE(mp_hid_monitor_next(monitor, &event), 1);
        QCOMPARE(event.kind, int(MP_HID_ARRIVAL));
        QCOMPARE(std::string(event.path), meterbench::devicePath(id));
        // The event carries the full record, so a listener need not enumerate: 9 is the feature
        // report length of a Tamrix.
        QCOMPARE(int(event.info.feature_report_length), 9);
        // Taking the only event must make the descriptor quiet again, or an event loop watching it
        // would keep waking for nothing.
        QCOMPARE(poll(&watch, 1, 0), 0);
        QCOMPARE(mp_hid_monitor_next(monitor, &event), 0);
        mp_hid_monitor_close(monitor);
    }

    void watcherReportsArrivalAndRemovalOnce_data()
    {
        QTest::addColumn<BridgeKind>("bridge");
        QTest::newRow("zarnik") << BridgeKind::Zarnik;
        QTest::newRow("tamrix") << BridgeKind::Tamrix;
    }
    void watcherReportsArrivalAndRemovalOnce()
    {
        QFETCH(BridgeKind, bridge);
        HidWatcher watcher;
        QVERIFY(watcher.isWatching());
        QSignalSpy arrived(&watcher, &HidWatcher::arrived);
        QSignalSpy removed(&watcher, &HidWatcher::removed);

        const int id = attach(bridge);
        const QString path = QString::fromStdString(meterbench::devicePath(id));
        QVERIFY(arrived.wait(1000));
        // Detached only after the arrival has been seen, because the removal signal must repeat
        // the record the watcher took then.
        meterbench::detach(id);
        QVERIFY(removed.wait(1000));
        // Gives a duplicate signal time to come in before the counts are checked.
        QTest::qWait(20);
        QCOMPARE(arrived.count(), 1);
        QCOMPARE(removed.count(), 1);

        const HidRecord in = arrived.at(0).at(0).value<HidRecord>();
        const HidRecord out = removed.at(0).at(0).value<HidRecord>();
        QCOMPARE(in.path, path);
        QCOMPARE(out.path, path);
        // The removed device can no longer be asked; its record is the one last seen.
        QCOMPARE(out.product, in.product);
        QCOMPARE(out.vendorId, in.vendorId);
        QCOMPARE(out.featureReportLength, in.featureReportLength);
        // Makes the comparison of the products above meaningful, since two empty strings would
        // match as well.
        QVERIFY(!in.product.isEmpty());
    }
};

// Gives the tests a QCoreApplication without a GUI; the signal spies need its event loop to wait
// for HidWatcher.
QTEST_GUILESS_MAIN(TestVirtualHid)
#include "TestVirtualHid.moc"
