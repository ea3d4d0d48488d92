// SPDX-License-Identifier: MIT
// meterlog publishing to a real mosquitto broker on a free local port: readings in order with
// their seq, the retained status, description and last will, the topics by serial number or
// path, Home Assistant's discovery, a broker restart mid-run, the queue bound, the password
// from the environment, a file or systemd's credentials, the reasons a connection fails and
// the spool that outlives a run.

#include "MqttBroker.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// QoS 1 may repeat a message after a reconnect, never lose or reorder one: the first arrivals
// are exactly first, first + 1, ..., and every repeat is of one that came before.
QString orderProblem(const QList<int> &seqs, int first, int last)
{
    // For 1..3, the arrivals 1, 2, 2, 3 move next to 2 and 3, skip the second 2 because it is
    // below next, and end with next at 4. The arrivals 1, 3 stop at the 3 with "seq 3 came before
    // 2".
    int next = first;
    for (int seq : seqs) {
        if (seq == next)
            ++next;
        else if (seq > next)
            return QString("seq %1 came before %2").arg(seq).arg(next);
    }
    // The loop only sees a gap when a later number follows it, so a missing tail is caught here:
    // 1, 2 for 1..3 leaves next at 3 instead of 4. An empty list reports first as the one that
    // never came.
    if (next != last + 1)
        return QString("seq %1 of %2..%3 never came").arg(next).arg(first).arg(last);
    // A null string is also empty, so callers test the result with isEmpty() and print it as the
    // failure text.
    return QString();
}

// The bridge's name in the topics, the messages and the spool file's name.
const QString BridgeName = QStringLiteral("ZK100000");
// Built from BridgeName while the program starts. Globals of one source file are initialised from
// top to bottom, so BridgeName has to stay above the two topics.
const QString ReadingTopic = "lab/" + BridgeName + "/reading";
const QString StatusTopic = "lab/" + BridgeName + "/status";

} // namespace

// Qt Test runs the private slots as test cases and feeds each row of an X_data slot to X. The
// cases share nothing but the members below, which init() fills anew and cleanup() empties, so a
// case can replace the broker or start meterlog several times without touching the next one.
class TestMeterLogMqtt : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for each single data
    // row, so two rows never meet in one folder or with one broker's retained messages.
    void init();
    void cleanup();

    void readingsInOrderWithStatus();
    void lastWillAfterKill_data();
    void lastWillAfterKill();
    void brokerRestartLosesNothing();
    void queueBoundDropsOldest();
    void topicsNameTheBridge_data();
    void topicsNameTheBridge();
    void discoveryRetained_data();
    void discoveryRetained();
    void passwordFromEnvironment();
    void passwordSources_data();
    void passwordSources();
    void tlsChecksTheBroker_data();
    void tlsChecksTheBroker();
    void spoolOutlivesKill();
    void spoolSendsNothingTwice();

private:
    void startMeterlog(const QStringList &args, const QString &bench = "zarnik:A:DCV",
                       const QString &password = {}, const QString &credentials = {});
    // A broker that takes only the user ann with `password` (and the test's own client).
    void startBrokerWithPassword(const QString &password);
    // Handed to meterlog as STATE_DIRECTORY. It stays the same for all runs within one test, which
    // is how a second run finds the spool of the first, and it goes away with m_dir.
    QString spoolDir() const { return m_dir->filePath("state"); }
    QString url(const QString &user = {}) const
    {
        const QString login = user.isEmpty() ? QString() : user + '@';
        return "mqtt://" + login + "127.0.0.1:" + QString::number(m_port) + "/lab";
    }

    // Declared first and therefore destroyed last, after the broker and the process that work in
    // the folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_port = 0;
    std::unique_ptr<MqttBroker> m_broker;
    std::unique_ptr<QProcess> m_meterlog;
};

void TestMeterLogMqtt::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The port is picked once per test and kept, so a broker that is stopped and started again, or
    // replaced by one with other options, is found under the same address.
    m_port = freePort();
    QVERIFY(m_port > 0);
    // Only prepared here, not started: some tests exchange it for a broker with other options on
    // the same port, which works because nothing is listening there yet.
    m_broker =
        std::make_unique<MqttBroker>(m_dir->path(), m_port, QStringList{"allow_anonymous true"});
}

void TestMeterLogMqtt::cleanup()
{
    // Null when the test never got as far as starting meterlog. Otherwise it may still run, since
    // a failed check returns from the test at once. kill() only sends the signal, so the wait is
    // needed before the broker and the folder go.
    if (m_meterlog) {
        m_meterlog->kill();
        m_meterlog->waitForFinished();
        m_meterlog.reset();
    }
    m_broker.reset();
    // The folder goes last: the broker was given it, and its password file and certificates lie in
    // it.
    m_dir.reset();
}

