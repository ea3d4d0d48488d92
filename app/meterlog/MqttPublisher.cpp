// SPDX-License-Identifier: MIT
#include "MqttPublisher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QUrl>

#include <mosquitto.h>

#include <mutex>

namespace {

constexpr int QosAtLeastOnce = 1;
constexpr int KeepAliveSeconds = 30;
constexpr unsigned ReconnectFirstSeconds = 1;
constexpr unsigned ReconnectMaxSeconds = 30;
// Handed to the client at a time; the rest wait in our own queue, where the bound applies.
constexpr int Window = 20;
constexpr const char *SystemCaFolder = "/etc/ssl/certs";

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString errorText(int code)
{
    return QString::fromUtf8(mosquitto_strerror(code));
}

enum class PemKind
{
    Certificates,
    PrivateKey
};

// Why the CA, certificate or key file cannot be used, or an empty text. libmosquitto would say
// only "Invalid function arguments provided." of a missing file and "A TLS error occurred" of
// one without a certificate, and its open would wait for ever on a FIFO.
QString pemFileProblem(const QString &path, PemKind kind = PemKind::Certificates)
{
    const QFileInfo info(path);
    if (!info.exists())
        return MqttPublisher::tr("it does not exist");
    if (info.isDir())
        return MqttPublisher::tr("it is a directory");
    if (!info.isFile())
        return MqttPublisher::tr("it is not a regular file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return MqttPublisher::tr("it cannot be read (%1)").arg(file.errorString());
    if (kind == PemKind::PrivateKey) {
        static const QRegularExpression keyBegin(
            QStringLiteral("^-----BEGIN [A-Z ]*PRIVATE KEY-----\\r?$"),
            QRegularExpression::MultilineOption);
        return keyBegin.match(QString::fromLatin1(file.read(1 << 20))).hasMatch()
                   ? QString()
                   : MqttPublisher::tr("it holds no PEM private key");
    }
    if (QSslCertificate::fromDevice(&file, QSsl::Pem).isEmpty())
        return MqttPublisher::tr("it holds no PEM certificate");
    return QString();
}

} // namespace

bool MqttTarget::parse(const QString &text, MqttTarget *target, QString *error)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) ||
        url.host().isEmpty()) {
        *error = QStringLiteral("--mqtt needs mqtt://[user@]host[:port]/topic/prefix");
        return false;
    }
    // QUrl forgets an empty password ("user:@host"); the text still shows it.
    const QString authority =
        text.section(QStringLiteral("://"), 1).section(QLatin1Char('/'), 0, 0);
    const bool anyPassword =
        authority.contains(QLatin1Char('@')) &&
        authority.left(authority.lastIndexOf(QLatin1Char('@'))).contains(QLatin1Char(':'));
    if (!url.password().isEmpty() || anyPassword) {
        *error = QStringLiteral("--mqtt takes no password, not even an empty one; use "
                                "--mqtt-password-file or METERLOG_MQTT_PASSWORD");
        return false;
    }
    // The broker would get a user name with a colon in it, which is nobody's.
    if (url.userName(QUrl::FullyEncoded).contains(QLatin1String("%3A"), Qt::CaseInsensitive)) {
        *error = QStringLiteral("--mqtt: the user name holds %3A, a colon; MQTT user names "
                                "do not take one here");
        return false;
    }
    QString prefix = url.path();
    while (prefix.startsWith(QLatin1Char('/')))
        prefix.remove(0, 1);
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    if (prefix.isEmpty() || prefix.contains(QLatin1Char('+')) ||
        prefix.contains(QLatin1Char('#')) || url.hasQuery() || url.hasFragment()) {
        *error = QStringLiteral("--mqtt needs a topic prefix without + or #, as in "
                                "mqtt://localhost/lab");
        return false;
    }
    target->tls = scheme == QLatin1String("mqtts");
    target->host = url.host();
    target->port = url.port(target->tls ? 8883 : 1883);
    target->user = url.userName();
    target->prefix = prefix;
    return true;
}

