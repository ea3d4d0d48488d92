// SPDX-License-Identifier: MIT
// The link to the meter on the bench: which bridge is the one that was unplugged, the
// reconnection, and a meter that stops answering.

#include "BenchPortivo.h"
#include "MeterLink.h"
#include "DmmData.h"
#include "MyDmm.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using meterbench::BridgeKind;

// Checks how a link notices that the meter's bridge was unplugged, recognises it when it returns
// and reports a meter that stops answering. The matching rule, isSameBridge, is tested alone on
// made-up device descriptions. The other tests build the chain of port, meter and link in init,
// attach a virtual bridge, open it and then unplug, close or silence it. Signal spies follow the
// link and have to exist before the step that raises their signal.
Q_DECLARE_METATYPE(BridgeKind)

namespace {

// Builds a description without any device. The vendor ID follows from the model, so two models
// differ in both.
HIDDeviceInfo bridge(DeviceModel model, const QString &serial, const QString &port,
                     quint16 productId = 0xE429, const QString &path = "/DEV/HIDRAW0")
{
    HIDDeviceInfo info;
    info.model = model;
    info.serialNumber = serial;
    info.physicalObjectName = port;
    info.vendorId = model == ModelZarnik ? 0x1A86 : 0x10C4;
    info.productId = productId;
    info.devicePath = path;
    return info;
}

} // namespace

class TestMeterLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sameBridge_data();
    void sameBridge();
    void reconnectsTheSameBridge_data();
    void reconnectsTheSameBridge();
    void otherBridgeIsNotTaken();
    void closeIsNoUnplug();
    void silentMeter();

private:
    void open();

    // Declared in order of dependence: the meter is built on the port's raw pointer and the link
    // on the meter's, so destruction in reverse order never leaves a user without its object.
    std::unique_ptr<Portivo> m_portivo;
    std::unique_ptr<MyDmm> m_dmm;
    std::unique_ptr<MeterLink> m_link;
};

void TestMeterLink::init()
{
    QVERIFY(meterbench::reset()); // METERDESK_BENCH=none
    m_portivo = makeBenchPortivo();
    m_dmm = std::make_unique<MyDmm>(m_portivo.get());
    m_dmm->setSampleRate(0);
    m_dmm->setCommandPause(10);
    // The readings are the receiver's, as the window's display slot takes them.
    connect(m_dmm.get(), &Dmm::display, this, [](const DmmData *data) { delete data; });
    m_link = std::make_unique<MeterLink>(m_dmm.get());
    // At 50 ms the waits of 300 to 500 ms in the tests below span several polls, which gives a
    // wrong reaction time to appear.
    m_link->setPollInterval(50);
}

// Takes the chain down from the user to the used, and resets the bench only when nothing holds a
// bridge any more.
void TestMeterLink::cleanup()
{
    m_link.reset();
    m_dmm.reset();
    m_portivo.reset();
    meterbench::reset();
}

void TestMeterLink::open()
{
    QSignalSpy opened(m_dmm.get(), &Dmm::opened);
    QVERIFY(m_dmm->open());
    // The signal may come during open() or later from the event loop; wait() sees only signals
    // that arrive after it starts, so the count is checked first.
    QVERIFY(opened.count() == 1 || opened.wait(2000));
}

void TestMeterLink::sameBridge_data()
{
    QTest::addColumn<HIDDeviceInfo>("lost");
    QTest::addColumn<HIDDeviceInfo>("found");
    QTest::addColumn<bool>("same");

    // With a serial on both sides, the serial and the model decide; port and path may change.
    const HIDDeviceInfo zarnik = bridge(ModelZarnik, "ZK1", "usb-1.2/input0");
    QTest::newRow("same serial, another port and path")
        << zarnik << bridge(ModelZarnik, "ZK1", "usb-1.3/input0", 0xE429, "/DEV/HIDRAW4") << true;
    QTest::newRow("another serial at the same port")
        << zarnik << bridge(ModelZarnik, "ZK2", "usb-1.2/input0") << false;
    QTest::newRow("another model with the serial")
        << zarnik << bridge(ModelTamrix, "ZK1", "usb-1.2/input0") << false;
    // Without a serial, the port and the IDs must both agree, while the path may still differ.
    const HIDDeviceInfo plain = bridge(ModelZarnik, QString(), "usb-1.2/input0");
    QTest::newRow("no serial: same IDs at the same port")
        << plain << bridge(ModelZarnik, QString(), "usb-1.2/input0", 0xE429, "/DEV/HIDRAW5")
        << true;
    QTest::newRow("no serial: another port")
        << plain << bridge(ModelZarnik, QString(), "usb-1.4/input0") << false;
    QTest::newRow("no serial: other IDs at the port")
        << plain << bridge(ModelZarnik, QString(), "usb-1.2/input0", 0xE430) << false;
    QTest::newRow("one serial only: the port decides")
        << zarnik << bridge(ModelZarnik, QString(), "usb-1.2/input0") << true;
    // Two empty port names are equal as text but identify nothing, so they must not count as a
    // match.
    QTest::newRow("no port known") << bridge(ModelZarnik, QString(), QString())
                                   << bridge(ModelZarnik, QString(), QString()) << false;
}

void TestMeterLink::sameBridge()
{
    QFETCH(HIDDeviceInfo, lost);
    QFETCH(HIDDeviceInfo, found);
    QTEST(isSameBridge(lost, found), "same");
    // The answer must not depend on which of the two was lost.
    QTEST(isSameBridge(found, lost), "same");
}