// Starts meterlog on virtual meters and returns once the process runs, not once it has connected;
// callers wait for a message or for the exit. An empty password or credentials argument leaves
// that variable unset by this call.
void TestMeterLogMqtt::startMeterlog(const QStringList &args, const QString &bench,
                                     const QString &password, const QString &credentials)
{
    // Begins with the test's own environment so that things like PATH and library paths still
    // hold, then sets what the test controls on top.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("METERDESK_HID", "virtual");
    // A comma-separated list with one entry per meter. With "zarnik:A:DCV,tamrix:A:RES" the first
    // becomes /dev/virtual/hidraw0 and the second /dev/virtual/hidraw1, an order the tests rely
    // on.
    env.insert("METERDESK_BENCH", bench);
    env.insert("METERDESK_ZARNIK_PAUSE_MS", "1");
    env.insert("METERLOG_MQTT_RETRY_MS", "500");
    env.insert("STATE_DIRECTORY", spoolDir());
    if (!password.isEmpty())
        env.insert("METERLOG_MQTT_PASSWORD", password);
    // Removed first because the tests may themselves run under systemd, and an inherited
    // credentials folder would then decide which password meterlog takes.
    env.remove("CREDENTIALS_DIRECTORY");
    if (!credentials.isEmpty())
        env.insert("CREDENTIALS_DIRECTORY", credentials);
    // Assigning a new process destroys the previous one, together with any output not read yet, so
    // a test with two runs must read the first run's output before it starts the second.
    m_meterlog = std::make_unique<QProcess>();
    m_meterlog->setProcessEnvironment(env);
    // METERLOG_PATH comes from the build as a string literal, which QStringLiteral needs; a
    // variable would not compile here.
    m_meterlog->start(QStringLiteral(METERLOG_PATH), args);
    QVERIFY(m_meterlog->waitForStarted());
}

void TestMeterLogMqtt::readingsInOrderWithStatus()
{
    QVERIFY(m_broker->start());
    MqttSubscriber subscriber(m_port, "lab/#");
    // Without this wait meterlog could publish before the subscription exists. Readings from that
    // time would be missing, and of the status only the retained last value would be seen.
    QVERIFY(QTest::qWaitFor([&] { return subscriber.isSubscribed(); }, 20000));
    const int count = 25;
    startMeterlog({"--rate", "0", "-n", QString::number(count), "--mqtt", url(), "-o", "-"});
    QVERIFY(m_meterlog->waitForFinished(30000));
    const QString errors = QString::fromUtf8(m_meterlog->readAllStandardError());
    QVERIFY2(m_meterlog->exitCode() == 0, qPrintable(errors));
    // The file output beside the broker: the header and every line.
    QCOMPARE(m_meterlog->readAllStandardOutput().count('\n'), count + 1);

    // The process being gone does not mean the subscriber has read everything. Since offline is
    // published after the last reading, its arrival as the second status message shows that the
    // readings are in.
    QVERIFY(QTest::qWaitFor([&] { return subscriber.on(StatusTopic).size() >= 2; }, 10000));
    const QList<int> seqs = subscriber.seqs(ReadingTopic);
    QVERIFY2(orderProblem(seqs, 1, count).isEmpty(), qPrintable(orderProblem(seqs, 1, count)));
    // orderProblem lets repeats pass. The connection does not break in this test, so the exact
    // number is asked for as well: 25 readings, none twice.
    QCOMPARE(seqs.size(), count);
    const QJsonObject first =
        QJsonDocument::fromJson(subscriber.on(ReadingTopic).first().payload).object();
    QCOMPARE(first.value("device").toString(), QString("/dev/virtual/hidraw0"));
    QCOMPARE(first.value("base_unit").toString(), QString("V"));
    QCOMPARE(subscriber.payloads(StatusTopic), QStringList({"online", "offline"}));
    // online before the first reading, offline after the last
    const QList<MqttMessage> all = subscriber.messages();
    // Looks at the messages of all topics under lab/ together, so the description too has to come
    // between online and offline.
    QCOMPARE(all.first().topic, StatusTopic);
    QCOMPARE(all.last().topic, StatusTopic);

    // A late subscriber finds the state retained.
    MqttSubscriber late(m_port, StatusTopic.toUtf8());
    QVERIFY(QTest::qWaitFor([&] { return !late.messages().isEmpty(); }, 20000));
    QCOMPARE(late.messages().first().payload, QByteArray("offline"));
    QVERIFY(late.messages().first().retained);
}

// One row per bench with the status topics it must produce. The second row shows that two bridges
// each get a status, and a will, of their own.
void TestMeterLogMqtt::lastWillAfterKill_data()
{
    QTest::addColumn<QString>("bench");
    QTest::addColumn<QStringList>("topics");
    QTest::newRow("one bridge") << "zarnik:A:DCV" << QStringList{StatusTopic};
    QTest::newRow("two bridges") << "zarnik:A:DCV,tamrix:A:RES"
                                 << QStringList{StatusTopic, "lab/00A3F201/status"};
}

