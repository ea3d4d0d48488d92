// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QString>

// Messages to the desktop through the freedesktop notification service on the session bus.
// Without a bus, or without the service, nothing happens: a notice is never worth a failure.
class DesktopNotifier
{
public:
    // The session bus, as the environment gives it when the first notifier is made.
    DesktopNotifier();
    explicit DesktopNotifier(const QDBusConnection &bus);

    // Sent without waiting for the answer.
    void notify(const QString &summary, const QString &body);

private:
    QDBusConnection m_bus;
};
