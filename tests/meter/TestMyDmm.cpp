// SPDX-License-Identifier: MIT
// The meter connection end to end: pacing thread, Portivo, a bridge back end, the virtual chip
// and the virtual meter, with the time-outs shortened.

#include "BenchPortivo.h"
#include "CommandPoolThread.h"
#include "DmmData.h"
#include "MyDmm.h"

#include "meterplatform/bench.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QtTest>

#include <atomic>
#include <memory>

using meterbench::BridgeKind;
using meterbench::MeterVariant;

Q_DECLARE_METATYPE(BridgeKind)
Q_DECLARE_METATYPE(MeterVariant)

namespace {

// The virtual meter needs neither the real one's pause between commands nor its slow answers.
// The time-out stays about three round trips of a reply, also on a loaded machine under a
// sanitizer.
constexpr int ReplyDelay = 10;    // the virtual meter's answer time, instead of 30 ms
constexpr int CommandPause = 10;  // instead of 100 ms
constexpr int ReplyTimeout = 100; // instead of 5000 ms
constexpr int ReadTimeout = 20;   // instead of 100 ms
constexpr int SampleRate = 250;   // a gate period several replies long
constexpr int Wait = 10000;       // upper bound for anything that should happen soon

struct Reading
{
    QString functionText;
    QString valueText;
    QString unitText;
    QString rangeText;
    QString acdcText;
    double value = 0;
    bool hold = false;
};

QString withoutBlanks(const std::string &display)
{
    return QString::fromStdString(display).remove(QLatin1Char(' '));
}

quint8 code(const Command &command)
{
    return quint8(command.bytes().at(3));
}

} // namespace

class TestMyDmm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readingsMatchMeter_data();
    void readingsMatchMeter();
    void openTwiceKeepsThread();
    void sampleRateGatesToAboutOnePerInterval();
    void ungatedRateEmitsEveryReply_data();
    void ungatedRateEmitsEveryReply();
    void setSampleRateWhileOpenRestartsGate_data();
    void setSampleRateWhileOpenRestartsGate();
    void remoteCommandAfterPollInFlight();
    void unansweredCommandSentThreeTimes();
    void faultsDoNotStopReadings_data();
    void faultsDoNotStopReadings();
    void wrongLengthByteHoldsUpNoLaterReply_data();
    void wrongLengthByteHoldsUpNoLaterReply();
    void unplugThenConnectAgain_data();
    void unplugThenConnectAgain();
    void modelSelectsTable_data();
    void modelSelectsTable();
    void familyFromTheReplies_data();
    void familyFromTheReplies();
    void rememberedFamilyServesUntilAReplyTells();

private:
    int attach(BridgeKind kind, int function = 2, MeterVariant variant = MeterVariant::A,
               double level = 1.2345);
    void createDmm();
    void openDmm();
    // Measurements emitted since the last call; waits up to `ms` for at least `atLeast`.
    bool waitForReadings(int atLeast, int ms = Wait);
    // Waits until the meter has received `more` polls beyond `since`.
    bool waitForPolls(int bridge, uint64_t since, int more);
    // Silences the meter and waits until two more polls went unanswered, the second only after a
    // reply time-out: every reply sent before has then arrived, and counts compare exactly.
    bool silenceAndDrain(int bridge);
    int acknowledgedCommands(int bridge) const;

    std::unique_ptr<Portivo> m_portivo;
    std::unique_ptr<MyDmm> m_dmm;
    QList<Reading> m_readings;
    QList<Command> m_sent; // as the pacing thread handed them out, in order
};

void TestMyDmm::init()
{
    QVERIFY(meterbench::reset());
    m_readings.clear();
    m_sent.clear();
    createDmm();
}

void TestMyDmm::cleanup()
{
    m_dmm.reset();
    m_portivo.reset();
    meterbench::reset();
}

int TestMyDmm::attach(BridgeKind kind, int function, MeterVariant variant, double level)
{
    const int bridge = attachSteadyBridge(kind, level, function, variant);
    meterbench::setReplyDelay(bridge, ReplyDelay);
    return bridge;
}

