// SPDX-License-Identifier: MIT
#include "MqttPublisher.h"

#include "ReadingSpool.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QUrl>

#include <mosquitto.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>

namespace {

constexpr int QosAtLeastOnce = 1;
constexpr int KeepAliveSeconds = 30;
constexpr unsigned ReconnectFirstSeconds = 1;
// Handed to the client at a time; the rest wait in our own queue, where the bound applies.
constexpr int Window = 20;

void initLibrary()
{
    // The library must be initialised before its other functions are used, and that call is not
    // thread-safe; with several publishers, only the first one runs it.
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

// A failed connection attempt in a few words, from the library's code and the errno it left.
QString failureReason(int code, int error)
{
    if (code == MOSQ_ERR_KEEPALIVE || code == MOSQ_ERR_TIMEOUT ||
        (code == MOSQ_ERR_ERRNO && error == ETIMEDOUT))
        return MqttPublisher::tr("timed out");
    if (code == MOSQ_ERR_CONN_REFUSED || (code == MOSQ_ERR_ERRNO && error == ECONNREFUSED))
        return MqttPublisher::tr("connection refused");
    if (code == MOSQ_ERR_TLS || code == MOSQ_ERR_TLS_HANDSHAKE)
        return MqttPublisher::tr("TLS handshake failed");
    if (code == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(error));
    return errorText(code);
}

// What a TLS handshake that the library reports as failed ran into. The library says only
// "OpenSSL Error[0]: ...certificate verify failed" of an untrusted certificate and of a host
// name mismatch alike: the connection's verification result tells them apart. Called in the
// client's thread while the connection is still there.
QString tlsFailure(mosquitto *client, const char *line)
{
    auto *ssl = static_cast<SSL *>(mosquitto_ssl_get(client));
    const long verify = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
    // The chain's own checks name what failed; libmosquitto's host name check, done after
    // them, fails with no name.
    if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH ||
        verify == X509_V_ERR_UNSPECIFIED)
        return MqttPublisher::tr("host name mismatch");
    if (verify != X509_V_OK)
        return MqttPublisher::tr("certificate not trusted (%1)")
            .arg(QString::fromUtf8(X509_verify_cert_error_string(verify)));
    return MqttPublisher::tr("TLS handshake failed (%1)").arg(QString::fromUtf8(line));
}

// A socket whose connect has failed: not connected, and hung up.
bool connectFailed(int fd)
{
    sockaddr_storage peer = {};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) == 0 || errno != ENOTCONN)
        return false;
    pollfd probe = {fd, POLLOUT, 0};
    return ::poll(&probe, 1, 0) == 1 && (probe.revents & (POLLHUP | POLLERR)) != 0;
}

// The retry pause as libmosquitto takes it: whole seconds, at least one.
unsigned wholeSeconds(int ms)
{
    return unsigned(qMax(1, (ms + 999) / 1000));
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

template <typename Handler> void MqttPublisher::fromClientThread(Handler handle)
{
    // What a client thread that has been stopped since said is of no account any longer.
    const int attempt = m_attempt;
    QMetaObject::invokeMethod(
        this,
        [this, attempt, handle] {
            if (attempt == m_attempt)
                handle();
        },
        Qt::QueuedConnection);
}

MqttPublisher::MqttPublisher(const MqttTarget &target, const QString &name, int queueLimit,
                             QObject *parent)
    : QObject(parent), m_target(target), m_name(name), m_queueLimit(qMax(1, queueLimit))
{
    initLibrary();
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &MqttPublisher::retryConnect);
    m_attemptTimer.setInterval(AttemptCheckMs);
    connect(&m_attemptTimer, &QTimer::timeout, this, &MqttPublisher::checkAttempt);
    // Unique per process and bridge: a broker drops the older of two clients with one ID.
    const QString clientId = QStringLiteral("meterlog-%1-%2-%3")
                                 .arg(QHostInfo::localHostName())
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(name);
    m_client = mosquitto_new(clientId.toUtf8().constData(), true, this);
    // The client's thread calls these; everything else happens in ours.
    mosquitto_connect_callback_set(m_client, [](mosquitto *, void *self, int code) {
        auto *publisher = static_cast<MqttPublisher *>(self);
        publisher->fromClientThread([publisher, code] { publisher->onConnected(code); });
    });
    mosquitto_disconnect_callback_set(m_client, [](mosquitto *, void *self, int code) {
        auto *publisher = static_cast<MqttPublisher *>(self);
        // errno is this thread's and only good now.
        const QString reason = failureReason(code, errno);
        publisher->fromClientThread(
            [publisher, code, reason] { publisher->onDisconnected(code, reason); });
    });
    mosquitto_publish_callback_set(m_client, [](mosquitto *, void *self, int mid) {
        auto *publisher = static_cast<MqttPublisher *>(self);
        QMetaObject::invokeMethod(
            publisher, [publisher, mid] { publisher->onAcknowledged(mid); }, Qt::QueuedConnection);
    });
    mosquitto_log_callback_set(m_client, &MqttPublisher::onLibraryLog);
}