void TestMeterLink::reconnectsTheSameBridge_data()
{
    QTest::addColumn<BridgeKind>("kind");
    QTest::addColumn<bool>("serial");
    QTest::addColumn<bool>("reconnects");
    QTest::newRow("zarnik") << BridgeKind::Zarnik << true << true;
    QTest::newRow("tamrix") << BridgeKind::Tamrix << true << true;
    QTest::newRow("without serial, by its port") << BridgeKind::Zarnik << false << true;
    QTest::newRow("reconnect off") << BridgeKind::Tamrix << true << false;
}

void TestMeterLink::reconnectsTheSameBridge()
{
    QFETCH(BridgeKind, kind);
    QFETCH(bool, serial);
    QFETCH(bool, reconnects);
    const int id = attachSteadyBridge(kind, 1.5);
    // Cleared before opening, so that the link never sees a serial and has to recognise the bridge
    // by its port.
    if (!serial)
        meterbench::setSerialNumber(id, "");
    m_link->setReconnects(reconnects);
    open();
    QSignalSpy removed(m_link.get(), &MeterLink::cableRemoved);
    QSignalSpy back(m_link.get(), &MeterLink::cableBack);
    QSignalSpy readings(m_dmm.get(), &Dmm::display);
    // A first reading proves that polling runs before the cable is pulled.
    QVERIFY(readings.wait(3000));

    QVERIFY(meterbench::detach(id));
    QVERIFY(removed.wait(2000));
    QVERIFY(m_link->isWaitingForCable());
    QVERIFY(!m_dmm->isOpen());
    QVERIFY(!m_dmm->pacingThread()); // nothing polls a bridge that is gone
    // The same id is plugged in again, so this is the bridge that was lost and not merely one like
    // it.
    QVERIFY(meterbench::plug(id));
    if (!reconnects) {
        // About ten polls pass with the bridge present, and it must still be left alone.
        QTest::qWait(500);
        QVERIFY(!m_dmm->isOpen());
        QCOMPARE(back.count(), 0);
        // Switched on while waiting, it takes the bridge.
        m_link->setReconnects(true);
    }
    QVERIFY(back.wait(3000));
    QCOMPARE(back.count(), 1);
    QVERIFY(m_dmm->isOpen());
    QVERIFY(!m_link->isWaitingForCable());
    // cableBack carries two times: the moment of removal, equal to the one cableRemoved gave, and
    // the moment of return, which cannot be earlier.
    const QDateTime removedAt = removed.at(0).at(0).toDateTime();
    QCOMPARE(back.at(0).at(0).toDateTime(), removedAt);
    QVERIFY(back.at(0).at(1).toDateTime() >= removedAt);
    readings.clear();
    QVERIFY(readings.wait(3000)); // the meter is read again
    QCOMPARE(removed.count(), 1);
}

void TestMeterLink::otherBridgeIsNotTaken()
{
    const int id = attachSteadyBridge(BridgeKind::Tamrix, 1.5);
    open();
    QSignalSpy removed(m_link.get(), &MeterLink::cableRemoved);
    QVERIFY(meterbench::detach(id));
    QVERIFY(removed.wait(2000));
    // Another cable of the model, at the port that came free: its serial says it is not ours.
    attachSteadyBridge(BridgeKind::Tamrix, 2.5);
    // Eight polls at 50 ms, enough for the link to see the new bridge and turn it down.
    QTest::qWait(400);
    QVERIFY(!m_dmm->isOpen());
    QVERIFY(m_link->isWaitingForCable());
}

void TestMeterLink::closeIsNoUnplug()
{
    attachSteadyBridge(BridgeKind::Zarnik, 1.5);
    open();
    QSignalSpy removed(m_link.get(), &MeterLink::cableRemoved);
    // A deliberate close also ends the connection, but the link must neither report a removed
    // cable nor wait for one.
    m_dmm->close();
    QTest::qWait(300);
    QCOMPARE(removed.count(), 0);
    QVERIFY(!m_link->isWaitingForCable());
    QVERIFY(!m_dmm->isOpen());
}

void TestMeterLink::silentMeter()
{
    const int id = attachSteadyBridge(BridgeKind::Zarnik, 1.5);
    m_dmm->setReplyTimeout(300);
    // The silence limit lies above the 300 ms reply timeout, so a single late reply is not yet
    // silence.
    m_link->setSilenceTimeout(400);
    open();
    QSignalSpy silent(m_link.get(), &MeterLink::meterSilent);
    QSignalSpy talks(m_link.get(), &MeterLink::meterTalks);
    QSignalSpy readings(m_dmm.get(), &Dmm::display);
    QVERIFY(readings.wait(3000));
    // Replies keep it from being called silent.
    QTest::qWait(600);
    // The 600 ms just waited exceed the 400 ms limit, so only replies arriving in between can have
    // prevented the signal.
    QCOMPARE(silent.count(), 0);

    meterbench::Faults faults;
    // The bridge stays plugged in and open; only the answers stop, which sets this case apart from
    // an unplug.
    faults.silent = true;
    meterbench::setFaults(id, faults);
    const QDateTime quietFrom = QDateTime::currentDateTime();
    QVERIFY(silent.wait(2000));
    // The signal's time may lie up to 100 ms after quietFrom, which leaves room for a reply
    // already on its way.
    QVERIFY(m_link->isSilent());
    // Since the last reply, which came before the meter fell silent.
    QVERIFY(silent.at(0).at(0).toDateTime() <= quietFrom.addMSecs(100));
    // Another stretch longer than the limit, in which a repeated report would show.
    QTest::qWait(600);
    QCOMPARE(silent.count(), 1); // said once

    meterbench::setFaults(id, meterbench::Faults());
    QVERIFY(talks.wait(3000));
    QVERIFY(!m_link->isSilent());
    QCOMPARE(talks.count(), 1);
}

QTEST_MAIN(TestMeterLink)
#include "TestMeterLink.moc"