void TestMeterLogMqtt::lastWillAfterKill()
{
    QFETCH(QString, bench);
    QFETCH(QStringList, topics);

    QVERIFY(m_broker->start());
    startMeterlog({"--all", "--rate", "0", "--mqtt", url()}, bench);
    // Subscribed after meterlog was started, so online may arrive live or as the retained copy.
    // Either way it arrives once, which is what the comparison below expects.
    MqttSubscriber subscriber(m_port, "lab/+/status");
    // Compares the whole list of payloads for each topic, so a status that comes twice keeps it
    // false just like one that is missing.
    const auto allSay = [&](const MqttSubscriber &s, const QStringList &payloads) {
        for (const QString &topic : topics) {
            if (s.payloads(topic) != payloads)
                return false;
        }
        return true;
    };
    QVERIFY(QTest::qWaitFor([&] { return allSay(subscriber, {"online"}); }, 10000));
    // Retained while logging: a subscriber that comes later still learns it.
    {
        // In a block of its own, so this client is gone before the kill and the one below starts
        // with an empty list.
        MqttSubscriber late(m_port, "lab/+/status");
        QVERIFY(QTest::qWaitFor([&] { return allSay(late, {"online"}); }, 20000));
        for (const MqttMessage &message : late.messages())
            QVERIFY(message.retained);
    }

    ::kill(pid_t(m_meterlog->processId()), SIGKILL);
    // SIGKILL cannot be caught, so meterlog has no chance to publish offline itself. The offline
    // awaited next can only be the will that the broker sends when the connections break.
    QVERIFY(m_meterlog->waitForFinished(5000));
    // The broker's last will for each bridge's own connection.
    QVERIFY(QTest::qWaitFor([&] { return allSay(subscriber, {"online", "offline"}); }, 10000));
    // A client without history gets only what is retained. One message per topic, saying offline,
    // means that the will was itself retained and replaced the earlier online.
    MqttSubscriber late(m_port, "lab/+/status");
    QVERIFY(QTest::qWaitFor([&] { return late.messages().size() == topics.size(); }, 20000));
    for (const MqttMessage &message : late.messages()) {
        QCOMPARE(message.payload, QByteArray("offline"));
        QVERIFY(message.retained);
    }
}

void TestMeterLogMqtt::brokerRestartLosesNothing()
{
    QVERIFY(m_broker->start());
    // Named, like the subscriber in queueBoundDropsOldest, so that its session outlasts the
    // restart and readings published before it has reconnected still reach it.
    MqttSubscriber subscriber(m_port, "lab/#", "restart-subscriber");
    QVERIFY(QTest::qWaitFor([&] { return subscriber.isSubscribed(); }, 20000));
    const int count = 100;
    startMeterlog({"--rate", "0", "-n", QString::number(count), "--mqtt", url()});
    // Ten readings prove that the connection stood before the broker is stopped. The run must
    // still have readings to go at that point, or there would be no loss and no reconnect to find
    // in its messages.
    QVERIFY(QTest::qWaitFor([&] { return subscriber.seqs(ReadingTopic).size() >= 10; }, 10000));

    // Several seconds without a broker while the meter goes on, then the same broker again.
    m_broker->stop();
    QTest::qWait(4000);
    QVERIFY(m_broker->start());
    QVERIFY(m_meterlog->waitForFinished(60000));
    const QString errors = QString::fromUtf8(m_meterlog->readAllStandardError());
    QVERIFY2(m_meterlog->exitCode() == 0, qPrintable(errors));
    QVERIFY2(errors.contains("lost the MQTT broker"), qPrintable(errors));
    QVERIFY2(errors.contains("reconnected to the MQTT broker"), qPrintable(errors));
    QVERIFY2(!errors.contains("not delivered"), qPrintable(errors));

    // Waits for the last number itself and not for 100 messages: with repeats after the reconnect,
    // the hundredth message can arrive before seq 100 does.
    QVERIFY(QTest::qWaitFor([&] { return subscriber.seqs(ReadingTopic).contains(count); }, 20000));
    const QList<int> seqs = subscriber.seqs(ReadingTopic);
    // No check of the size here, unlike in readingsInOrderWithStatus, because a reading whose
    // acknowledgement was lost in the restart may rightly come twice.
    QVERIFY2(orderProblem(seqs, 1, count).isEmpty(), qPrintable(orderProblem(seqs, 1, count)));
    // The description again after the reconnect, for a broker that has forgotten it (the
    // broker's retained copy on the subscriber's own reconnect aside).
    int published = 0;
    // Adds the bool as 0 or 1. A message passed on live to an existing subscription has the retain
    // flag cleared, so only actual publishes count: one after the first connect and one after the
    // reconnect, 2 in all.
    for (const MqttMessage &message : subscriber.on("lab/" + BridgeName + "/meta"))
        published += !message.retained;
    QCOMPARE(published, 2);
}

void TestMeterLogMqtt::topicsNameTheBridge_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("ids"); // of the Zarnik and the Tamrix

    // The first two rows expect the same topics, which fixes the serial number as the default. The
    // third shows how a path becomes a topic level: /dev/virtual/hidraw0 loses /dev/ and its slash
    // turns into an underscore.
    QTest::newRow("serial numbers") << QStringList{} << QStringList{"ZK100000", "00A3F201"};
    QTest::newRow("serial asked for")
        << QStringList{"--mqtt-id", "serial"} << QStringList{"ZK100000", "00A3F201"};
    QTest::newRow("paths, as before")
        << QStringList{"--mqtt-id", "path"} << QStringList{"virtual_hidraw0", "virtual_hidraw1"};
}