MqttPublisher::~MqttPublisher()
{
    if (!m_client)
        return;
    if (m_started) {
        // A loop stop without force waits for the client's thread to end, which needs a disconnect
        // first; checkDrained may already have sent it.
        if (!m_disconnectSent)
            mosquitto_disconnect(m_client);
        // Without a connection the thread may sit in its reconnect pause.
        mosquitto_loop_stop(m_client, !m_connected);
    }
    // Comes after the thread has stopped, because that thread uses the client.
    mosquitto_destroy(m_client);
}

QString MqttPublisher::readingTopic() const
{
    // Prefix lab and name bench give lab/bench/reading.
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
            // The same store as a folder too: without a CA file or folder libmosquitto refuses
            // to connect again over the TLS context its first attempt made.
            if (code == MOSQ_ERR_SUCCESS)
                code = mosquitto_tls_set(m_client, nullptr, X509_get_default_cert_dir(), nullptr,
                                         nullptr, nullptr);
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
                                     caFile.isEmpty() ? X509_get_default_cert_dir() : nullptr,
                                     certFile.constData(), keyFile.constData(), nullptr);
        }
        if (code != MOSQ_ERR_SUCCESS) {
            *error = tr("cannot set up TLS for the MQTT broker: %1").arg(errorText(code));
            return false;
        }
    }
    const unsigned retryLimit = wholeSeconds(m_retryLimitMs);
    m_retrySeconds = qMin(ReconnectFirstSeconds, retryLimit);
    mosquitto_reconnect_delay_set(m_client, m_retrySeconds, retryLimit, true);
    const int code = connectOnce();
    if (code == MOSQ_ERR_EAI || code == MOSQ_ERR_INVAL) {
        *error = tr("cannot connect to the MQTT broker %1 for %2: %3")
                     .arg(brokerName(), m_name, errorText(code));
        return false;
    }
    if (code != MOSQ_ERR_SUCCESS)
        retryLater(failureReason(code, errno));
    return true;
}

int MqttPublisher::connectOnce()
{
    const QByteArray host = m_target.host.toUtf8();
    const int code =
        mosquitto_connect_async(m_client, host.constData(), m_target.port, KeepAliveSeconds);
    if (code != MOSQ_ERR_SUCCESS)
        return code;
    const int loop = mosquitto_loop_start(m_client);
    if (loop == MOSQ_ERR_SUCCESS) {
        m_started = true;
        m_attemptClock.start();
        m_attemptTimer.start();
    }
    return loop;
}

void MqttPublisher::retryConnect()
{
    if (m_started || m_disconnectSent)
        return;
    const int code = connectOnce();
    if (code != MOSQ_ERR_SUCCESS)
        retryLater(failureReason(code, errno));
}

void MqttPublisher::retryLater(const QString &reason)
{
    reportFailure(reason);
    m_retryTimer.start(int(m_retrySeconds * 1000));
    m_retrySeconds = qMin(m_retrySeconds * 2, wholeSeconds(m_retryLimitMs));
}