void TestMyDmm::createDmm()
{
    m_portivo = makeBenchPortivo();
    // A Tamrix read waits out its time-out; the default would set the pace of the polls.
    m_portivo->setReadTimeout(ReadTimeout);
    m_dmm = std::make_unique<MyDmm>(m_portivo.get());
    m_dmm->setReplyTimeout(ReplyTimeout);
    m_dmm->setCommandPause(CommandPause);
    connect(m_dmm.get(), &Dmm::display, this, [this](const DmmData *data) {
        Reading r;
        r.functionText = data->functionText();
        r.valueText = data->valueText();
        r.unitText = data->unitText();
        r.rangeText = data->rangeText();
        r.acdcText = data->acdcText();
        r.value = data->value();
        r.hold = data->hold();
        m_readings << r;
        delete data;
    });
}

void TestMyDmm::openDmm()
{
    QVERIFY(m_dmm->open());
    QVERIFY(m_dmm->pacingThread());
    // Queued to this thread, so the order is the order of sending.
    connect(m_dmm->pacingThread(), &CommandPoolThread::nextCommand, this,
            [this](const Command &command) { m_sent << command; });
}

bool TestMyDmm::waitForReadings(int atLeast, int ms)
{
    const int before = m_readings.size();
    return QTest::qWaitFor([&] { return m_readings.size() - before >= atLeast; }, ms);
}

bool TestMyDmm::waitForPolls(int bridge, uint64_t since, int more)
{
    return QTest::qWaitFor(
        [&] { return meterbench::meterState(bridge).polls >= since + uint64_t(more); }, Wait);
}

bool TestMyDmm::silenceAndDrain(int bridge)
{
    meterbench::Faults faults = meterbench::faults(bridge);
    faults.silent = true;
    meterbench::setFaults(bridge, faults);
    return waitForPolls(bridge, meterbench::meterState(bridge).polls, 2);
}

int TestMyDmm::acknowledgedCommands(int bridge) const
{
    const auto state = meterbench::meterState(bridge);
    return int(state.requests - state.polls);
}

void TestMyDmm::readingsMatchMeter_data()
{
    QTest::addColumn<BridgeKind>("kind");
    QTest::addColumn<int>("function");
    QTest::addColumn<double>("level");
    QTest::addColumn<QString>("functionText");
    QTest::addColumn<QString>("unitText");
    QTest::addColumn<double>("value");

    QTest::newRow("Zarnik DCV") << BridgeKind::Zarnik << 2 << 1.2345 << "DCV"
                                << "V" << 1.2345;
    QTest::newRow("Tamrix DCV") << BridgeKind::Tamrix << 2 << -3.5 << "DCV"
                                << "V" << -3.5;
    // Resistance comes in ohm whatever prefix the display uses.
    QTest::newRow("Tamrix RES") << BridgeKind::Tamrix << 6 << 4700.0 << "RES"
                                << QString("K") + QChar(0x03A9) << 4700.0;
}

void TestMyDmm::readingsMatchMeter()
{
    QFETCH(BridgeKind, kind);
    QFETCH(int, function);
    QFETCH(double, level);
    QFETCH(QString, functionText);
    QFETCH(QString, unitText);
    QFETCH(double, value);

    const int bridge = attach(kind, function, MeterVariant::A, level);
    m_dmm->setSampleRate(0);
    openDmm();
    QVERIFY(waitForReadings(3));

    const auto state = meterbench::meterState(bridge);
    const Reading &last = m_readings.last();
    QCOMPARE(last.functionText, functionText);
    QCOMPARE(last.unitText, unitText);
    QCOMPARE(last.valueText, withoutBlanks(state.display));
    QVERIFY2(qAbs(last.value - value) <= qAbs(value) * 1e-3,
             qPrintable(QString::number(last.value)));
    QVERIFY(!last.rangeText.isEmpty());
    // The first reading went out at once, not a sample interval later.
    QCOMPARE(code(m_sent.first()), RemoteCode::Poll);
}

void TestMyDmm::openTwiceKeepsThread()
{
    attach(BridgeKind::Zarnik);
    // Gated, as by default but shorter: reopening has to start the gate again too.
    m_dmm->setSampleRate(SampleRate);
    QVERIFY(!m_dmm->isOpen());
    openDmm();
    QPointer<CommandPoolThread> first = m_dmm->pacingThread();
    QVERIFY(!m_dmm->open());
    QCOMPARE(m_dmm->pacingThread(), first.data());
    QVERIFY(first->isRunning());
    QVERIFY(waitForReadings(1));

    m_dmm->close();
    QVERIFY(first.isNull());
    QVERIFY(!m_dmm->pacingThread());
    QVERIFY(!m_dmm->isOpen());
    m_dmm->close(); // closing a closed connection does nothing

    openDmm();
    QVERIFY(waitForReadings(1));
}