void TestMeterLogMqtt::topicsNameTheBridge()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, ids);

    QVERIFY(m_broker->start());
    MqttSubscriber subscriber(m_port, "lab/#");
    QVERIFY(QTest::qWaitFor([&] { return subscriber.isSubscribed(); }, 20000));
    const int count = 8;
    // The eight readings are the total for both bridges, not eight each. How they divide is left
    // open, so the test adds up both topics at the end and compares the sum.
    startMeterlog(
        args + QStringList{"--all", "--rate", "0", "-n", QString::number(count), "--mqtt", url()},
        "zarnik:A:DCV,tamrix:A:RES");
    QVERIFY(m_meterlog->waitForFinished(30000));
    QVERIFY2(m_meterlog->exitCode() == 0, m_meterlog->readAllStandardError().constData());
    QVERIFY(QTest::qWaitFor(
        [&] { return subscriber.payloads("lab/" + ids.at(1) + "/status").size() >= 2; }, 10000));

    QSet<QString> topics;
    for (const MqttMessage &message : subscriber.messages())
        topics << message.topic;
    QSet<QString> expected;
    for (const QString &id : ids)
        expected << "lab/" + id + "/reading"
                 << "lab/" + id + "/status"
                 << "lab/" + id + "/meta";
    // Compared as sets, so a topic too many under lab/ fails as well as a missing one.
    QCOMPARE(topics, expected);
    const QStringList serials{"ZK100000", "00A3F201"};
    const QStringList functions{"DCV", "RES"};
    int readings = 0;
    for (int i = 0; i < 2; ++i) {
        // The JSON names the bridge by serial and path whatever the topic; each topic counts
        // its own readings from 1, so a gap in bridge_seq is a loss on that topic.
        int bridgeSeq = 0;
        for (const MqttMessage &message : subscriber.on("lab/" + ids.at(i) + "/reading")) {
            const QJsonObject json = QJsonDocument::fromJson(message.payload).object();
            QCOMPARE(json.value("serial").toString(), serials.at(i));
            QCOMPARE(json.value("device").toString(), "/dev/virtual/hidraw" + QString::number(i));
            // Stricter than orderProblem: the numbers must be 1, 2, 3 and so on, and even a repeat
            // fails. That is fair here since the broker stays up.
            QCOMPARE(json.value("bridge_seq").toInt(), ++bridgeSeq);
        }
        // Without this, a bridge that published nothing would pass, as the loop above would have
        // had nothing to check.
        QVERIFY(bridgeSeq > 0);
        readings += bridgeSeq;
        // One description, retained, before the first reading of its bridge.
        const QList<MqttMessage> meta = subscriber.on("lab/" + ids.at(i) + "/meta");
        QCOMPARE(meta.size(), 1);
        const QJsonObject description = QJsonDocument::fromJson(meta.first().payload).object();
        QCOMPARE(description.value("serial").toString(), serials.at(i));
        QCOMPARE(description.value("path").toString(), "/dev/virtual/hidraw" + QString::number(i));
        QCOMPARE(description.value("function").toString(), functions.at(i));
        QCOMPARE(description.value("bridge").toString(), QString(i == 0 ? "Zarnik" : "Tamrix"));
        // DCV and RES replies are in both tables: the default model is not settled by them.
        QCOMPARE(description.value("model").toString(), QString("Automatic"));
        // Only the presence of these keys is checked, not their values.
        QVERIFY(description.contains("unit") && description.contains("base_unit") &&
                description.contains("range"));
        const QList<MqttMessage> all = subscriber.messages();
        // Gives the position of a topic's first message among all that arrived, or the number of
        // messages if there is none. A missing description would therefore never count as coming
        // before a reading.
        const auto firstOf = [&](const QString &topic) {
            return std::find_if(all.begin(), all.end(),
                                [&](const MqttMessage &m) { return m.topic == topic; }) -
                   all.begin();
        };
        QVERIFY(firstOf("lab/" + ids.at(i) + "/meta") < firstOf("lab/" + ids.at(i) + "/reading"));
    }
    QCOMPARE(readings, count);
    MqttSubscriber late(m_port, "lab/+/meta");
    QVERIFY(QTest::qWaitFor([&] { return late.messages().size() == 2; }, 20000));
    for (const MqttMessage &message : late.messages())
        QVERIFY(message.retained);
}

void TestMeterLogMqtt::discoveryRetained_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("prefix");

    QTest::newRow("Home Assistant's prefix") << QStringList{"--mqtt-discovery"} << "homeassistant";
    QTest::newRow("a prefix of its own")
        << QStringList{"--mqtt-discovery", "--mqtt-discovery-prefix", "ha/test"} << "ha/test";
}

