// SPDX-License-Identifier: MIT
// The desktop is asked not to suspend the machine while the window records, and let go when it
// stops: against a private session bus of the test's own, on which the test offers the
// freedesktop and the GNOME inhibit services itself and records what they are asked.
#include "PrivateBus.h"
#include "SleepInhibitor.h"
#include "Widget.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMutex>
#include <QThread>
#include <QtTest>

namespace {

// What the services were asked, in order, from whatever thread.
class CallLog
{
public:
    // Runs on the service thread, while take() runs on the test's thread; the mutex guards the
    // list between them.
    void add(const QString &call)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(call);
    }
    QStringList take()
    {
        QMutexLocker lock(&m_mutex);
        // Reading and emptying happen under one lock, so a call turns up in exactly one result and
        // none is lost between two takes.
        return std::exchange(m_calls, {});
    }

private:
    QMutex m_mutex;
    QStringList m_calls;
};

} // namespace

// Each service lives on a thread of its own: the inhibitor's calls block the test's thread
// until they are answered.
class PowerManagementService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PowerManagement.Inhibit")
public:
    // The log is borrowed and has to outlive the service.
    explicit PowerManagementService(CallLog *log) : m_log(log) {}
public slots:
    // The entry is logged before the method returns its cookie. A caller that waits for the answer
    // therefore finds the entry in the log as soon as its own call is over.
    Q_SCRIPTABLE uint Inhibit(const QString &application, const QString &reason)
    {
        m_log->add(QStringLiteral("freedesktop Inhibit %1: %2 -> %3")
                       .arg(application, reason)
                       .arg(m_next));
        // The cookie goes out first and is counted up afterwards: a fresh service answers 41, then
        // 42, matching the number just logged.
        return m_next++;
    }
    Q_SCRIPTABLE void UnInhibit(uint cookie)
    {
        m_log->add(QStringLiteral("freedesktop UnInhibit %1").arg(cookie));
    }

private:
    CallLog *m_log;
    // The two services start at different numbers, so a cookie handed back to the wrong one would
    // show in the log.
    uint m_next = 41;
};

class GnomeSessionService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public:
    explicit GnomeSessionService(CallLog *log) : m_log(log) {}
public slots:
    // The parameter types and their order make up the D-Bus signature, so a call with other
    // arguments does not reach this slot. The log puts window and flags ahead of the reason:
    // "gnome Inhibit <application> 0 4: <reason> -> 7".
    Q_SCRIPTABLE uint Inhibit(const QString &application, uint window, const QString &reason,
                              uint flags)
    {
        m_log->add(QStringLiteral("gnome Inhibit %1 %2 %3: %4 -> %5")
                       .arg(application)
                       .arg(window)
                       .arg(flags)
                       .arg(reason)
                       .arg(m_next));
        return m_next++;
    }
    Q_SCRIPTABLE void Uninhibit(uint cookie)
    {
        m_log->add(QStringLiteral("gnome Uninhibit %1").arg(cookie));
    }

private:
    CallLog *m_log;
    uint m_next = 7;
};

class TestSleepInhibitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void asksAndLetsGo_data();
    void asksAndLetsGo();
    void nothingWithoutABus();
    void windowAsksWhileRecording();

private:
    void offer(const QString &which);
    QDBusConnection client(const QString &name);

    PrivateBus m_bus;
    QString m_address;
    CallLog m_log;
    // Runs the default event loop of QThread, in which the slots of both services are called.
    QThread m_serviceThread;
    std::unique_ptr<PowerManagementService> m_powerManagement;
    std::unique_ptr<GnomeSessionService> m_gnome;
    // What the current row has offered, so that cleanup() takes back just that.
    QStringList m_offered;
};

void TestSleepInhibitor::initTestCase()
{
    QString error;
    // An empty address means that the bus did not start, and the error text says why.
    m_address = m_bus.start(&error);
    QVERIFY2(!m_address.isEmpty(), qPrintable(error));
    // The window's inhibitor takes the session bus, which is this one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    m_serviceThread.start();
}

