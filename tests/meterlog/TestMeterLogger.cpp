// SPDX-License-Identifier: MIT
// The logger behind meterlog on the virtual bench: when it ends and what its file then holds.

#include "BenchPortivo.h"
#include "DmmData.h"
#include "LoggedBridges.h"
#include "MeterLogger.h"
#include "MqttBroker.h"
#include "MqttPublisher.h"
#include "MyDmm.h"

#include "meterplatform/bench.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <memory>
#include <vector>

// Drives MeterLogger with virtual bridges from meterbench and checks what ends a log, what its
// file holds and what a local MQTT broker receives. In the logging tests a bridge is attached, a
// MyDmm on its own Portivo is handed to the logger, and the device is opened. Readings then flow
// through the event loop, so the tests wait on a condition instead of reading a result straight
// away. Bench state outlives a single test and is reset before and after it. The logger keeps
// plain pointers to meters, publishers and the file, so it has to be destroyed before them.
Q_DECLARE_METATYPE(meterbench::BridgeKind)

namespace {

// The test's own broker, topics under lab/.
MqttTarget localTarget(int port)
{
    MqttTarget target;
    target.host = QStringLiteral("127.0.0.1");
    target.port = port;
    target.prefix = QStringLiteral("lab");
    return target;
}

// The test's own broker on a free port, with a subscriber that keeps what it gets.
struct LabBroker
{
    // Members are built in the order of their declaration, so the broker has been started by the
    // time the subscriber connects to its port.
    explicit LabBroker(const QByteArray &topic)
        : port(freePort()), broker(dir.path(), port, {"allow_anonymous true"}),
          started(broker.start()), subscriber(port, topic)
    {}
    // Started, and the subscription confirmed.
    bool isReady() const
    {
        // A broker that failed to start ends this at once. Otherwise the wait runs the event loop
        // for up to 5 s, which the subscriber needs to receive its confirmation.
        return started && QTest::qWaitFor([&] { return subscriber.isSubscribed(); }, 5000);
    }

    // The order of these members matters both ways: the broker needs the directory and the port
    // when it is built, and on destruction the subscriber goes first, then the broker, then the
    // directory it works in.
    QTemporaryDir dir;
    int port;
    MqttBroker broker;
    // Keeps the result of start(), because a constructor cannot fail a test itself; isReady()
    // reports it.
    bool started;
    MqttSubscriber subscriber;
};

} // namespace

// The members serve the tests with a single meter, which call start(). Tests with several meters,
// or with a publisher, keep those in local variables and reset m_logger themselves before the
// locals go out of scope.
class TestMeterLogger : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void countEndsAndClosesMeter();
    void unplugKeepsLinesWritten_data();
    void unplugKeepsLinesWritten();
    void skipRepeatWritesChangesOnly();
    void fieldsQuotedAsTheExport();
    void twoBridgesOneUnplugged();
    void unpluggedBridgeGoesOffline();
    void descriptionFollowsTheDial();
    void durationWaitsInPieces_data();
    void durationWaitsInPieces();
    void durationEndsLog();
    void bridgesAdopted_data();
    void bridgesAdopted();
    void statusFollowsTheBridge();

private:
    // Leaves one open meter already logging to m_file, so a test can go straight on to set a
    // limit, unplug the bridge or change its signal.
    void start(meterbench::BridgeKind kind = meterbench::BridgeKind::Zarnik);
    // Header and measurement lines of the file; fails when the last line is unterminated.
    QStringList fileLines();

    // Bench handle of the bridge that start() attached, needed to detach it or change its signal.
    // Tests that attach bridges themselves keep the handles in locals.
    int m_bridge = -1;
    // One directory for the whole run of the test object, so file names are told apart by data tag
    // or by test.
    QTemporaryDir m_dir;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<Portivo> m_portivo;
    std::unique_ptr<MyDmm> m_dmm;
    std::unique_ptr<MeterLogger> m_logger;
    // Counts measurements shown, whether or not the logger wrote a line for them; the repeat test
    // needs that difference.
    int m_displays = 0;
};

void TestMeterLogger::init()
{
    // Bridges left attached would be listed by the next test and break its checks on the number of
    // bridges.
    QVERIFY(meterbench::reset());
    QVERIFY(m_dir.isValid());
    m_displays = 0;
}