void TestMyDmm::sampleRateGatesToAboutOnePerInterval()
{
    // With the real meter's time-out a gated reply that did not release the pacing thread would
    // hold each poll for seconds, and the replies waited for below would never come.
    m_dmm->setReplyTimeout(5000);
    const int bridge = attach(BridgeKind::Zarnik);
    QCOMPARE(m_dmm->sampleRate(), 1000);
    m_dmm->setSampleRate(SampleRate);
    openDmm();
    QVERIFY(waitForReadings(1));

    const uint64_t repliesBefore = meterbench::meterState(bridge).replies;
    const int readingsBefore = m_readings.size();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(QTest::qWaitFor(
        [&] { return meterbench::meterState(bridge).replies >= repliesBefore + 30; }, 6 * Wait));
    const double intervals = double(clock.elapsed()) / SampleRate;
    const int emitted = m_readings.size() - readingsBefore;
    const int replies = int(meterbench::meterState(bridge).replies - repliesBefore);
    const QByteArray figures = QString("%1 emitted of %2 replies in %3 intervals")
                                   .arg(emitted)
                                   .arg(replies)
                                   .arg(intervals, 0, 'f', 1)
                                   .toLatin1();
    // At most one per interval; the timer may fire a little early, and the gate may have opened
    // just before the count began.
    QVERIFY2(emitted <= intervals / 0.9 + 2, figures.constData());
    // Each interval opens the gate for the next reply; even a slow machine gets half of them.
    QVERIFY2(emitted >= qMax(2, int(intervals / 2)), figures.constData());
    // The gate dropped replies: they came several to an interval.
    QVERIFY2(replies >= 2 * emitted, figures.constData());
}

void TestMyDmm::ungatedRateEmitsEveryReply_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("stored");
    QTest::newRow("zero") << 0 << 0;
    QTest::newRow("negative counts as zero") << -250 << 0;
}

void TestMyDmm::ungatedRateEmitsEveryReply()
{
    QFETCH(int, rate);
    QFETCH(int, stored);

    const int bridge = attach(BridgeKind::Tamrix);
    m_dmm->setSampleRate(rate);
    QCOMPARE(m_dmm->sampleRate(), stored);
    openDmm();
    QVERIFY(waitForReadings(6));
    QVERIFY(silenceAndDrain(bridge));
    QCOMPARE(uint64_t(m_readings.size()), meterbench::meterState(bridge).replies);
}

void TestMyDmm::setSampleRateWhileOpenRestartsGate_data()
{
    QTest::addColumn<int>("newRate");
    QTest::newRow("shorter interval") << 50;
    QTest::newRow("gate off") << 0;
}

void TestMyDmm::setSampleRateWhileOpenRestartsGate()
{
    QFETCH(int, newRate);

    attach(BridgeKind::Zarnik);
    m_dmm->setSampleRate(60000);
    openDmm();
    QVERIFY(waitForReadings(1));
    // Under the old interval nothing more would come for a minute.
    m_dmm->setSampleRate(newRate);
    QVERIFY(waitForReadings(4));
}

void TestMyDmm::remoteCommandAfterPollInFlight()
{
    // A late acknowledgement would send the key again; the assertions below count its sends.
    m_dmm->setReplyTimeout(4 * ReplyTimeout);
    const int bridge = attach(BridgeKind::Zarnik);
    m_dmm->setSampleRate(0);
    openDmm();
    QVERIFY(waitForReadings(2));
    QVERIFY(!m_readings.last().hold);

    const int sentBefore = m_sent.size();
    m_dmm->sendCommand(QByteArray(1, char(RemoteCode::Hold)));
    QVERIFY(QTest::qWaitFor([&] { return meterbench::meterState(bridge).acknowledgements == 1; },
                            Wait));
    QVERIFY(QTest::qWaitFor([&] { return meterbench::meterState(bridge).hold; }, Wait));
    QVERIFY(waitForReadings(2));
    QVERIFY(m_readings.last().hold);

    // The hold key went out once, with at most the poll then in flight before it.
    int holdAt = -1;
    for (int i = sentBefore; i < m_sent.size(); ++i) {
        if (code(m_sent.at(i)) == RemoteCode::Hold) {
            QCOMPARE(holdAt, -1);
            holdAt = i;
        }
    }
    QVERIFY(holdAt >= 0);
    QVERIFY2(holdAt - sentBefore <= 1, qPrintable(QString::number(holdAt - sentBefore)));
    QCOMPARE(m_sent.at(holdAt).bytes(), QByteArray::fromHex("ABCD034A01C5"));

    // The acknowledgement made no measurement: every emitted one is a measurement reply.
    QVERIFY(silenceAndDrain(bridge));
    const auto state = meterbench::meterState(bridge);
    QCOMPARE(state.acknowledgements, uint64_t(1));
    QCOMPARE(uint64_t(m_readings.size()), state.replies);
}