void TestSleepInhibitor::cleanupTestCase()
{
    // A QThread must not be destroyed while it runs, hence the wait after quit(). Services handed
    // to deleteLater() are still deleted as the thread finishes.
    m_serviceThread.quit();
    m_serviceThread.wait();
}

void TestSleepInhibitor::init()
{
    // Throws away whatever an earlier row left unread, for instance after a failed comparison.
    m_log.take();
}

void TestSleepInhibitor::cleanup()
{
    // Connecting again under a name already in use gives back the existing connection, so this is
    // the one on which offer() registered the services.
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("services"));
    // The list is emptied while it is walked, so the next row starts with nothing offered.
    for (const QString &which : std::exchange(m_offered, {})) {
        if (which == QLatin1String("freedesktop")) {
            bus.unregisterObject(QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"));
            QVERIFY(bus.unregisterService(QStringLiteral("org.freedesktop.PowerManagement")));
        } else {
            bus.unregisterObject(QStringLiteral("/org/gnome/SessionManager"));
            QVERIFY(bus.unregisterService(QStringLiteral("org.gnome.SessionManager")));
        }
    }
    // Deleted on their own thread, where the bus delivers to them.
    for (QObject *service : {static_cast<QObject *>(m_powerManagement.release()),
                             static_cast<QObject *>(m_gnome.release())}) {
        // release() gave up ownership above, because a plain delete would run on the test's thread
        // while the object belongs to the other. The services are off the bus by now, so no new
        // call is sent to them.
        if (service)
            service->deleteLater();
    }
}