void TestMeterLogger::cleanup()
{
    // Users go before what they use: the logger points to the meter and the file, and the meter
    // was built on the Portivo.
    m_logger.reset();
    m_dmm.reset();
    m_portivo.reset();
    m_file.reset();
    // The bench is reset last, when the meter that had its bridge open is already gone.
    meterbench::reset();
}

void TestMeterLogger::start(meterbench::BridgeKind kind)
{
    // A steady level of 2.5 appears as "2.500" in the Value column, so the tests can compare exact
    // text.
    m_bridge = attachSteadyBridge(kind, 2.5);

    // The data tag is part of the name: the row Zarnik writes "Zarniklog.csv". A test without rows
    // has a null tag and gets plain "log.csv", which Truncate empties of an earlier test's lines.
    m_file = std::make_unique<QFile>(m_dir.filePath(QTest::currentDataTag() + QString("log.csv")));
    QVERIFY(m_file->open(QIODevice::WriteOnly | QIODevice::Truncate));
    m_portivo = makeBenchPortivo();
    m_dmm = std::make_unique<MyDmm>(m_portivo.get());
    m_dmm->setReplyTimeout(300);
    m_dmm->setSampleRate(0);
    // Counted before the logger sees (and deletes) each measurement.
    connect(m_dmm.get(), &Dmm::display, this, [this] { ++m_displays; });
    // Qt calls slots in the order they were connected, so addMeter has to stay below the connect
    // above for the count to come first.
    m_logger = std::make_unique<MeterLogger>(m_file.get());
    const QList<HIDDeviceInfo> bridges = m_portivo->getAttachedBridges();
    QCOMPARE(bridges.size(), 1);
    m_logger->addMeter(m_dmm.get(), {bridges.first().devicePath});
    // The header goes out before the device is opened, so no measurement can land above it.
    QVERIFY(m_logger->writeHeader());
    QVERIFY(m_dmm->openDevice(bridges.first()));
}

// Reads the file through a second QFile while the logger still has it open. It therefore sees just
// what has left the logger's own buffer, and a line held back there would make the waiting tests
// time out.
QStringList TestMeterLogger::fileLines()
{
    QFile reader(m_file->fileName());
    // An unreadable file gives an empty list, which no check on the number of lines accepts.
    if (!reader.open(QIODevice::ReadOnly))
        return {};
    const QString content = QString::fromUtf8(reader.readAll());
    // A half-written last line, or an empty file, comes back as a single marked entry, so the
    // comparison that fails prints what was found.
    if (!content.endsWith('\n'))
        return {QStringLiteral("unterminated: ") + content};
    // Splitting "a\nb\n" gives "a", "b" and an empty string after the last newline; that empty
    // string is dropped.
    QStringList lines = content.split('\n');
    lines.removeLast();
    return lines;
}

// Reaching the count must end the log with Done and close the meter, without any call from the
// test.
void TestMeterLogger::countEndsAndClosesMeter()
{
    start();
    // The spy is set up before the limit, so that a finish coming early is still recorded.
    QSignalSpy done(m_logger.get(), &MeterLogger::finished);
    m_logger->setCount(4);
    QVERIFY(done.wait(5000));
    QCOMPARE(done.first().first().toInt(), int(MeterLogger::Done));
    QCOMPARE(m_logger->linesWritten(), 4);
    // Both are checked: the device is closed and the thread that paces the requests is gone, so
    // nothing is left that could ask for a fifth reading.
    QVERIFY(!m_dmm->isOpen());
    QVERIFY(!m_dmm->pacingThread());
    // Time for a late measurement to add a line or emit finished again; the checks on five lines
    // and one signal mean something only after it.
    QTest::qWait(300);
    const QStringList lines = fileLines();
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.first(), QString("No.,Date/Time,Function,Range,Value,Unit"));
    QCOMPARE(lines.last().section(',', 0, 0), QString("4"));
    // Fields 2 to 5 are function, range, value and unit. Number and time come before them, and the
    // time changes from run to run, so it is left out.
    QCOMPARE(lines.last().section(',', 2, 5), QString("DCV,6,2.500,V"));
    QCOMPARE(done.size(), 1);
}

void TestMeterLogger::unplugKeepsLinesWritten_data()
{
    // A column of this enum works because of the metatype declaration at the top of the file.
    QTest::addColumn<meterbench::BridgeKind>("kind");
    QTest::newRow("Zarnik") << meterbench::BridgeKind::Zarnik;
    QTest::newRow("Tamrix") << meterbench::BridgeKind::Tamrix;
}