void MqttPublisher::checkAttempt()
{
    // libmosquitto's thread ends without a word after a TLS failure (the socket closed, or open
    // on a refused connect), and sleeps before its own next attempt after others: once an
    // attempt is seen to be over, the thread is stopped and the retries are ours.
    if (!m_started || m_connected)
        return;
    const int fd = mosquitto_socket(m_client);
    const bool refused = fd >= 0 && connectFailed(fd);
    const bool over = fd < 0 || refused || !m_attemptFailure.isEmpty();
    if (!over && m_attemptClock.elapsed() <= ConnectTimeoutMs)
        return;
    // What the client's thread said before it closed the socket may still wait in our queue:
    // taken now, before this attempt's reason is chosen and its late words are ignored.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (!m_started || m_connected)
        return;
    QString reason = m_attemptFailure;
    if (reason.isEmpty() && fd < 0)
        reason = m_target.tls ? tr("TLS handshake failed") : tr("connection failed");
    else if (reason.isEmpty())
        reason = refused ? tr("connection refused") : tr("timed out");
    m_attemptTimer.stop();
    mosquitto_disconnect(m_client);
    // Forced: a thread on a refused socket does not look at the state for a long time.
    mosquitto_loop_stop(m_client, true);
    ++m_attempt;
    m_started = false;
    m_attemptFailure.clear();
    if (m_disconnectSent)
        return;
    retryLater(reason);
}

void MqttPublisher::publishReading(const QByteArray &json)
{
    if (m_stopping)
        return;
    Message message{readingTopic().toUtf8(), json, false};
    // In the spool before the queue: a crash from here on loses nothing.
    if (m_spool) {
        message.spoolIndex = m_spool->append(json);
        if (message.spoolIndex < 0 && !m_spoolFailed) {
            m_spoolFailed = true;
            emit notice(tr("%1; readings of %2 that the broker has not taken are lost if "
                           "meterlog ends")
                            .arg(m_spool->errorString(), m_name),
                        true);
        }
    }
    enqueue(std::move(message));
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
    // enqueue has already run this check, but it does nothing until m_stopping is set, hence the
    // second call.
    checkDrained();
}