// Puts one service on the bus: make the object, register it, claim its name, then hand it to the
// service thread. A failed QVERIFY leaves only this helper, so the calling test runs on and fails
// further down as well.
void TestSleepInhibitor::offer(const QString &which)
{
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("services"));
    QVERIFY(bus.isConnected());
    QObject *service = nullptr;
    if (which == QLatin1String("freedesktop")) {
        m_powerManagement = std::make_unique<PowerManagementService>(&m_log);
        service = m_powerManagement.get();
        // The object is registered before the name is claimed, so whoever sees the name on the bus
        // also finds the object behind it.
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
                                   service, QDBusConnection::ExportScriptableSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.PowerManagement")));
    } else {
        m_gnome = std::make_unique<GnomeSessionService>(&m_log);
        service = m_gnome.get();
        QVERIFY(bus.registerObject(QStringLiteral("/org/gnome/SessionManager"), service,
                                   QDBusConnection::ExportScriptableSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.gnome.SessionManager")));
    }
    // An object can only be moved by the thread it lives on, and only without a parent, so this
    // happens here, before the first call arrives.
    service->moveToThread(&m_serviceThread);
    m_offered.append(which);
}

QDBusConnection TestSleepInhibitor::client(const QString &name)
{
    // A separate name gives a separate connection, apart from the one the services use.
    return QDBusConnection::connectToBus(m_address, name);
}

void TestSleepInhibitor::asksAndLetsGo_data()
{
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QStringList>("calls"); // asked twice, then let go

    const QString app = QCoreApplication::applicationName();
    const QStringList freedesktop = {
        QStringLiteral("freedesktop Inhibit %1: a long test -> 41").arg(app),
        QStringLiteral("freedesktop UnInhibit 41")};
    QTest::newRow("freedesktop") << QStringList{"freedesktop"} << freedesktop;
    QTest::newRow("GNOME, for suspending")
        << QStringList{"gnome"}
        << QStringList{QStringLiteral("gnome Inhibit %1 0 4: a long test -> 7").arg(app),
                       QStringLiteral("gnome Uninhibit 7")};
    // GNOME is offered first here and still is not asked, so the order of offering does not
    // matter.
    QTest::newRow("both: freedesktop first") << QStringList{"gnome", "freedesktop"} << freedesktop;
    QTest::newRow("neither") << QStringList{} << QStringList{};
}

void TestSleepInhibitor::asksAndLetsGo()
{
    QFETCH(QStringList, offered);
    QFETCH(QStringList, calls);
    for (const QString &which : offered)
        offer(which);

    // The row's tag serves as connection name, so rows do not share a connection.
    SleepInhibitor inhibitor(client(QString::fromLatin1(QTest::currentDataTag())));
    inhibitor.setInhibited(true, QStringLiteral("a long test"));
    // With no service to answer, the inhibitor must not claim to hold anything.
    QCOMPARE(inhibitor.isInhibited(), !offered.isEmpty());
    // Asking again while held must not reach the bus; otherwise the log would show a second
    // Inhibit with "-> 42". In the same way the second release below must not send another
    // UnInhibit.
    inhibitor.setInhibited(true, QStringLiteral("a long test"));
    inhibitor.setInhibited(false);
    QVERIFY(!inhibitor.isInhibited());
    inhibitor.setInhibited(false);
    // Each call waits for its answer.
    QCOMPARE(m_log.take(), calls);
}

void TestSleepInhibitor::nothingWithoutABus()
{
    // A service that would answer is offered on the private bus, so the empty log at the end shows
    // that the inhibitor did not turn to it in place of the bus it was given.
    offer(QStringLiteral("freedesktop"));
    SleepInhibitor inhibitor(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/meterdesk-no-bus"), QStringLiteral("nowhere")));
    inhibitor.setInhibited(true, QStringLiteral("a long test"));
    QVERIFY(!inhibitor.isInhibited());
    inhibitor.setInhibited(false);
    QCOMPARE(m_log.take(), QStringList());
}

void TestSleepInhibitor::windowAsksWhileRecording()
{
    offer(QStringLiteral("freedesktop"));
    Widget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Showing the window alone must not ask for anything.
    QCOMPARE(m_log.take(), QStringList());
    // Under the name the window gives the application.
    const QString inhibit =
        QStringLiteral("freedesktop Inhibit %1: Recording the readings of a meter -> %2")
            .arg(QCoreApplication::applicationName());
    const auto trigger = [&window](const char *name) {
        window.findChild<QAction *>(QLatin1String(name))->trigger();
    };

    // The connection opens and closes through the event loop: the calls come meanwhile.
    const auto expect = [this](const QStringList &calls) {
        // take() empties the log on each poll, so the calls are gathered here; two that come in
        // different polls still count together.
        QStringList seen;
        // Its result is the comparison below.
        (void)QTest::qWaitFor([&] { return (seen += m_log.take()).size() >= calls.size(); }, 10000);
        // The wait above ends once enough calls are there. This short extra time lets a surplus
        // call arrive, which then makes the lists differ.
        QTest::qWait(20); // and nothing after them
        seen += m_log.take();
        if (seen != calls)
            qWarning() << "asked" << seen;
        return seen == calls;
    };
    trigger("actionConnect"); // records from the start
    // The service is new in this test, so its cookies start at 41 again and go up by one for each
    // recording: 41, 42, 43.
    QVERIFY(expect({inhibit.arg(41)}));
    trigger("actionStop"); // paused
    QVERIFY(expect({"freedesktop UnInhibit 41"}));
    trigger("actionStart");
    QVERIFY(expect({inhibit.arg(42)}));
    trigger("actionDisconnect");
    QVERIFY(expect({"freedesktop UnInhibit 42"}));
    // Connected again: recording asks once more, and the close lets go.
    trigger("actionConnect");
    QVERIFY(expect({inhibit.arg(43)}));
    // Closing while still recording has to release the last cookie without a stop or disconnect
    // before it.
    QVERIFY(window.close());
    QVERIFY(expect({"freedesktop UnInhibit 43"}));
}

QTEST_MAIN(TestSleepInhibitor)
#include "TestSleepInhibitor.moc"