void TestMyDmm::unansweredCommandSentThreeTimes()
{
    const int bridge = attach(BridgeKind::Tamrix);
    m_dmm->setSampleRate(0);
    openDmm();
    QVERIFY(waitForReadings(1));

    // The light key's three acknowledgements are lost. Set as the key first goes out, on the
    // pacing thread: the poll before it has been answered then, and the meter gets the key
    // (and answers it) well after.
    meterbench::setReplyDelay(bridge, 5 * ReplyDelay);
    const auto faultsSet = std::make_shared<std::atomic<bool>>(false);
    connect(
        m_dmm->pacingThread(), &CommandPoolThread::nextCommand, this,
        [bridge, faultsSet](const Command &command) {
            if (code(command) != RemoteCode::Light || faultsSet->exchange(true))
                return;
            meterbench::Faults faults;
            faults.dropReplies = 3;
            meterbench::setFaults(bridge, faults);
        },
        Qt::DirectConnection);
    const int sentBefore = m_sent.size();
    m_dmm->sendCommand(QByteArray(1, char(RemoteCode::Light)));
    QVERIFY(QTest::qWaitFor([&] { return acknowledgedCommands(bridge) == 3; }, Wait));
    QVERIFY(waitForReadings(2, Wait));

    QList<quint8> codes;
    for (int i = sentBefore; i < m_sent.size(); ++i)
        codes << code(m_sent.at(i));
    const int first = codes.indexOf(RemoteCode::Light);
    QVERIFY(first >= 0 && first <= 1);
    QCOMPARE(codes.mid(first, 4), (QList<quint8>{RemoteCode::Light, RemoteCode::Light,
                                                 RemoteCode::Light, RemoteCode::Poll}));
    QCOMPARE(codes.count(RemoteCode::Light), 3);
    QCOMPARE(acknowledgedCommands(bridge), 3);
    QVERIFY(meterbench::meterState(bridge).light); // toggled three times
}

void TestMyDmm::faultsDoNotStopReadings_data()
{
    QTest::addColumn<BridgeKind>("kind");
    QTest::addColumn<QByteArray>("stray");
    QTest::addColumn<int>("corrupt");
    QTest::addColumn<bool>("silent");

    const QByteArray noise = QByteArray::fromHex("0017AB00FFCD");
    // A false frame start whose length byte swallows the frames behind it.
    const QByteArray falseStart = QByteArray::fromHex("ABCD");
    QTest::newRow("stray bytes, Zarnik") << BridgeKind::Zarnik << noise << 0 << false;
    QTest::newRow("stray bytes, Tamrix") << BridgeKind::Tamrix << noise << 0 << false;
    QTest::newRow("false frame start") << BridgeKind::Zarnik << falseStart << 0 << false;
    QTest::newRow("corrupted replies") << BridgeKind::Tamrix << QByteArray() << 4 << false;
    QTest::newRow("silence") << BridgeKind::Zarnik << QByteArray() << 0 << true;
}

void TestMyDmm::faultsDoNotStopReadings()
{
    QFETCH(BridgeKind, kind);
    QFETCH(QByteArray, stray);
    QFETCH(int, corrupt);
    QFETCH(bool, silent);

    const int bridge = attach(kind);
    m_dmm->setSampleRate(0);
    openDmm();
    QVERIFY(waitForReadings(1));
    const QPointer<CommandPoolThread> thread = m_dmm->pacingThread();

    meterbench::Faults faults;
    faults.strayBytes.assign(stray.begin(), stray.end());
    faults.corruptReplies = corrupt;
    faults.silent = silent;
    meterbench::setFaults(bridge, faults);
    if (silent) {
        // The polls go on unanswered and nothing is emitted. A reply sent before the silence
        // has arrived once two polls went unanswered; two more, a time-out apart, bring nothing.
        const uint64_t polls = meterbench::meterState(bridge).polls;
        QVERIFY(waitForPolls(bridge, polls, 2));
        const int emitted = m_readings.size();
        QVERIFY(waitForPolls(bridge, polls, 4));
        QCOMPARE(m_readings.size(), emitted);
        meterbench::setFaults(bridge, meterbench::Faults());
    }
    QVERIFY(waitForReadings(3, 15000));
    QCOMPARE(m_dmm->pacingThread(), thread.data());
    QVERIFY(!thread.isNull() && thread->isRunning());
    QCOMPARE(m_readings.last().valueText, withoutBlanks(meterbench::meterState(bridge).display));
}

