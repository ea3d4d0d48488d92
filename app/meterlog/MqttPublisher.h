// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <deque>
#include <memory>

struct mosquitto;
class ReadingSpool;

// Where the readings go: mqtt://[user@]host[:port]/topic/prefix or mqtts://...
struct MqttTarget
{
    QString host;
    int port = 1883;
    QString user;
    QString password; // from the environment, never from the command line
    QString prefix;
    bool tls = false;
    QString caFile; // empty: the system's CA store
    // A client certificate and its key, both or neither.
    QString certFile;
    QString keyFile;

    // False with a reason when the URL is not of that form or carries a password (also an
    // empty one) or a user name with an encoded colon.
    static bool parse(const QString &url, MqttTarget *target, QString *error);
};

// One bridge's readings on one broker connection of its own, so that the connection's last
// will marks exactly that bridge offline when the process dies. Readings are published with
// QoS 1 to <prefix>/<name>/reading in order; <prefix>/<name>/status holds "online" (retained)
// while logging and "offline" after, by the last will when the process dies;
// <prefix>/<name>/meta the bridge's description, retained.
//
// While the broker is away the readings wait in a queue of at most `queueLimit`, then the
// oldest are dropped. libmosquitto reconnects with a back-off that grows from 1 s to at most
// 30 s between attempts. A failed attempt is reported with its reason once, and again only when
// the reason changes; a broker that refuses the user name or password MaxAuthTries times in a
// row is given up (failed()).
class MqttPublisher : public QObject
{
    Q_OBJECT
public:
    MqttPublisher(const MqttTarget &target, const QString &name, int queueLimit,
                  QObject *parent = nullptr);
    ~MqttPublisher() override;

    static constexpr int DefaultQueueLimit = 100000;

    // Starts connecting in the client's own thread; false only for settings the broker can
    // never accept (a host name that does not resolve, a TLS setting that fails).
    bool start(QString *error);
    void publishReading(const QByteArray &json);
    // Retained messages in the stream of readings, sent again after every reconnect (as they
    // stood before the readings still waiting) for a broker that has forgotten them.
    void publishMeta(const QByteArray &json);
    void publishDiscovery(const QString &topic, const QByteArray &json);
    // Publishes "offline" after the readings, then disconnects once the broker has all.
    void stop();
    // Nothing waits or is unacknowledged.
    bool isIdle() const { return m_waiting.empty() && m_inFlight.isEmpty(); }
    // Stopped, and the broker has everything.
    bool isDrained() const { return m_disconnectSent; }
    int outstanding() const { return int(m_waiting.size()) + m_inFlight.size(); }
    // The bridge's topic level.
    QString name() const { return m_name; }
    QString readingTopic() const;
    QString statusTopic() const;
    QString metaTopic() const;

    // The bridge's state on its status topic while logging.
    enum class BridgeStatus
    {
        Online,  // readings come
        Offline, // the bridge is unplugged (and after the end, or by the last will)
        Stale    // attached, but no reading for a while
    };
    static QByteArray statusText(BridgeStatus status);
    // Retained, in the stream of readings; sent again after every reconnect as it stood before
    // the readings still waiting.
    void publishStatus(BridgeStatus status);

    // Connection health.
    static constexpr int MaxAuthTries = 3;
    static constexpr int DefaultRetryLimitMs = 30000;
    // The longest pause between connection attempts; before start().
    void setRetryLimit(int ms) { m_retryLimitMs = qMax(1, ms); }

    // Keeps every reading in a spool file in `directory`, named after the bridge's topic, until
    // the broker has it, and queues what an earlier run left there first; before start().
    // False with the reason when the file cannot be used.
    bool setSpool(const QString &directory, QString *error);

signals:
    // A status line or a warning for standard error.
    void notice(const QString &text, bool warning);
    // After stop(), once everything is delivered.
    void drained();
    // The broker cannot be used at all (it refused our login); the publisher has given up.
    void failed(const QString &reason);

private:
    struct Message
    {
        QByteArray topic;
        QByteArray payload;
        bool retain;
        qint64 spoolIndex = -1; // the reading's number in the spool
    };

    // mosquitto_connect_async, then the client's thread; the code of the first that failed.
    int connectOnce();
    void retryConnect();
    void enqueue(Message message);
    void pump();
    void onConnected(int code);
    void onDisconnected(int code, const QString &reason);
    void onAcknowledged(int mid);
    void checkDrained();
    // A retained message that leaves the queue (sent or dropped) is the broker's state of its
    // topic before whatever still waits; true for one kept so.
    bool leaveQueue(const Message &message);

    // Connection health.
    template <typename Handler> void fromClientThread(Handler handle);
    static void onLibraryLog(mosquitto *client, void *self, int level, const char *line);
    void onLibraryError(const QString &reason);
    QString brokerName() const; // host:port
    void reportFailure(const QString &reason);
    void retryLater(const QString &reason);
    void checkAttempt();
    void onRefused(int code);

    // The spool.
    void settle(qint64 spoolIndex);
    void syncSpool();

    MqttTarget m_target;
    QString m_name;
    int m_queueLimit;
    mosquitto *m_client = nullptr;
    bool m_started = false;
    bool m_connected = false;
    bool m_everConnected = false;
    bool m_stopping = false;
    bool m_disconnectSent = false;
    std::deque<Message> m_waiting;
    QHash<int, qint64> m_inFlight; // message ID: spool index
    qint64 m_dropped = 0;
    QHash<QByteArray, QByteArray> m_retainedState; // by topic, apart from the status
    QTimer m_retryTimer;
    unsigned m_retrySeconds = 1;

    // The last status that left the queue: what the broker shows before the waiting readings.
    QByteArray m_statusSent = statusText(BridgeStatus::Online);

    // Connection health.
    static constexpr int AttemptCheckMs = 250;
    static constexpr int ConnectTimeoutMs = 15000;
    int m_retryLimitMs = DefaultRetryLimitMs;
    QTimer m_attemptTimer; // while a connection attempt is under way
    QElapsedTimer m_attemptClock;
    std::atomic<int> m_attempt{0}; // client threads started and stopped
    QString m_attemptFailure;      // the first reason the current attempt gave
    QString m_lastFailure;         // the one reported last
    int m_authRefusals = 0;

    // The spool.
    std::unique_ptr<ReadingSpool> m_spool;
    static constexpr int SpoolSyncMs = 1000;
    QTimer m_spoolTimer;
    bool m_spoolFailed = false;
};