// Pulling the bridge in the middle of a stream ends the log with BridgeGone, and the lines written
// until then stay complete in the file.
void TestMeterLogger::unplugKeepsLinesWritten()
{
    QFETCH(meterbench::BridgeKind, kind);
    start(kind);
    QSignalSpy done(m_logger.get(), &MeterLogger::finished);
    QVERIFY(QTest::qWaitFor([&] { return m_logger->linesWritten() >= 3; }, 5000));
    QVERIFY(meterbench::detach(m_bridge));
    QVERIFY(done.wait(5000));
    QCOMPARE(done.first().first().toInt(), int(MeterLogger::BridgeGone));
    QVERIFY(!m_dmm->pacingThread());

    const QStringList lines = fileLines();
    // Compared with the logger's own count rather than with 3, since more readings may arrive
    // before the bridge is gone. The one extra line is the header.
    QCOMPARE(lines.size(), m_logger->linesWritten() + 1);
    // The header has index 0, so the index of a line is also its number: counting starts at 1 and
    // leaves no gap.
    for (int i = 1; i < lines.size(); ++i)
        QCOMPARE(lines.at(i).section(',', 0, 0), QString::number(i));
}

void TestMeterLogger::skipRepeatWritesChangesOnly()
{
    start();
    m_logger->setSkipRepeat(true);
    // Waits for measurements, not lines, because the number of lines is expected to stand still:
    // five displays of 2.500 make one line.
    QVERIFY(QTest::qWaitFor([&] { return m_displays >= 5; }, 5000));
    QCOMPARE(m_logger->linesWritten(), 1);

    // One change of level has to bring exactly one more line.
    meterbench::Signal signal;
    signal.level = 1.25;
    meterbench::setSignal(m_bridge, signal);
    QVERIFY(QTest::qWaitFor([&] { return m_logger->linesWritten() == 2; }, 5000));
    // Three more displays, counted from here, show that repeats of the new value are dropped as
    // well.
    const int displays = m_displays;
    QVERIFY(QTest::qWaitFor([&] { return m_displays >= displays + 3; }, 5000));
    QCOMPARE(m_logger->linesWritten(), 2);
    const QStringList lines = fileLines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(1).section(',', 4, 4), QString("2.500"));
    QCOMPARE(lines.at(2).section(',', 4, 4), QString("1.250"));
    // Skipped measurements take no number: at least nine were shown by now, yet the second line is
    // numbered 2.
    QCOMPARE(lines.at(2).section(',', 0, 0), QString("2"));
}

void TestMeterLogger::fieldsQuotedAsTheExport()
{
    // Colon, plus sign and blank need no quotes, a comma does. A quote inside a field is doubled
    // and the field quoted, so say "x" becomes "say ""x""". The newline is part of the returned
    // line.
    QCOMPARE(MeterLogger::csvLine({"1", "AC+DC: AC", "a,b", "say \"x\""}),
             QByteArray("1,AC+DC: AC,\"a,b\",\"say \"\"x\"\"\"\n"));
}