MqttPublisher::MqttPublisher(const MqttTarget &target, const QString &name, int queueLimit,
                             QObject *parent)
    : QObject(parent), m_target(target), m_name(name), m_queueLimit(qMax(1, queueLimit))
{
    initLibrary();
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &MqttPublisher::retryConnect);
    // Unique per process and bridge: a broker drops the older of two clients with one ID.
    const QString clientId = QStringLiteral("meterlog-%1-%2-%3")
                                 .arg(QHostInfo::localHostName())
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(name);
    m_client = mosquitto_new(clientId.toUtf8().constData(), true, this);
    // The client's thread calls these; everything else happens in ours.
    mosquitto_connect_callback_set(m_client, [](mosquitto *, void *self, int code) {
        auto *publisher = static_cast<MqttPublisher *>(self);
        QMetaObject::invokeMethod(
            publisher, [publisher, code] { publisher->onConnected(code); }, Qt::QueuedConnection);
    });
    mosquitto_disconnect_callback_set(m_client, [](mosquitto *, void *self, int code) {
        auto *publisher = static_cast<MqttPublisher *>(self);
        QMetaObject::invokeMethod(
            publisher, [publisher, code] { publisher->onDisconnected(code); },
            Qt::QueuedConnection);
    });
    mosquitto_publish_callback_set(m_client, [](mosquitto *, void *self, int mid) {
        auto *publisher = static_cast<MqttPublisher *>(self);
        QMetaObject::invokeMethod(
            publisher, [publisher, mid] { publisher->onAcknowledged(mid); }, Qt::QueuedConnection);
    });
}

MqttPublisher::~MqttPublisher()
{
    if (!m_client)
        return;
    if (m_started) {
        if (!m_disconnectSent)
            mosquitto_disconnect(m_client);
        // Without a connection the thread may sit in its reconnect pause.
        mosquitto_loop_stop(m_client, !m_connected);
    }
    mosquitto_destroy(m_client);
}

QString MqttPublisher::readingTopic() const
{
    return m_target.prefix + QLatin1Char('/') + m_name + QStringLiteral("/reading");
}

QString MqttPublisher::statusTopic() const
{
    return m_target.prefix + QLatin1Char('/') + m_name + QStringLiteral("/status");
}

QString MqttPublisher::metaTopic() const
{
    return m_target.prefix + QLatin1Char('/') + m_name + QStringLiteral("/meta");
}