void TestMyDmm::wrongLengthByteHoldsUpNoLaterReply_data()
{
    QTest::addColumn<BridgeKind>("kind");
    QTest::addColumn<QByteArray>("stray");
    QTest::addColumn<int>("wrongLength");

    // AB CD in front of a reply reads as the length byte 0xAB.
    const QByteArray fragment = QByteArray::fromHex("ABCD");
    QTest::newRow("fragment in front, Zarnik") << BridgeKind::Zarnik << fragment << 0;
    QTest::newRow("fragment in front, Tamrix") << BridgeKind::Tamrix << fragment << 0;
    QTest::newRow("length byte 200, Zarnik") << BridgeKind::Zarnik << QByteArray() << 200;
    QTest::newRow("length byte 252, Tamrix") << BridgeKind::Tamrix << QByteArray() << 252;
    QTest::newRow("length byte 20") << BridgeKind::Zarnik << QByteArray() << 20;
}

void TestMyDmm::wrongLengthByteHoldsUpNoLaterReply()
{
    // The reply behind the fault or the next one is read; waiting for the promised bytes would
    // take about length / 19 replies, each after a reply time-out.
    QFETCH(BridgeKind, kind);
    QFETCH(QByteArray, stray);
    QFETCH(int, wrongLength);

    const int bridge = attach(kind);
    m_dmm->setSampleRate(0);
    openDmm();
    QVERIFY(waitForReadings(1));
    QList<uint64_t> repliesAtReading;
    connect(m_dmm.get(), &Dmm::display, this,
            [&] { repliesAtReading << meterbench::meterState(bridge).replies; });

    meterbench::Faults faults;
    faults.strayBytes.assign(stray.begin(), stray.end());
    faults.wrongLengthReplies = wrongLength ? 1 : 0;
    faults.wrongLength = uint8_t(wrongLength);
    meterbench::setFaults(bridge, faults);
    QVERIFY(QTest::qWaitFor(
        [&] {
            const meterbench::Faults left = meterbench::faults(bridge);
            return left.strayBytes.empty() && left.wrongLengthReplies == 0;
        },
        Wait));
    const uint64_t faulted = meterbench::meterState(bridge).replies; // the faulted one included
    const int before = repliesAtReading.size();
    QVERIFY(QTest::qWaitFor([&] { return repliesAtReading.size() > before; }, 15000));
    QVERIFY2(repliesAtReading.at(before) <= faulted + 2,
             qPrintable(QStringLiteral("first reading after %1 more replies")
                            .arg(repliesAtReading.at(before) - faulted)));
    QVERIFY(waitForReadings(3));
    QCOMPARE(m_readings.last().valueText, withoutBlanks(meterbench::meterState(bridge).display));
}

void TestMyDmm::unplugThenConnectAgain_data()
{
    QTest::addColumn<BridgeKind>("kind");
    QTest::addColumn<bool>("duringRead");
    QTest::newRow("Zarnik detached") << BridgeKind::Zarnik << false;
    QTest::newRow("Tamrix detached") << BridgeKind::Tamrix << false;
    QTest::newRow("Zarnik unplugged during a read") << BridgeKind::Zarnik << true;
    QTest::newRow("Tamrix unplugged during a read") << BridgeKind::Tamrix << true;
}

