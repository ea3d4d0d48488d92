// SPDX-License-Identifier: MIT
#pragma once

// A real mosquitto broker for the tests and benchmarks that publish, started in the foreground
// on a free local port with a config of their own, and a libmosquitto subscriber that keeps
// what it receives. METERDESK_MOSQUITTO is the broker program's path.

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <mosquitto.h>

#include <atomic>
#include <pwd.h>
#include <unistd.h>

struct MqttMessage
{
    QString topic;
    QByteArray payload;
    bool retained;
};

inline int freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// mosquitto in the foreground with a config of our own, bound to 127.0.0.1 only.
class MqttBroker
{
public:
    MqttBroker(const QString &dir, int port, const QStringList &extra = {})
        : m_dir(dir), m_port(port)
    {
        QFile config(dir + "/mosquitto.conf");
        if (config.open(QIODevice::WriteOnly)) {
            const QStringList lines =
                QStringList{
                    QString("listener %1 127.0.0.1").arg(port),
                    "persistence true",
                    "persistence_location " + dir + "/",
                    "log_dest file " + dir + "/mosquitto.log",
                    // As root it would switch to the user mosquitto, who may not use the dir.
                    "user " + QString::fromLocal8Bit(getpwuid(getuid())->pw_name),
                } +
                extra;
            config.write(lines.join('\n').toUtf8() + '\n');
        }
    }
    ~MqttBroker() { stop(); }

    bool start()
    {
        m_process.start(QStringLiteral(METERDESK_MOSQUITTO), {"-c", m_dir + "/mosquitto.conf"});
        if (!m_process.waitForStarted())
            return false;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            if (probe.waitForConnected(200))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    // SIGTERM: the broker saves its persistent sessions and retained messages.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QString m_dir;
    int m_port;
    QProcess m_process;
};

// A libmosquitto client that keeps every message of its subscription. With an id it keeps a
// persistent session, so the broker holds QoS 1 messages for it while it is away.
class MqttSubscriber
{
public:
    MqttSubscriber(int port, const QByteArray &topic, const QByteArray &persistentId = {})
        : m_topic(topic)
    {
        mosquitto_lib_init();
        m_client = mosquitto_new(persistentId.isEmpty() ? nullptr : persistentId.constData(),
                                 persistentId.isEmpty(), this);
        mosquitto_connect_callback_set(m_client, [](mosquitto *client, void *self, int code) {
            if (code == 0)
                mosquitto_subscribe(client, nullptr,
                                    static_cast<MqttSubscriber *>(self)->m_topic.constData(), 1);
        });
        mosquitto_subscribe_callback_set(
            m_client, [](mosquitto *, void *self, int, int, const int *) {
                static_cast<MqttSubscriber *>(self)->m_subscribed = true;
            });
        mosquitto_message_callback_set(
            m_client, [](mosquitto *, void *self, const mosquitto_message *message) {
                auto *subscriber = static_cast<MqttSubscriber *>(self);
                QMutexLocker lock(&subscriber->m_mutex);
                subscriber->m_messages.append(
                    {QString::fromUtf8(message->topic),
                     QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
                     message->retain});
            });
        mosquitto_reconnect_delay_set(m_client, 1, 1, false);
        mosquitto_connect_async(m_client, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_client);
    }
    ~MqttSubscriber()
    {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
    }

    // The broker has confirmed the subscription (and, with an id, keeps it).
    bool isSubscribed() const { return m_subscribed; }
    QList<MqttMessage> messages() const
    {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }
    QList<MqttMessage> on(const QString &topic) const
    {
        QList<MqttMessage> found;
        for (const MqttMessage &message : messages()) {
            if (message.topic == topic)
                found << message;
        }
        return found;
    }
    // The seq of every reading on the topic, in arrival order.
    QList<int> seqs(const QString &topic) const
    {
        QList<int> result;
        for (const MqttMessage &message : on(topic))
            result << QJsonDocument::fromJson(message.payload).object().value("seq").toInt();
        return result;
    }
    QStringList payloads(const QString &topic) const
    {
        QStringList result;
        for (const MqttMessage &message : on(topic))
            result << QString::fromUtf8(message.payload);
        return result;
    }

private:
    QByteArray m_topic;
    mosquitto *m_client;
    std::atomic<bool> m_subscribed{false};
    mutable QMutex m_mutex;
    QList<MqttMessage> m_messages;
};