// One logger writes two meters into one file. Losing the first bridge must not end the log or
// disturb the other stream; losing the last one must.
void TestMeterLogger::twoBridgesOneUnplugged()
{
    // The two levels differ so that the value in a line shows which meter it really came from.
    const int zarnik = attachSteadyBridge(meterbench::BridgeKind::Zarnik, 2.5);
    const int tamrix = attachSteadyBridge(meterbench::BridgeKind::Tamrix, 1.25);
    m_file = std::make_unique<QFile>(m_dir.filePath("two.csv"));
    QVERIFY(m_file->open(QIODevice::WriteOnly | QIODevice::Truncate));

    // One facade and meter connection per bridge, as meterlog --all builds them.
    std::vector<std::unique_ptr<Portivo>> portivos;
    std::vector<std::unique_ptr<MyDmm>> dmms;
    m_logger = std::make_unique<MeterLogger>(m_file.get());
    // Set before writeHeader, since the header gets the Device column too. That column comes third
    // and moves Value from index 4 to 5.
    m_logger->setDeviceColumn(true);
    // A temporary Portivo does the listing and is destroyed with this statement; the meters get
    // their own below.
    const QList<HIDDeviceInfo> bridges = makeBenchPortivo()->getAttachedBridges();
    QCOMPARE(bridges.size(), 2);
    for (const HIDDeviceInfo &info : bridges) {
        portivos.push_back(makeBenchPortivo());
        // The meter takes the plain pointer. It stays valid when the vector grows, because growing
        // moves the unique_ptr and not the Portivo behind it.
        dmms.push_back(std::make_unique<MyDmm>(portivos.back().get()));
        dmms.back()->setReplyTimeout(300);
        dmms.back()->setSampleRate(0);
        m_logger->addMeter(dmms.back().get(), {info.devicePath});
    }
    // Written once both meters are added and before either is opened.
    QVERIFY(m_logger->writeHeader());
    for (int i = 0; i < 2; ++i)
        QVERIFY(dmms[i]->openDevice(bridges[i]));
    QSignalSpy done(m_logger.get(), &MeterLogger::finished);

    // Lines of both, then the Zarnik goes: the Tamrix goes on alone.
    const auto linesOf = [&](const QString &device) {
        // Reads the file anew on each call. The comparison adds 1 for a line of this device; the
        // header has the word Device in that place and never matches a path.
        int n = 0;
        for (const QString &line : fileLines())
            n += line.section(',', 2, 2) == device;
        return n;
    };
    QVERIFY(QTest::qWaitFor(
        [&] { return linesOf(bridges[0].devicePath) >= 2 && linesOf(bridges[1].devicePath) >= 2; },
        5000));
    QVERIFY(meterbench::detach(zarnik));
    // Index 0 is taken to be the Zarnik, so the test relies on the bridges being listed in the
    // order they were attached.
    QVERIFY(QTest::qWaitFor([&] { return !dmms[0]->pacingThread(); }, 5000));
    // Counted after the Zarnik's thread has ended, so this number is final and can be compared for
    // equality later.
    const int zarnikLines = linesOf(bridges[0].devicePath);
    const int tamrixLines = linesOf(bridges[1].devicePath);
    QVERIFY(
        QTest::qWaitFor([&] { return linesOf(bridges[1].devicePath) >= tamrixLines + 3; }, 5000));
    QCOMPARE(linesOf(bridges[0].devicePath), zarnikLines);
    QVERIFY(done.isEmpty());
    QVERIFY(dmms[1]->isOpen());

    // With the second bridge gone no meter is left, and now the log ends by itself.
    QVERIFY(meterbench::detach(tamrix));
    QVERIFY(done.wait(5000));
    QCOMPARE(done.first().first().toInt(), int(MeterLogger::BridgeGone));

    const QStringList lines = fileLines();
    QCOMPARE(lines.first(), QString("No.,Date/Time,Device,Function,Range,Value,Unit"));
    QCOMPARE(lines.size(), m_logger->linesWritten() + 1);
    for (int i = 1; i < lines.size(); ++i) {
        // One numbering through both streams, the value of each bridge's own meter.
        QCOMPARE(lines.at(i).section(',', 0, 0), QString::number(i));
        const bool fromZarnik = lines.at(i).section(',', 2, 2) == bridges[0].devicePath;
        QCOMPARE(lines.at(i).section(',', 5, 5), QString(fromZarnik ? "2.500" : "1.250"));
    }
    // The meters are locals and die when this function returns, before cleanup() runs, so the
    // logger has to go here.
    m_logger.reset();
}

