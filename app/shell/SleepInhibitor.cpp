// SPDX-License-Identifier: MIT
#include "SleepInhibitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

// Holds at most one suspend request, made by blocking D-Bus calls. setInhibited() tries the
// services in turn through ask(), which stores the one that granted the request and its cookie;
// letting go sends that cookie back to the same service. A failed request changes neither field.
struct Interface
{
    const char *service;
    const char *path;
    const char *interface;
    // Kept per service because D-Bus member names are case-sensitive and the two spell it
    // differently.
    const char *release;
};

const Interface powerManagement = {"org.freedesktop.PowerManagement",
                                   "/org/freedesktop/PowerManagement/Inhibit",
                                   "org.freedesktop.PowerManagement.Inhibit", "UnInhibit"};
const Interface gnomeSession = {"org.gnome.SessionManager", "/org/gnome/SessionManager",
                                "org.gnome.SessionManager", "Uninhibit"};

// GNOME's flag for "suspending the session or the computer".
constexpr quint32 gnomeInhibitSuspend = 4;

QDBusMessage callTo(const Interface &to, const char *method)
{
    return QDBusMessage::createMethodCall(QLatin1String(to.service), QLatin1String(to.path),
                                          QLatin1String(to.interface), QLatin1String(method));
}

} // namespace

SleepInhibitor::SleepInhibitor(QObject *parent) : QObject(parent) {}

SleepInhibitor::SleepInhibitor(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus)
{}

SleepInhibitor::~SleepInhibitor()
{
    setInhibited(false);
}

QDBusConnection SleepInhibitor::bus()
{
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    return *m_bus;
}

void SleepInhibitor::setInhibited(bool on, const QString &reason)
{
    // After both services refused, isInhibited() is still false: asking again retries, and letting
    // go returns here without a call.
    if (on == isInhibited())
        return;
    if (on) {
        // The freedesktop interface first: KDE, Xfce and others offer it; GNOME has its own.
        if (!ask(Service::PowerManagement, reason))
            ask(Service::GnomeSession, reason);
        return;
    }
    // The check above rules out None, so anything but PowerManagement is GNOME here.
    const Interface &from = m_service == Service::PowerManagement ? powerManagement : gnomeSession;
    QDBusMessage release = callTo(from, from.release);
    release << m_cookie;
    // The reply is of no use: a service that went away has let go of us already.
    bus().call(release, QDBus::Block, callTimeout);
    m_service = Service::None;
    m_cookie = 0;
}

bool SleepInhibitor::ask(Service service, const QString &reason)
{
    QDBusConnection connection = bus();
    if (!connection.isConnected())
        return false;
    const QString application = QCoreApplication::applicationName();
    QDBusMessage call;
    if (service == Service::PowerManagement) {
        call = callTo(powerManagement, "Inhibit");
        call << application << reason;
    } else {
        // The arguments must marshal as string, uint32, string, uint32; a plain 0 would go out as
        // a signed int.
        call = callTo(gnomeSession, "Inhibit");
        // No window id: the request is the application's.
        call << application << quint32(0) << reason << gnomeInhibitSuspend;
    }
    // An error, a timeout or a reply of another type makes this invalid. If both services time
    // out, setInhibited() blocks for about 2 x 1000 ms.
    const QDBusReply<quint32> cookie = connection.call(call, QDBus::Block, callTimeout);
    if (!cookie.isValid())
        return false;
    m_service = service;
    m_cookie = cookie.value();
    return true;
}
