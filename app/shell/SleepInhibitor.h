// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

// Asks the desktop not to suspend the machine, over the session bus: through the freedesktop
// power management interface, else through GNOME's session manager. Without a bus, or with
// neither service on it, nothing happens and nothing is said: the recording goes on as it
// would without this.
class SleepInhibitor : public QObject
{
    Q_OBJECT
public:
    // The session bus, connected to when first needed.
    explicit SleepInhibitor(QObject *parent = nullptr);
    SleepInhibitor(const QDBusConnection &bus, QObject *parent = nullptr);
    // Lets go.
    ~SleepInhibitor() override;

    // Asks, under the application's name with `reason`, or lets go; asking twice asks once.
    void setInhibited(bool on, const QString &reason = QString());
    // A service holds our request now.
    bool isInhibited() const { return m_service != Service::None; }

    // How long a call may take before it counts as failed: the window waits for it.
    static constexpr int callTimeout = 1000;

private:
    enum class Service
    {
        None,
        PowerManagement, // org.freedesktop.PowerManagement.Inhibit
        GnomeSession,    // org.gnome.SessionManager
    };
    QDBusConnection bus();
    bool ask(Service service, const QString &reason);

    std::optional<QDBusConnection> m_bus;
    Service m_service = Service::None;
    quint32 m_cookie = 0;
};