void TestMeterLogMqtt::discoveryRetained()
{
    QFETCH(QStringList, args);
    QFETCH(QString, prefix);

    QVERIFY(m_broker->start());
    startMeterlog(args + QStringList{"--all", "--rate", "0", "-n", "6", "--mqtt", url()},
                  "zarnik:A:DCV,tamrix:A:RES");
    QVERIFY(m_meterlog->waitForFinished(30000));
    QVERIFY2(m_meterlog->exitCode() == 0, m_meterlog->readAllStandardError().constData());

    // Found by a subscriber that comes after the run: retained.
    MqttSubscriber late(m_port, "#");
    QVERIFY(QTest::qWaitFor(
        [&] {
            int configs = 0;
            for (const MqttMessage &message : late.messages())
                configs += message.topic.startsWith(prefix + "/");
            // One configuration per meter. The slash added to the prefix above keeps a topic that
            // merely begins with the same letters from being counted.
            return configs == 2;
        },
        20000));
    // What differs between the two sensors. An empty deviceClass means that the key must be absent
    // from the JSON, not present and empty.
    struct Expected
    {
        QString id;
        QString unit;
        QString deviceClass;
    };
    // The unit is U+03A9, the Greek capital omega. The ohm sign U+2126 looks the same but is
    // another character and would fail the comparison.
    for (const Expected &sensor : {Expected{"ZK100000", "V", "voltage"},
                                   Expected{"00A3F201", QString("\u03A9"), QString()}}) {
        const QList<MqttMessage> found =
            late.on(prefix + "/sensor/meterdesk_" + sensor.id + "/config");
        QCOMPARE(found.size(), 1);
        QVERIFY(found.first().retained);
        const QJsonObject config = QJsonDocument::fromJson(found.first().payload).object();
        QCOMPARE(config.value("unique_id").toString(), "meterdesk_" + sensor.id);
        // These two topics must be the ones meterlog really publishes to, or Home Assistant would
        // show a sensor without values or one that is never available.
        QCOMPARE(config.value("state_topic").toString(), "lab/" + sensor.id + "/reading");
        QCOMPARE(config.value("availability_topic").toString(), "lab/" + sensor.id + "/status");
        QCOMPARE(config.value("value_template").toString(), QString("{{ value_json.value }}"));
        QCOMPARE(config.value("unit_of_measurement").toString(), sensor.unit);
        // Asked separately because toString() gives an empty string both for a missing key and for
        // an empty value, so the next comparison alone could not tell them apart.
        QCOMPARE(config.contains("device_class"), !sensor.deviceClass.isEmpty());
        QCOMPARE(config.value("device_class").toString(), sensor.deviceClass);
        QCOMPARE(config.value("device").toObject().value("identifiers").toArray(),
                 QJsonArray({"meterdesk_" + sensor.id}));
    }
}

void TestMeterLogMqtt::queueBoundDropsOldest()
{
    // A subscriber the broker keeps a session for, so that it misses nothing on its return.
    QVERIFY(m_broker->start());
    // The subscription has to be made while the broker is up; only then does the broker know of it
    // when it comes back and meterlog delivers its queue.
    MqttSubscriber subscriber(m_port, ReadingTopic.toUtf8(), "queue-subscriber");
    QVERIFY(QTest::qWaitFor([&] { return subscriber.isSubscribed(); }, 20000));
    m_broker->stop();

    // No broker: the readings pile up, only the newest five stay.
    startMeterlog({"--rate", "0", "--mqtt", url(), "--mqtt-queue", "5", "-o", "-"});
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Waiting for output lets QProcess fetch what has arrived, and peek() leaves it in the
            // buffer, so each round counts from the start. Sixteen line ends are the header and 15
            // readings, three times what the queue holds.
            m_meterlog->waitForReadyRead(100);
            return m_meterlog->peek(1 << 20).count('\n') >= 16;
        },
        20000));
    QVERIFY(m_broker->start());
    // Eight is more than the five that were kept, so barring repeats some of them were taken after
    // the reconnect, and the join between the two parts is checked too.
    QVERIFY(QTest::qWaitFor([&] { return subscriber.seqs(ReadingTopic).size() >= 8; }, 40000));
    // SIGTERM and not a kill: meterlog is to end by itself with exit code 0 and report how many
    // readings it dropped.
    m_meterlog->terminate();
    QVERIFY(m_meterlog->waitForFinished(10000));
    const QString errors = QString::fromUtf8(m_meterlog->readAllStandardError());
    QCOMPARE(m_meterlog->exitCode(), 0);
    QVERIFY2(errors.contains("is full (5 readings); dropping the oldest"), qPrintable(errors));
    const QRegularExpression dropped("(\\d+) oldest readings of " + BridgeName + " were dropped");
    const QRegularExpressionMatch match = dropped.match(errors);
    QVERIFY2(match.hasMatch(), qPrintable(errors));

    // What arrived is the newest part, in order and without a gap: the five kept, then the
    // readings after the reconnect.
    const QList<int> seqs = subscriber.seqs(ReadingTopic);
    const int first = seqs.first();
    // Ties the reported number to what arrived: if "10 oldest readings" were dropped, these were 1
    // to 10 and the first to arrive must be 11.
    QCOMPARE(first, match.captured(1).toInt() + 1);
    QVERIFY2(orderProblem(seqs, first, seqs.last()).isEmpty(),
             qPrintable(orderProblem(seqs, first, seqs.last())));
}

void TestMeterLogMqtt::startBrokerWithPassword(const QString &password)
{
    const QString passwords = m_dir->filePath("passwords");
    // Only creates the file. Without -c, mosquitto_passwd adds to a file that must already exist.
    // The temporary QFile closes it again at the end of the statement.
    QFile(passwords).open(QIODevice::WriteOnly);
    QCOMPARE(QProcess::execute("mosquitto_passwd", {"-b", passwords, "ann", password}), 0);
    // Takes the place of the open broker from init(), which was never started, so the port is
    // still free.
    m_broker = std::make_unique<MqttBroker>(
        m_dir->path(), m_port, QStringList{"allow_anonymous false", "password_file " + passwords});
    QVERIFY(m_broker->start());
    // The test's own client needs the account too.
    QCOMPARE(QProcess::execute("mosquitto_passwd", {"-b", passwords, "test", "t"}), 0);
}