bool MqttPublisher::start(QString *error)
{
    if (!m_client) {
        *error = tr("cannot create an MQTT client");
        return false;
    }
    if (!m_target.user.isEmpty()) {
        const QByteArray user = m_target.user.toUtf8();
        const QByteArray password = m_target.password.toUtf8();
        mosquitto_username_pw_set(m_client, user.constData(),
                                  m_target.password.isEmpty() ? nullptr : password.constData());
    }
    const QByteArray status = statusTopic().toUtf8();
    mosquitto_will_set(m_client, status.constData(), 7, "offline", QosAtLeastOnce, true);
    if (m_target.tls) {
        int code = MOSQ_ERR_SUCCESS;
        if (m_target.caFile.isEmpty()) {
            code = mosquitto_int_option(m_client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            const QString problem = pemFileProblem(m_target.caFile);
            if (!problem.isEmpty()) {
                *error = tr("cannot use the CA file %1 for the MQTT broker: %2")
                             .arg(m_target.caFile, problem);
                return false;
            }
            const QByteArray caFile = m_target.caFile.toLocal8Bit();
            code =
                mosquitto_tls_set(m_client, caFile.constData(), nullptr, nullptr, nullptr, nullptr);
        }
        // A client certificate and its key, checked as the CA file is.
        if (code == MOSQ_ERR_SUCCESS && !m_target.certFile.isEmpty()) {
            for (const auto &[file, kind] : {std::pair(m_target.certFile, PemKind::Certificates),
                                             std::pair(m_target.keyFile, PemKind::PrivateKey)}) {
                const QString problem = pemFileProblem(file, kind);
                if (!problem.isEmpty()) {
                    *error = tr("cannot use %1 for the MQTT broker: %2").arg(file, problem);
                    return false;
                }
            }
            // The library wants a CA file or folder beside them: the system's folder when
            // no file is given.
            const QByteArray caFile = m_target.caFile.toLocal8Bit();
            const QByteArray certFile = m_target.certFile.toLocal8Bit();
            const QByteArray keyFile = m_target.keyFile.toLocal8Bit();
            code = mosquitto_tls_set(m_client, caFile.isEmpty() ? nullptr : caFile.constData(),
                                     caFile.isEmpty() ? SystemCaFolder : nullptr,
                                     certFile.constData(), keyFile.constData(), nullptr);
        }
        if (code != MOSQ_ERR_SUCCESS) {
            *error = tr("cannot set up TLS for the MQTT broker: %1").arg(errorText(code));
            return false;
        }
    }
    mosquitto_reconnect_delay_set(m_client, ReconnectFirstSeconds, ReconnectMaxSeconds, true);
    const int code = connectOnce();
    if (code == MOSQ_ERR_EAI || code == MOSQ_ERR_INVAL) {
        *error = tr("cannot connect to the MQTT broker %1:%2: %3")
                     .arg(m_target.host)
                     .arg(m_target.port)
                     .arg(errorText(code));
        return false;
    }
    if (code != MOSQ_ERR_SUCCESS) {
        emit notice(tr("the MQTT broker %1:%2 is not reachable (%3); retrying")
                        .arg(m_target.host)
                        .arg(m_target.port)
                        .arg(errorText(code)),
                    true);
        m_retryTimer.start(int(m_retrySeconds * 1000));
    }
    return true;
}

int MqttPublisher::connectOnce()
{
    const QByteArray host = m_target.host.toUtf8();
    const int code =
        mosquitto_connect_async(m_client, host.constData(), m_target.port, KeepAliveSeconds);
    if (code != MOSQ_ERR_SUCCESS)
        return code;
    // From here on the client's thread reconnects by itself; it does not after a first
    // connect that failed, hence our own retries until then.
    const int loop = mosquitto_loop_start(m_client);
    if (loop == MOSQ_ERR_SUCCESS)
        m_started = true;
    return loop;
}

void MqttPublisher::retryConnect()
{
    if (m_started || m_disconnectSent)
        return;
    if (connectOnce() != MOSQ_ERR_SUCCESS) {
        m_retrySeconds = qMin(m_retrySeconds * 2, ReconnectMaxSeconds);
        m_retryTimer.start(int(m_retrySeconds * 1000));
    }
}

void MqttPublisher::publishReading(const QByteArray &json)
{
    if (m_stopping)
        return;
    enqueue({readingTopic().toUtf8(), json, false});
}

void MqttPublisher::publishMeta(const QByteArray &json)
{
    if (!m_stopping)
        enqueue({metaTopic().toUtf8(), json, true});
}

void MqttPublisher::publishDiscovery(const QString &topic, const QByteArray &json)
{
    if (!m_stopping)
        enqueue({topic.toUtf8(), json, true});
}

bool MqttPublisher::leaveQueue(const Message &message)
{
    if (!message.retain)
        return false;
    if (message.topic == statusTopic().toUtf8()) {
        m_statusSent = message.payload;
        return true;
    }
    m_retainedState.insert(message.topic, message.payload);
    return true;
}

QByteArray MqttPublisher::statusText(BridgeStatus status)
{
    switch (status) {
    case BridgeStatus::Offline:
        return QByteArrayLiteral("offline");
    case BridgeStatus::Stale:
        return QByteArrayLiteral("stale");
    case BridgeStatus::Online:
        break;
    }
    return QByteArrayLiteral("online");
}

void MqttPublisher::publishStatus(BridgeStatus status)
{
    if (!m_stopping)
        enqueue({statusTopic().toUtf8(), statusText(status), true});
}

void MqttPublisher::stop()
{
    if (m_stopping)
        return;
    enqueue({statusTopic().toUtf8(), QByteArrayLiteral("offline"), true});
    m_stopping = true;
    checkDrained();
}

void MqttPublisher::enqueue(Message message)
{
    if (int(m_waiting.size()) >= m_queueLimit) {
        // A description dropped here is sent again at the reconnect; a reading is lost.
        if (!leaveQueue(m_waiting.front())) {
            if (m_dropped == 0)
                emit notice(tr("the MQTT queue of %1 is full (%2 readings); dropping the oldest")
                                .arg(m_name)
                                .arg(m_queueLimit),
                            true);
            ++m_dropped;
        }
        m_waiting.pop_front();
    }
    m_waiting.push_back(std::move(message));
    pump();
}

void MqttPublisher::pump()
{
    while (m_connected && m_inFlight.size() < Window && !m_waiting.empty()) {
        const Message &message = m_waiting.front();
        int mid = 0;
        const int code =
            mosquitto_publish(m_client, &mid, message.topic.constData(), message.payload.size(),
                              message.payload.constData(), QosAtLeastOnce, message.retain);
        // Without a connection the client keeps a QoS 1 message and sends it after the
        // reconnect, in order, so it counts as handed over.
        if (code == MOSQ_ERR_SUCCESS || code == MOSQ_ERR_NO_CONN)
            m_inFlight.insert(mid);
        else
            emit notice(tr("an MQTT message to %1 was refused: %2")
                            .arg(QString::fromUtf8(message.topic), errorText(code)),
                        true);
        leaveQueue(message);
        m_waiting.pop_front();
    }
    checkDrained();
}

void MqttPublisher::onConnected(int code)
{
    if (code != 0) {
        emit notice(tr("the MQTT broker %1:%2 refused the connection: %3")
                        .arg(m_target.host)
                        .arg(m_target.port)
                        .arg(QString::fromUtf8(mosquitto_connack_string(code))),
                    true);
        return;
    }
    m_connected = true;
    const QString text = m_everConnected ? tr("reconnected to the MQTT broker %1:%2 for %3")
                                         : tr("connected to the MQTT broker %1:%2 for %3");
    emit notice(text.arg(m_target.host).arg(m_target.port).arg(m_name), false);
    if (m_dropped > 0)
        emit notice(tr("%1 oldest readings of %2 were dropped while the broker was away")
                        .arg(m_dropped)
                        .arg(m_name),
                    true);
    m_dropped = 0;
    m_everConnected = true;
    // Also after a reconnect: a broker without persistence has forgotten the retained state.
    if (!m_stopping) {
        for (auto it = m_retainedState.cbegin(); it != m_retainedState.cend(); ++it)
            m_waiting.push_front({it.key(), it.value(), true});
        m_waiting.push_front({statusTopic().toUtf8(), m_statusSent, true});
    }
    pump();
}

void MqttPublisher::onDisconnected(int code)
{
    const bool wasConnected = m_connected;
    m_connected = false;
    if (code != 0 && wasConnected)
        emit notice(tr("lost the MQTT broker %1:%2 (%3); retrying")
                        .arg(m_target.host)
                        .arg(m_target.port)
                        .arg(errorText(code)),
                    true);
}

void MqttPublisher::onAcknowledged(int mid)
{
    m_inFlight.remove(mid);
    pump();
}

void MqttPublisher::checkDrained()
{
    if (!m_stopping || !isIdle() || m_disconnectSent)
        return;
    m_disconnectSent = true;
    mosquitto_disconnect(m_client);
    emit drained();
}