void TestMyDmm::unplugThenConnectAgain()
{
    QFETCH(BridgeKind, kind);
    QFETCH(bool, duringRead);

    QSignalSpy closed(m_dmm.get(), &Dmm::closed);
    const int bridge = attach(kind);
    m_dmm->setSampleRate(0);
    openDmm();
    QVERIFY(waitForReadings(1));
    const QPointer<CommandPoolThread> first = m_dmm->pacingThread();

    if (duringRead) {
        meterbench::Faults faults;
        faults.unplugDuringRead = true;
        meterbench::setFaults(bridge, faults);
    } else {
        QVERIFY(meterbench::detach(bridge));
    }
    QVERIFY(QTest::qWaitFor([&] { return !m_dmm->isOpen() && closed.count() == 1; }, Wait));
    // Nobody called close: the thread keeps polling into the void, and nothing crashes.
    const int sent = m_sent.size();
    QVERIFY(QTest::qWaitFor([&] { return m_sent.size() >= sent + 2; }, Wait));
    QCOMPARE(m_dmm->pacingThread(), first.data());

    m_readings.clear();
    if (duringRead)
        meterbench::detach(bridge);
    QVERIFY(!m_dmm->open()); // no bridge yet
    QVERIFY(first.isNull()); // the old thread is gone even so

    attach(kind);
    openDmm();
    QVERIFY(m_dmm->pacingThread());
    QVERIFY(waitForReadings(2));
}

void TestMyDmm::modelSelectsTable_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("ac");
    QTest::addColumn<QString>("functionText");
    QTest::newRow("RX730E, DC") << "RX730E" << false << "AC+DC: DC";
    QTest::newRow("rx730e, AC") << "rx730e" << true << "AC+DC: AC";
    QTest::newRow("table A") << "RX52K+" << false << QString();
}

void TestMyDmm::modelSelectsTable()
{
    QFETCH(QString, model);
    QFETCH(bool, ac);
    QFETCH(QString, functionText);

    meterbench::BridgeSetup setup;
    setup.variant = MeterVariant::B;
    setup.function = 25;
    setup.ac = ac;
    const int bridge = meterbench::attach(setup);
    meterbench::setReplyDelay(bridge, ReplyDelay);
    QCOMPARE(m_dmm->model(), QString("RX52K+"));
    m_dmm->setModel(model);
    m_dmm->setSampleRate(0);
    openDmm();

    if (functionText.isEmpty()) {
        QVERIFY(QTest::qWaitFor([&] { return meterbench::meterState(bridge).replies >= 4; }, Wait));
        QVERIFY(silenceAndDrain(bridge));
        QVERIFY(m_readings.isEmpty());
        return;
    }
    QVERIFY(waitForReadings(2));
    QCOMPARE(m_readings.last().functionText, functionText);
    QCOMPARE(m_readings.last().acdcText, ac ? QString("AC") : QString("DC"));
}

void TestMyDmm::familyFromTheReplies_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<MeterVariant>("variant");
    QTest::addColumn<int>("function");
    QTest::addColumn<double>("level");
    QTest::addColumn<QString>("settled");      // the family found; empty: none
    QTest::addColumn<QString>("contradicted"); // the family the replies show against the model
    QTest::addColumn<QString>("rangeText");    // of the readings; empty: none come

    const QString automatic = QStringLiteral("Automatic");
    QTest::newRow("Automatic, table A meter in DCmV 600 mV")
        << automatic << MeterVariant::A << 3 << 0.3 << "A"
        << ""
        << "600";
    QTest::newRow("Automatic, table A meter in DCmV 60 mV, which both tables have")
        << automatic << MeterVariant::A << 3 << 0.0456 << ""
        << ""
        << "60";
    QTest::newRow("Automatic, table A meter in DCV: table A's range")
        << automatic << MeterVariant::A << 2 << 3.3 << ""
        << ""
        << "6";
    QTest::newRow("Automatic, table B meter in AC+DC")
        << automatic << MeterVariant::B << 25 << 5.0 << "B"
        << ""
        << "22";
    QTest::newRow("Automatic, table B meter in LPF")
        << automatic << MeterVariant::B << 24 << 5.0 << "B"
        << ""
        << "22";
    QTest::newRow("AC+DC model, table A meter in DCmV 600 mV")
        << "RX730E" << MeterVariant::A << 3 << 0.3 << ""
        << "A"
        << "";
    QTest::newRow("AC+DC model, table A meter in DCV: the model's range")
        << "RX730E" << MeterVariant::A << 2 << 3.3 << ""
        << ""
        << "2";
    QTest::newRow("table A model, table B meter in AC+DC")
        << "RX730F" << MeterVariant::B << 25 << 5.0 << ""
        << "B"
        << "";
}