void TestMeterLogMqtt::passwordFromEnvironment()
{
    startBrokerWithPassword("s3cr3t-word");

    startMeterlog({"--rate", "0", "-n", "5", "--mqtt", url("ann"), "-o", "-"}, "zarnik:A:DCV",
                  "s3cr3t-word");
    QVERIFY(m_meterlog->waitForFinished(30000));
    // Both streams together, since the password must turn up neither in the readings nor in the
    // messages. The checks below look for its first part only, so that a shortened form would be
    // found too.
    const QByteArray output =
        m_meterlog->readAllStandardOutput() + m_meterlog->readAllStandardError();
    QVERIFY2(m_meterlog->exitCode() == 0, output.constData());
    QVERIFY2(output.contains("connected to the MQTT broker"), output.constData());
    QVERIFY(!output.contains("s3cr3t"));
    QVERIFY2(!output.contains("not delivered"), output.constData());

    // A wrong password is refused again and again: given up after a few tries, naming the user.
    QElapsedTimer waited;
    waited.start();
    // Without -n this run has no end of its own. That it finishes at all shows that the refusals
    // ended it, and the clock shows that it did not take long to give up.
    startMeterlog({"--rate", "0", "--mqtt", url("ann")}, "zarnik:A:DCV", "wrong");
    QVERIFY(m_meterlog->waitForFinished(30000));
    const QString refused = QString::fromUtf8(m_meterlog->readAllStandardError());
    QCOMPARE(m_meterlog->exitCode(), 2);
    QVERIFY2(refused.contains("refused the user ann for " + BridgeName +
                              " 3 times (Connection Refused: not authorised.); giving up"),
             qPrintable(refused));
    // The closing message says "refused the user" and so is not counted here. Three refusals
    // therefore gave one single line of this kind.
    QCOMPARE(refused.count("refused the connection"), 1);
    QVERIFY2(waited.elapsed() < 20000, qPrintable(QString::number(waited.elapsed())));
}

void TestMeterLogMqtt::passwordSources_data()
{
    // Each source holds "right", "wrong" or nothing; the first that holds one is used.
    QTest::addColumn<QString>("option");      // --mqtt-password-file
    QTest::addColumn<QString>("credentials"); // $CREDENTIALS_DIRECTORY/mqtt-password
    QTest::addColumn<QString>("environment"); // METERLOG_MQTT_PASSWORD
    QTest::addColumn<bool>("accepted");

    QTest::newRow("password file") << "right"
                                   << ""
                                   << "" << true;
    QTest::newRow("credentials folder") << ""
                                        << "right"
                                        << "" << true;
    QTest::newRow("file before credentials and environment") << "right"
                                                             << "wrong"
                                                             << "wrong" << true;
    QTest::newRow("credentials before environment") << ""
                                                    << "right"
                                                    << "wrong" << true;
    // A source that holds a wrong password is not skipped for the next one: the right password in
    // the environment does not help, and the run must fail.
    QTest::newRow("a wrong file wins over the environment") << "wrong"
                                                            << ""
                                                            << "right" << false;
    // The "-" creates the folder but no mqtt-password in it. That counts as holding nothing, so
    // the environment is used and the run succeeds.
    QTest::newRow("credentials folder without the file") << ""
                                                         << "-"
                                                         << "right" << true;
}