// With a publisher per meter, the broker must hear of the unplugged bridge while the run goes on
// for the other one.
void TestMeterLogger::unpluggedBridgeGoesOffline()
{
    LabBroker lab("lab/#");
    QVERIFY(lab.isReady());
    const int port = lab.port;
    const MqttSubscriber &subscriber = lab.subscriber;

    const int zarnik = attachSteadyBridge(meterbench::BridgeKind::Zarnik, 2.5);
    attachSteadyBridge(meterbench::BridgeKind::Tamrix, 1.25);
    const MqttTarget target = localTarget(port);
    std::vector<std::unique_ptr<Portivo>> portivos;
    std::vector<std::unique_ptr<MyDmm>> dmms;
    std::vector<std::unique_ptr<MqttPublisher>> publishers;
    m_logger = std::make_unique<MeterLogger>(nullptr); // the broker only
    const QList<HIDDeviceInfo> bridges = makeBenchPortivo()->getAttachedBridges();
    QCOMPARE(bridges.size(), 2);
    for (int i = 0; i < 2; ++i) {
        portivos.push_back(makeBenchPortivo());
        dmms.push_back(std::make_unique<MyDmm>(portivos.back().get()));
        dmms.back()->setReplyTimeout(300);
        dmms.back()->setSampleRate(0);
        // The second argument names the level below the prefix, so these publish to
        // lab/bridge0/... and lab/bridge1/...
        publishers.push_back(std::make_unique<MqttPublisher>(target, QString("bridge%1").arg(i),
                                                             MqttPublisher::DefaultQueueLimit));
        QString error;
        QVERIFY2(publishers.back()->start(&error), qPrintable(error));
        // With no file there is no header to wait for, so a meter can be opened as soon as it is
        // added with its started publisher.
        m_logger->addMeter(dmms.back().get(), {bridges[i].devicePath}, publishers.back().get());
        QVERIFY(dmms.back()->openDevice(bridges[i]));
    }
    QVERIFY(QTest::qWaitFor(
        [&] {
            return subscriber.seqs("lab/bridge0/reading").size() >= 2 &&
                   subscriber.seqs("lab/bridge1/reading").size() >= 2;
        },
        10000));

    // The Zarnik's stream ends with its own status; the Tamrix stays online and goes on.
    QVERIFY(meterbench::detach(zarnik));
    // The whole history of the topic is compared, so a status sent twice would fail as well as a
    // missing one.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return subscriber.payloads("lab/bridge0/status") == QStringList({"online", "offline"});
        },
        10000));
    const int tamrixReadings = subscriber.seqs("lab/bridge1/reading").size();
    QVERIFY(QTest::qWaitFor(
        [&] { return subscriber.seqs("lab/bridge1/reading").size() >= tamrixReadings + 3; },
        10000));
    QCOMPARE(subscriber.payloads("lab/bridge1/status"), QStringList({"online"}));
    QVERIFY(!m_logger->isFinished());

    QSignalSpy done(m_logger.get(), &MeterLogger::finished);
    m_logger->finish(MeterLogger::Done);
    // finish() may emit before wait() begins to listen, and wait() reports new signals only. The
    // spy has counted such a signal, so its size decides then.
    QVERIFY(done.wait(10000) || done.size() == 1);
    QCOMPARE(done.first().first().toInt(), int(MeterLogger::Done));
    // The last status travels through the broker and may arrive after finished was emitted, so it
    // needs a wait of its own.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return subscriber.payloads("lab/bridge1/status") == QStringList({"online", "offline"});
        },
        5000));
    // Both streams numbered through the one run, each in order.
    const QList<int> seqs =
        subscriber.seqs("lab/bridge0/reading") + subscriber.seqs("lab/bridge1/reading");
    // A set drops duplicates. With 1, 3 from one bridge and 2, 4 from the other it holds four
    // numbers, equal to the count of the logger; a number used twice or a lost message would make
    // it smaller.
    QCOMPARE(QSet<int>(seqs.begin(), seqs.end()).size(), m_logger->linesWritten());
    // Releases the logger while the local meters and publishers still exist.
    m_logger.reset();
}

