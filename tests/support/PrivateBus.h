// SPDX-License-Identifier: MIT
#pragma once

// A session bus of the test's own: a real dbus-daemon in the foreground, listening in a
// temporary folder, with a policy that lets the test own any name and starts no service of the
// system's. METERDESK_DBUS_DAEMON is the daemon program's path.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class PrivateBus
{
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;
    ~PrivateBus()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished();
    }

    // Starts the daemon and returns its address; empty, with `error` set, when it does not come
    // up within `timeoutMs`.
    QString start(QString *error, int timeoutMs = 10000)
    {
        if (!m_dir.isValid())
            return fail(error, QStringLiteral("no temporary folder"));
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return fail(error, file.errorString());
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\">"
                                  "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow receive_sender=\"*\"/><allow eavesdrop=\"true\"/>"
                                  "<allow own=\"*\"/></policy></busconfig>\n")
                       .arg(m_dir.path())
                       .toUtf8());
        file.close();
        m_daemon.start(QStringLiteral(METERDESK_DBUS_DAEMON),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted())
            return fail(error, m_daemon.errorString());
        QElapsedTimer waited;
        waited.start();
        while (!m_daemon.canReadLine() && waited.elapsed() < timeoutMs)
            m_daemon.waitForReadyRead(100);
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (address.isEmpty())
            return fail(error, QStringLiteral("the bus printed no address"));
        return address;
    }

private:
    static QString fail(QString *error, const QString &why)
    {
        if (error)
            *error = why;
        return QString();
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
};