void TestMeterLogMqtt::passwordSources()
{
    QFETCH(QString, option);
    QFETCH(QString, credentials);
    QFETCH(QString, environment);
    QFETCH(bool, accepted);

    // The space and the colon inside must survive: only a line end may be cut off, and the colon
    // must not be taken for a separator.
    const QString password = QStringLiteral("pa ss:w0rd");
    startBrokerWithPassword(password);
    const auto textOf = [&](const QString &which) { return which == "right" ? password : "nope"; };
    QStringList args{"--rate", "0", "-n", "2", "--mqtt", url("ann")};
    if (!option.isEmpty()) {
        // The file object lives only in this block, so its content is written out and the file
        // closed before meterlog starts and reads it.
        QFile file(m_dir->filePath("password"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // As an editor leaves it: with the line end, which is not part of the password.
        file.write(textOf(option).toUtf8() + "\n");
        args << "--mqtt-password-file" << file.fileName();
    }
    QString credentialsDir;
    if (!credentials.isEmpty()) {
        credentialsDir = m_dir->filePath("credentials");
        QVERIFY(QDir().mkpath(credentialsDir));
        if (credentials != "-") {
            QFile file(credentialsDir + "/mqtt-password");
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Written without a line end, unlike the password file above, so both forms are
            // covered.
            file.write(textOf(credentials).toUtf8());
        }
    }
    startMeterlog(args, "zarnik:A:DCV", environment.isEmpty() ? QString() : textOf(environment),
                  credentialsDir);
    QVERIFY(m_meterlog->waitForFinished(30000));
    const QString errors = QString::fromUtf8(m_meterlog->readAllStandardError());
    // A refused password ends the run with 2, as in passwordFromEnvironment, although only two
    // readings were asked for.
    QVERIFY2(m_meterlog->exitCode() == (accepted ? 0 : 2), qPrintable(errors));
    QCOMPARE(errors.contains("refused the connection"), !accepted);
    QVERIFY(!errors.contains(password));
}

void TestMeterLogMqtt::tlsChecksTheBroker_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("caFile"); // empty: the system's store
    QTest::addColumn<bool>("plainPort");
    QTest::addColumn<QString>("reason"); // empty: it connects

    QTest::newRow("our CA") << "127.0.0.1"
                            << "ca.crt" << false << QString();
    QTest::newRow("system CA store only")
        << "127.0.0.1" << QString() << false << "certificate not trusted";
    QTest::newRow("another CA") << "127.0.0.1"
                                << "other.crt" << false << "certificate not trusted";
    // localhost leads to the same listener, but the certificate names only the address 127.0.0.1.
    // The CA is the right one here, so the name alone is at fault.
    QTest::newRow("host name mismatch") << "localhost"
                                        << "ca.crt" << false << "host name mismatch";
    // The listener answers in plain MQTT, so the connection fails before any certificate is seen.
    QTest::newRow("plain port") << "127.0.0.1"
                                << "ca.crt" << true << "TLS handshake failed";
}

void TestMeterLogMqtt::tlsChecksTheBroker()
{
    QFETCH(QString, host);
    QFETCH(QString, caFile);
    QFETCH(bool, plainPort);
    QFETCH(QString, reason);

    // A CA of our own and a server certificate for 127.0.0.1 signed by it, and a CA that
    // signed nothing.
    const QString dir = m_dir->path();
    // Runs in the test's folder, so the plain file names in the arguments land there. It counts as
    // a success only if openssl both finished in time and exited with 0.
    const auto openssl = [&](const QStringList &args) {
        QProcess process;
        process.setWorkingDirectory(dir);
        process.start("openssl", args);
        return process.waitForFinished(30000) && process.exitCode() == 0;
    };
    QFile extensions(dir + "/server.ext");
    QVERIFY(extensions.open(QIODevice::WriteOnly));
    // The address has to be in the certificate as an IP entry for the check of the host to match
    // it. It is passed while signing, since openssl x509 -req does not by default take extensions
    // over from the request.
    extensions.write("subjectAltName=IP:127.0.0.1\n");
    // Closed here so that the text is on disk before openssl reads it.
    extensions.close();
    // Two self-signed certificates, valid for two days. -nodes leaves the keys without a
    // passphrase, which nobody could type in during a test.
    for (const QString ca : {"ca", "other"})
        QVERIFY(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + ".key",
                         "-out", ca + ".crt", "-days", "2", "-subj", "/CN=meterdesk test " + ca}));
    QVERIFY(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
                     "server.csr", "-subj", "/CN=127.0.0.1"}));
    QVERIFY(
        openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                 "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "server.ext"}));

    // TLS on the test's port, a plain listener beside it for the subscriber.
    const int plainListener = freePort();
    // The order of these options matters: in mosquitto's configuration a listener line opens a new
    // listener, and TLS options belong to the one before them. Standing ahead of it, the
    // certificate lines apply to m_port and leave the second port plain.
    m_broker = std::make_unique<MqttBroker>(
        dir, m_port,
        QStringList{"cafile " + dir + "/ca.crt", "certfile " + dir + "/server.crt",
                    "keyfile " + dir + "/server.key", "allow_anonymous true",
                    QString("listener %1 127.0.0.1").arg(plainListener)});
    QVERIFY(m_broker->start());
    MqttSubscriber subscriber(plainListener, ReadingTopic.toUtf8());
    QVERIFY(QTest::qWaitFor([&] { return subscriber.isSubscribed(); }, 20000));

    // The URL says mqtts in all rows. Only the port changes, so the plain port row speaks TLS to a
    // listener that has none.
    const int port = plainPort ? plainListener : m_port;
    QStringList args{"--rate", "0",      "-n",
                     "3",      "--mqtt", QString("mqtts://%1:%2/lab").arg(host).arg(port)};
    if (!caFile.isEmpty())
        args << "--mqtt-cafile" << dir + '/' + caFile;
    startMeterlog(args);
    QVERIFY(m_meterlog->waitForFinished(30000));
    const QString errors = QString::fromUtf8(m_meterlog->readAllStandardError());
    // Readings the broker never took make the run fail.
    QCOMPARE(m_meterlog->exitCode(), reason.isEmpty() ? 0 : 2);
    if (reason.isEmpty()) {
        QVERIFY(QTest::qWaitFor([&] { return subscriber.seqs(ReadingTopic).size() == 3; }, 20000));
        QCOMPARE(subscriber.seqs(ReadingTopic), QList<int>({1, 2, 3}));
        QVERIFY2(!errors.contains("cannot connect"), qPrintable(errors));
    } else {
        // Said at once with its reason, and only once through the retries of the five seconds
        // the end waits for the broker. A loaded machine may cut a later handshake short,
        // which is then said as a reason of its own.
        const QString said = QString("cannot connect to the MQTT broker %1:%2 for %3: %4")
                                 .arg(host)
                                 .arg(port)
                                 .arg(BridgeName, reason);
        // The first failure reported must be the expected one. If neither text were there, both
        // positions would be -1 and equal, which the count on the next line rules out.
        QVERIFY2(errors.indexOf("cannot connect") == errors.indexOf(said), qPrintable(errors));
        QVERIFY2(errors.count(said) == 1, qPrintable(errors));
        QVERIFY2(errors.contains("MQTT messages were not delivered to the broker for "
                                 "/dev/virtual/hidraw0"),
                 qPrintable(errors));
        // Nothing can be waited for when nothing should come, so a stray reading is given a moment
        // to arrive before the list is checked.
        QTest::qWait(300);
        QVERIFY(subscriber.messages().isEmpty());
    }
}