// The broker holds a description of what the meter measures. It must be renewed when the function
// changes, and not with every reading.
void TestMeterLogger::descriptionFollowsTheDial()
{
    // Subscribes to everything, because the discovery topic lies outside lab/.
    LabBroker lab("#");
    QVERIFY(lab.isReady());
    const int port = lab.port;
    const MqttSubscriber &subscriber = lab.subscriber;

    const int bridge = attachSteadyBridge(meterbench::BridgeKind::Zarnik, 2.5);
    const MqttTarget target = localTarget(port);
    MqttPublisher publisher(target, "ZK100000", MqttPublisher::DefaultQueueLimit);
    QString error;
    QVERIFY2(publisher.start(&error), qPrintable(error));
    const std::unique_ptr<Portivo> portivo = makeBenchPortivo();
    MyDmm dmm(portivo.get());
    dmm.setReplyTimeout(300);
    dmm.setSampleRate(0);
    m_logger = std::make_unique<MeterLogger>(nullptr);
    // Set before the meter is added; the config topic below starts with this prefix.
    m_logger->setDiscoveryPrefix("homeassistant");
    const QList<HIDDeviceInfo> bridges = portivo->getAttachedBridges();
    QCOMPARE(bridges.size(), 1);
    m_logger->addMeter(&dmm, {bridges.first().devicePath, "ZK100000", "Zarnik", "", "RX730F"},
                       &publisher);
    QVERIFY(dmm.openDevice(bridges.first()));

    const QString meta = "lab/ZK100000/meta";
    const QString config = "homeassistant/sensor/meterdesk_ZK100000/config";
    const QString reading = "lab/ZK100000/reading";
    // Several readings of the same function first, otherwise one description per function could
    // not be told from one per reading.
    QVERIFY(QTest::qWaitFor([&] { return subscriber.on(reading).size() >= 5; }, 10000));
    // Turning the dial: the resistance function, described anew before its first reading.
    meterbench::setFunction(bridge, 6);
    // Descriptions and readings both carry the function under the same key, so one helper serves
    // for both.
    const auto functionOf = [](const MqttMessage &message) {
        return QJsonDocument::fromJson(message.payload).object().value("function").toString();
    };
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QList<MqttMessage> readings = subscriber.on(reading);
            return std::count_if(readings.begin(), readings.end(),
                                 [&](const MqttMessage &m) { return functionOf(m) == "RES"; }) >= 3;
        },
        10000));
    QSignalSpy done(m_logger.get(), &MeterLogger::finished);
    m_logger->finish(MeterLogger::Done);
    QVERIFY(done.wait(10000) || done.size() == 1);

    // Once per function, not once per reading, and in the stream where the dial turned: the
    // description of RES after the last DCV reading and before the first RES reading.
    const QList<MqttMessage> metas = subscriber.on(meta);
    QCOMPARE(metas.size(), 2);
    QCOMPARE(functionOf(metas.at(0)), QString("DCV"));
    QCOMPARE(functionOf(metas.at(1)), QString("RES"));
    QCOMPARE(subscriber.on(config).size(), 2);
    // Replays the messages in order of arrival and remembers the last description. A RES reading
    // that came before its description would compare "meta RES" with "meta DCV" and fail; a
    // reading before any description would meet an empty string.
    QString last;
    for (const MqttMessage &message : subscriber.messages()) {
        if (message.topic == meta)
            last = "meta " + functionOf(message);
        else if (message.topic == reading)
            QCOMPARE("meta " + functionOf(message), last);
    }
    const QJsonObject ohms = QJsonDocument::fromJson(subscriber.on(config).last().payload).object();
    QCOMPARE(ohms.value("unit_of_measurement").toString(), QString("\u03A9"));
    // Resistance has no device class here, and the key must be absent rather than empty.
    QVERIFY(!ohms.contains("device_class"));

    // Retained: a later subscriber learns the current function at once.
    MqttSubscriber late(port, meta.toUtf8());
    QVERIFY(QTest::qWaitFor([&] { return !late.messages().isEmpty(); }, 10000));
    QVERIFY(late.messages().first().retained);
    QCOMPARE(functionOf(late.messages().first()), QString("RES"));
    m_logger.reset();
}

void TestMeterLogger::durationWaitsInPieces_data()
{
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<qint64>("wait");

    // 86400000 ms, the longest single wait expected below.
    const qint64 day = 24 * 3600 * 1000;
    QTest::newRow("half a second") << qint64(500) << qint64(500);
    // The limit itself is not shortened.
    QTest::newRow("one day") << day << day;
    // 4294968 s and 3000000 s: beyond an int of milliseconds, which once wrapped to 0.7 s and
    // to a negative wait.
    QTest::newRow("4294968 s") << qint64(4294968000) << day;
    QTest::newRow("3000000 s") << qint64(3000000000) << day;
    QTest::newRow("1e8 s") << qint64(100000000000) << day;
    // An end that has already passed means no wait, not a negative one.
    QTest::newRow("past") << qint64(-20) << qint64(0);
}

void TestMeterLogger::durationWaitsInPieces()
{
    QFETCH(qint64, remaining);
    QFETCH(qint64, wait);
    // Longer times are cut to a day. Asked again after each piece, 3000000 s would take 34 full
    // days and a last wait of 62400000 ms. Squeezed into 32 bits, 4294968000 would leave 704.
    QCOMPARE(MeterLogger::nextDurationWaitMs(remaining), wait);
    QVERIFY(wait <= std::numeric_limits<int>::max());
}