void TestMyDmm::familyFromTheReplies()
{
    QFETCH(QString, model);
    QFETCH(MeterVariant, variant);
    QFETCH(int, function);
    QFETCH(double, level);
    QFETCH(QString, settled);
    QFETCH(QString, contradicted);
    QFETCH(QString, rangeText);

    const auto name = [](ModeTable table) {
        return table == ModeTable::B ? QStringLiteral("B") : QStringLiteral("A");
    };
    QStringList settles;
    QStringList contradictions;
    connect(m_dmm.get(), &MyDmm::familySettled, this,
            [&](ModeTable table) { settles << name(table); });
    connect(m_dmm.get(), &MyDmm::familyContradicted, this,
            [&](ModeTable table) { contradictions << name(table); });

    const int bridge = attach(BridgeKind::Zarnik, function, variant, level);
    m_dmm->setModel(model);
    m_dmm->setSampleRate(0);
    openDmm();
    QVERIFY(QTest::qWaitFor([&] { return meterbench::meterState(bridge).replies >= 4; }, Wait));
    QVERIFY(silenceAndDrain(bridge));

    // Settled at the first reply that tells, and only then.
    QCOMPARE(settles, settled.isEmpty() ? QStringList() : QStringList{settled});
    QCOMPARE(m_dmm->family().isSettled(), !settled.isEmpty());
    if (!settled.isEmpty())
        QCOMPARE(name(m_dmm->family().table()), settled);
    // Every reply against the model says so.
    if (contradicted.isEmpty()) {
        QVERIFY(contradictions.isEmpty());
    } else {
        QVERIFY(contradictions.size() >= 4);
        QCOMPARE(QSet<QString>(contradictions.begin(), contradictions.end()),
                 QSet<QString>{contradicted});
    }

    if (rangeText.isEmpty()) {
        QVERIFY(m_readings.isEmpty());
        return;
    }
    QVERIFY(m_readings.size() >= 4);
    for (const Reading &reading : qAsConst(m_readings))
        QCOMPARE(reading.rangeText, rangeText);
}

void TestMyDmm::rememberedFamilyServesUntilAReplyTells()
{
    const int bridge = attach(BridgeKind::Tamrix, 2, MeterVariant::A, 3.3);
    m_dmm->setModel(QStringLiteral("Automatic"));
    m_dmm->setSampleRate(0);
    const auto rangeNow = [&] {
        m_readings.clear();
        return waitForReadings(2) ? m_readings.last().rangeText : QString();
    };

    openDmm();
    QCOMPARE(rangeNow(), QStringLiteral("6"));
    // Told while open, as the window does once it knows the bridge.
    m_dmm->setRememberedFamily(ModeTable::B);
    QCOMPARE(rangeNow(), QStringLiteral("2"));
    QVERIFY(!m_dmm->family().isSettled());

    // The 600 mV range only table A has: the memory was wrong.
    meterbench::setFunction(bridge, 3);
    meterbench::setSignal(bridge, {0.3, 0, 10});
    QCOMPARE(rangeNow(), QStringLiteral("600"));
    QVERIFY(m_dmm->family().isSettled());
    QCOMPARE(m_dmm->rememberedFamily(), std::optional<ModeTable>(ModeTable::A));
    meterbench::setFunction(bridge, 2);
    meterbench::setSignal(bridge, {3.3, 0, 10});
    QCOMPARE(rangeNow(), QStringLiteral("6"));
    // What the replies showed beats a memory told later.
    m_dmm->setRememberedFamily(ModeTable::B);
    QCOMPARE(rangeNow(), QStringLiteral("6"));

    // A model chosen and Automatic again: the family found on this bridge serves at once.
    m_dmm->setModel(QStringLiteral("RX730E"));
    QCOMPARE(rangeNow(), QStringLiteral("2"));
    m_dmm->setModel(QStringLiteral("Automatic"));
    QVERIFY(!m_dmm->family().isSettled());
    QCOMPARE(rangeNow(), QStringLiteral("6"));

    // Another open may be another bridge: nothing is remembered.
    m_dmm->setRememberedFamily(ModeTable::B);
    QCOMPARE(rangeNow(), QStringLiteral("2"));
    m_dmm->close();
    openDmm();
    QVERIFY(!m_dmm->rememberedFamily());
    QCOMPARE(rangeNow(), QStringLiteral("6"));
}

QTEST_GUILESS_MAIN(TestMyDmm)
#include "TestMyDmm.moc"