void TestMeterLogMqtt::spoolOutlivesKill()
{
    // A subscriber the broker keeps a session for, then no broker while meterlog logs.
    QVERIFY(m_broker->start());
    MqttSubscriber subscriber(m_port, ReadingTopic.toUtf8(), "spool-subscriber");
    QVERIFY(QTest::qWaitFor([&] { return subscriber.isSubscribed(); }, 20000));
    m_broker->stop();
    startMeterlog({"--rate", "0", "--mqtt", url(), "-o", "-"});
    const int logged = 12;
    QVERIFY(QTest::qWaitFor(
        [&] {
            m_meterlog->waitForReadyRead(100);
            return m_meterlog->peek(1 << 20).count('\n') >= logged + 1; // and the header
        },
        20000));
    ::kill(pid_t(m_meterlog->processId()), SIGKILL);
    // Killed without warning, meterlog cannot save anything on its way out. What the next run
    // sends must have been on disk already.
    QVERIFY(m_meterlog->waitForFinished(5000));

    const QFileInfo spool(spoolDir() + "/mqtt-" + BridgeName + ".spool");
    QVERIFY(spool.exists());
    // Qt keeps the rights of owner, user, group and others in one hex digit each. Read and write
    // for the first two is 0x6600, with nothing for group and others, which is mode 0600. The user
    // digit stands for the account running the test, here the owner itself.
    QCOMPARE(int(spool.permissions() & 0x7777),
             int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
    // The same for the folder with the right to enter it added: 0x7700, or mode 0700.
    QCOMPARE(int(QFileInfo(spoolDir()).permissions() & 0x7777),
             int(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                 QFile::WriteUser | QFile::ExeUser));

    // The next run sends what the killed one had logged before its own reading.
    QVERIFY(m_broker->start());
    // One reading only, and its seq starts at 1 again. The subscriber thus gets the spooled 1, 2,
    // 3 and so on, followed by a single 1.
    startMeterlog({"--rate", "0", "-n", "1", "--mqtt", url()});
    QVERIFY(m_meterlog->waitForFinished(30000));
    const QString errors = QString::fromUtf8(m_meterlog->readAllStandardError());
    QVERIFY2(m_meterlog->exitCode() == 0, qPrintable(errors));
    QVERIFY2(errors.contains("readings of " + BridgeName +
                             " that the broker had not taken are sent first"),
             qPrintable(errors));
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QList<int> seqs = subscriber.seqs(ReadingTopic);
            // Both parts are needed: the very first spooled reading is also a 1, but then the list
            // has one entry. More than twelve entries ending in 1 means that the new run's reading
            // has come.
            return seqs.size() > logged && seqs.last() == 1;
        },
        20000));
    const QList<int> seqs = subscriber.seqs(ReadingTopic);
    // Counted from what arrived and not taken as 12, because meterlog may have logged more between
    // the last look at its output and the kill.
    const int spooled = seqs.size() - 1;
    // The list has exactly as many entries as there are numbers to cover, so a repeat would leave
    // no room for the last number and be reported as one that never came.
    QVERIFY2(orderProblem(seqs.mid(0, spooled), 1, spooled).isEmpty(),
             qPrintable(orderProblem(seqs.mid(0, spooled), 1, spooled)));
    QCOMPARE(seqs.mid(0, spooled).size(), spooled); // no repeats
    // A new QFileInfo, because the one above may still hold the size from before the second run.
    // Zero bytes mean that nothing is left to be sent a third time.
    QCOMPARE(QFileInfo(spool.filePath()).size(), qint64(0));
}

void TestMeterLogMqtt::spoolSendsNothingTwice()
{
    QVERIFY(m_broker->start());
    MqttSubscriber subscriber(m_port, ReadingTopic.toUtf8());
    QVERIFY(QTest::qWaitFor([&] { return subscriber.isSubscribed(); }, 20000));
    // Two complete runs with the same state folder. The second must find nothing left over, so the
    // "sent first" message may appear in neither.
    for (const int count : {5, 3}) {
        startMeterlog({"--rate", "0", "-n", QString::number(count), "--mqtt", url()});
        QVERIFY(m_meterlog->waitForFinished(30000));
        QCOMPARE(m_meterlog->exitCode(), 0);
        QVERIFY2(!m_meterlog->readAllStandardError().contains("sent first"), "a spool was left");
    }
    QVERIFY(QTest::qWaitFor([&] { return subscriber.seqs(ReadingTopic).size() >= 8; }, 20000));
    // The eight expected readings are there by now. The pause gives a ninth, sent twice, the time
    // to show up before the exact comparison.
    QTest::qWait(300);
    QCOMPARE(subscriber.seqs(ReadingTopic), QList<int>({1, 2, 3, 4, 5, 1, 2, 3}));
}

// A main() with QCoreApplication, so no display is needed, while QProcess and qWaitFor still get
// their event loop. As the class is declared in a .cpp file, its moc output has to be included
// after it.
QTEST_GUILESS_MAIN(TestMeterLogMqtt)
#include "TestMeterLogMqtt.moc"