// Running out of time ends the log as the count does: with Done and a closed meter, although the
// bridge is still attached.
void TestMeterLogger::durationEndsLog()
{
    start();
    QSignalSpy done(m_logger.get(), &MeterLogger::finished);
    m_logger->setDuration(0.3);
    QVERIFY(done.wait(5000));
    QCOMPARE(done.first().first().toInt(), int(MeterLogger::Done));
    QVERIFY(!m_dmm->isOpen());
}

void TestMeterLogger::bridgesAdopted_data()
{
    // With 0 the logger starts without any meter and must not take that as the end.
    QTest::addColumn<int>("atStart"); // bridges attached before the logger starts
    QTest::addColumn<bool>("all");
    QTest::addColumn<bool>("wait");

    QTest::newRow("--all takes a bridge plugged in later") << 1 << true << false;
    QTest::newRow("--wait with no bridge takes the first") << 0 << false << true;
    QTest::newRow("--all --wait with no bridge") << 0 << true << true;
}

// Here LoggedBridges builds the meters and adds them to the logger, both for the bridges present
// at the start and for those it finds later.
void TestMeterLogger::bridgesAdopted()
{
    QFETCH(int, atStart);
    QFETCH(bool, all);
    QFETCH(bool, wait);

    for (int i = 0; i < atStart; ++i)
        attachSteadyBridge(meterbench::BridgeKind::Zarnik, 2.5);
    m_file = std::make_unique<QFile>(m_dir.filePath(QTest::currentDataTag() + QString(".csv")));
    QVERIFY(m_file->open(QIODevice::WriteOnly | QIODevice::Truncate));
    m_logger = std::make_unique<MeterLogger>(m_file.get());
    m_logger->setDeviceColumn(true);
    m_logger->setWait(wait, all);
    MeterLogOptions options;
    options.rate = 0;
    options.model = "RX730F";
    options.all = all;
    LoggedBridges bridges(options, m_logger.get());
    // Short enough for several polls to fit into the fixed waits of 500 and 800 ms below, which
    // check that nothing is adopted.
    bridges.setPollInterval(200);
    QString problem;
    // In the rows with no bridge this list is empty, and add() must still succeed.
    QVERIFY2(bridges.add(makeBenchPortivo()->getAttachedBridges(), &problem), qPrintable(problem));
    bridges.setAdopt(all ? LoggedBridges::Adopt::Any : LoggedBridges::Adopt::First);
    QCOMPARE(m_logger->waitingText(), QString("waiting for any bridge"));
    // A bridge already being logged must not be found again and added a second time while polling
    // goes on.
    QTest::qWait(500);
    QCOMPARE(bridges.count(), atStart);

    const int tamrix = attachSteadyBridge(meterbench::BridgeKind::Tamrix, 1.25);
    const QString tamrixPath = QString::fromStdString(meterbench::devicePath(tamrix));
    // Picks a bridge by its value: 2.500 for one present at the start, 1.250 for the one plugged
    // in later.
    const auto linesOf = [&](const QString &value) {
        int n = 0;
        for (const QString &line : fileLines())
            n += line.section(',', 5, 5) == value;
        return n;
    };
    QVERIFY(QTest::qWaitFor([&] { return linesOf("1.250") >= 3; }, 10000));
    QCOMPARE(bridges.count(), atStart + 1);
    if (atStart > 0)
        QVERIFY(linesOf("2.500") >= 3);
    // Only --all takes a second one.
    attachSteadyBridge(meterbench::BridgeKind::Zarnik, 0.5);
    if (all) {
        QTRY_COMPARE_WITH_TIMEOUT(bridges.count(), atStart + 2, 10000);
    } else {
        // Nothing happening cannot be waited for as a condition, so this branch lets a fixed time
        // pass and checks that the count has not moved.
        QTest::qWait(800);
        QCOMPARE(bridges.count(), atStart + 1);
    }

    // The last one gone: the end, unless it waits.
    for (int bridge : meterbench::bridges())
        meterbench::detach(bridge);
    QSignalSpy done(m_logger.get(), &MeterLogger::finished);
    if (wait) {
        // With waiting on, the loss of the last bridge must not end the log, so the test ends it
        // with finish() below.
        QVERIFY(!done.wait(1500));
        QVERIFY(m_logger->waitingText().startsWith("waiting for"));
        m_logger->finish(MeterLogger::Done);
    }
    // The size is looked at first, because finished may already have been emitted.
    QVERIFY(done.size() == 1 || done.wait(5000));
    QCOMPARE(done.first().first().toInt(), int(wait ? MeterLogger::Done : MeterLogger::BridgeGone));
    QVERIFY(fileLines().join('\n').contains(tamrixPath));
    m_logger.reset();
}