void MqttPublisher::enqueue(Message message)
{
    if (int(m_waiting.size()) >= m_queueLimit) {
        // A description dropped here is sent again at the reconnect; a reading is lost, and
        // leaves the spool too, which is bounded like the queue.
        const Message &oldest = m_waiting.front();
        if (!leaveQueue(oldest)) {
            if (m_dropped == 0)
                emit notice(tr("the MQTT queue of %1 is full (%2 readings); dropping the oldest")
                                .arg(m_name)
                                .arg(m_queueLimit),
                            true);
            ++m_dropped;
            settle(oldest.spoolIndex);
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
        if (code == MOSQ_ERR_SUCCESS || code == MOSQ_ERR_NO_CONN) {
            m_inFlight.insert(mid, message.spoolIndex);
        } else {
            emit notice(tr("an MQTT message to %1 was refused: %2")
                            .arg(QString::fromUtf8(message.topic), errorText(code)),
                        true);
            settle(message.spoolIndex);
        }
        leaveQueue(message);
        m_waiting.pop_front();
    }
    checkDrained();
}

void MqttPublisher::onConnected(int code)
{
    if (code != 0) {
        onRefused(code);
        return;
    }
    m_connected = true;
    m_lastFailure.clear();
    m_attemptFailure.clear();
    m_authRefusals = 0;
    m_retrySeconds = qMin(ReconnectFirstSeconds, wholeSeconds(m_retryLimitMs));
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

void MqttPublisher::onDisconnected(int code, const QString &reason)
{
    const bool wasConnected = m_connected;
    m_connected = false;
    if (code == 0 || m_disconnectSent)
        return;
    if (m_attemptFailure.isEmpty())
        m_attemptFailure = reason;
    if (wasConnected) {
        m_lastFailure = reason;
        emit notice(
            tr("lost the MQTT broker %1 for %2 (%3); retrying").arg(brokerName(), m_name, reason),
            true);
    }
}

void MqttPublisher::onLibraryLog(mosquitto *client, void *self, int level, const char *line)
{
    if (level != MOSQ_LOG_ERR || std::strncmp(line, "OpenSSL Error", 13) != 0)
        return;
    auto *publisher = static_cast<MqttPublisher *>(self);
    const QString reason = tlsFailure(client, line);
    publisher->fromClientThread([publisher, reason] { publisher->onLibraryError(reason); });
}

void MqttPublisher::onLibraryError(const QString &reason)
{
    // The handshake's own failure says more than the code that closed the socket after it.
    m_attemptFailure = reason;
}

QString MqttPublisher::brokerName() const
{
    return m_target.host + QLatin1Char(':') + QString::number(m_target.port);
}

void MqttPublisher::reportFailure(const QString &reason)
{
    if (reason == m_lastFailure)
        return;
    m_lastFailure = reason;
    emit notice(tr("cannot connect to the MQTT broker %1 for %2: %3; retrying")
                    .arg(brokerName(), m_name, reason),
                true);
}

void MqttPublisher::onRefused(int code)
{
    const QString reason = QString::fromUtf8(mosquitto_connack_string(code));
    m_attemptFailure = tr("the broker refused the connection: %1").arg(reason);
    // 4 and 5 of MQTT 3.1.1: the login is wrong, and trying it again will not mend it.
    const bool login = code == 4 || code == 5;
    if (!login || ++m_authRefusals < MaxAuthTries)
        return;
    const QString who = m_target.user.isEmpty() ? tr("a connection without a user name")
                                                : tr("the user %1").arg(m_target.user);
    m_disconnectSent = true;
    m_retryTimer.stop();
    mosquitto_disconnect(m_client);
    emit failed(tr("the MQTT broker %1 refused %2 for %3 %4 times (%5); giving up")
                    .arg(brokerName(), who, m_name)
                    .arg(m_authRefusals)
                    .arg(reason));
}

void MqttPublisher::onAcknowledged(int mid)
{
    const auto found = m_inFlight.constFind(mid);
    if (found == m_inFlight.constEnd())
        return;
    settle(found.value());
    m_inFlight.erase(found);
    pump();
}

bool MqttPublisher::setSpool(const QString &directory, QString *error)
{
    auto spool =
        std::make_unique<ReadingSpool>(ReadingSpool::pathFor(directory, m_name), m_queueLimit);
    std::vector<QByteArray> pending;
    if (!spool->open(&pending, error))
        return false;
    m_spool = std::move(spool);
    // An earlier run's readings go first, in their order, as they were.
    for (size_t index = 0; index < pending.size(); ++index)
        m_waiting.push_back({readingTopic().toUtf8(), pending[index], false, qint64(index)});
    if (!pending.empty())
        emit notice(tr("%1 readings of %2 that the broker had not taken are sent first")
                        .arg(pending.size())
                        .arg(m_name),
                    false);
    m_spoolTimer.setInterval(SpoolSyncMs);
    connect(&m_spoolTimer, &QTimer::timeout, this, &MqttPublisher::syncSpool);
    m_spoolTimer.start();
    return true;
}

void MqttPublisher::settle(qint64 spoolIndex)
{
    if (m_spool && spoolIndex >= 0)
        m_spool->settle(spoolIndex);
}

void MqttPublisher::syncSpool()
{
    if (!m_spool || m_spool->sync() || m_spoolFailed)
        return;
    m_spoolFailed = true;
    emit notice(m_spool->errorString(), true);
}

void MqttPublisher::checkDrained()
{
    if (!m_stopping || !isIdle() || m_disconnectSent)
        return;
    m_disconnectSent = true;
    mosquitto_disconnect(m_client);
    syncSpool();
    emit drained();
}