// Follows one bridge through its states. The status topic collects online, offline when unplugged,
// online when back, stale when silent, online again and offline at the end; the waits count up to
// these six.
void TestMeterLogger::statusFollowsTheBridge()
{
    LabBroker lab("lab/#");
    QVERIFY(lab.isReady());
    const int port = lab.port;
    const MqttSubscriber &subscriber = lab.subscriber;

    const int bridge = attachSteadyBridge(meterbench::BridgeKind::Zarnik, 2.5);
    m_logger = std::make_unique<MeterLogger>(nullptr);
    m_logger->setStaleAfter(1000);
    // Waiting keeps the run alive while its only bridge is unplugged.
    m_logger->setWait(true, false);
    MeterLogOptions options;
    options.rate = 0;
    options.model = "RX730F";
    // With a broker in the options the test creates no publisher of its own; LoggedBridges sees to
    // it.
    options.mqtt = localTarget(port);
    LoggedBridges bridges(options, m_logger.get());
    QString problem;
    QVERIFY2(bridges.add(makeBenchPortivo()->getAttachedBridges(), &problem), qPrintable(problem));
    bridges.meter(0)->setReplyTimeout(300);

    // The topics are named after the serial number, so a bridge that comes back publishes where it
    // did before.
    const QString serial = QString::fromStdString(meterbench::identity(bridge).serialNumber);
    const QString status = "lab/" + serial + "/status";
    const QString reading = "lab/" + serial + "/reading";
    const auto statuses = [&] { return subscriber.payloads(status); };
    const auto readings = [&] { return subscriber.on(reading).size(); };
    QVERIFY(QTest::qWaitFor([&] { return readings() >= 3; }, 10000));

    // Unplugged, then the same bridge back: offline, online, and the readings go on.
    QVERIFY(meterbench::detach(bridge));
    QVERIFY(QTest::qWaitFor([&] { return statuses().size() == 2; }, 10000));
    QVERIFY2(m_logger->waitingText().contains(serial), qPrintable(m_logger->waitingText()));
    QVERIFY(meterbench::plug(bridge));
    QVERIFY(QTest::qWaitFor([&] { return statuses().size() == 3; }, 10000));
    // Counted after the bridge is back, so the three further readings must come from the new
    // connection.
    const int beforeSilence = readings();
    QVERIFY(QTest::qWaitFor([&] { return readings() >= beforeSilence + 3; }, 10000));

    // Silent: stale after a second without a reading, online with the next.
    meterbench::Faults faults;
    // The bridge stays attached but gives no readings, which must be reported as stale and not as
    // offline.
    faults.silent = true;
    meterbench::setFaults(bridge, faults);
    QVERIFY(QTest::qWaitFor([&] { return statuses().size() == 4; }, 10000));
    // An empty set of faults lets the bridge answer again.
    meterbench::setFaults(bridge, {});
    QVERIFY(QTest::qWaitFor([&] { return statuses().size() == 5; }, 10000));
    QCOMPARE(statuses(), QStringList({"online", "offline", "online", "stale", "online"}));

    QSignalSpy done(m_logger.get(), &MeterLogger::finished);
    m_logger->finish(MeterLogger::Done);
    QVERIFY(done.wait(10000) || done.size() == 1);
    QVERIFY(QTest::qWaitFor([&] { return statuses().size() == 6; }, 5000));
    QCOMPARE(statuses().last(), QString("offline"));
    // One count through the unplug and the silence: no reading lost, none twice.
    QList<int> bridgeSeqs;
    // bridge_seq must run 1, 2, 3 and so on without starting over after the reconnect. As there is
    // one bridge, its length also equals the logger's total.
    for (const MqttMessage &message : subscriber.on(reading))
        bridgeSeqs << QJsonDocument::fromJson(message.payload).object().value("bridge_seq").toInt();
    for (int i = 0; i < bridgeSeqs.size(); ++i)
        QCOMPARE(bridgeSeqs.at(i), i + 1);
    QCOMPARE(bridgeSeqs.size(), m_logger->linesWritten());
    m_logger.reset();
}

// Runs with a QCoreApplication: the event loop is needed, a display is not.
QTEST_GUILESS_MAIN(TestMeterLogger)
#include "TestMeterLogger.moc"
