// SPDX-License-Identifier: MIT
#include "DMMChart.h"
#include "DmmData.h"
#include "ModalDriver.h"
#include "OptionsFile.h"
#include "PrivateBus.h"
#include "Readings.h"
#include "Widget.h"

#include <QAction>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// A limit crossing as the window shows it, on a private session bus of the test's own: a
// dbus-daemon with a notification service of the test's that counts what it is sent.

class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One string per call, as "summary | body", in order of arrival. Its size tells how many
    // notifications came, and init() empties it before each test.
    QStringList summaries;

public slots:
    // The parameter types make up the D-Bus signature that the sender's call must match, so the
    // unused ones have to stay. The slot runs from the event loop, which is why the tests wait for
    // its effect.
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout)
    {
        Q_UNUSED(appName)
        Q_UNUSED(replacesId)
        Q_UNUSED(appIcon)
        Q_UNUSED(actions)
        Q_UNUSED(hints)
        Q_UNUSED(expireTimeout)
        summaries << summary + QStringLiteral(" | ") + body;
        // Ids count up from 1 in each test, since the list already holds the new entry; 0 is not a
        // valid notification id.
        return uint(summaries.size());
    }
};

// The bus, the service and the options file last for the whole run, while each test gets a window
// of its own and an empty list of notifications. Readings go straight into the window's slot;
// notifications travel through the bus daemon and arrive later.
class TestExcursionAlarm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void oneNotificationPerExcursion();
    void limitsKeptInOptions();

private:
    void feed(const QString &value);
    // Looked up on each call, so it stays right when a test replaces the window.
    QLineEdit *lcd() const
    {
        return m_window->findChild<QLineEdit *>(QStringLiteral("lcdPrimary"));
    }
    void setLimitsByDialog(const QString &low, const QString &high, const QString &hysteresis);

    std::unique_ptr<PrivateBus> m_bus;
    NotificationService m_service;
    QTemporaryDir m_home;
    Readings m_readings;
    std::unique_ptr<Widget> m_window;
};

void TestExcursionAlarm::initTestCase()
{
    m_bus = std::make_unique<PrivateBus>();
    QString error;
    const QString address = m_bus->start(&error);
    QVERIFY2(!address.isEmpty(), qPrintable(error));
    // Before the window's first look at the session bus, which reads it once.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    // A named connection apart from the shared session bus one; cleanupTestCase() closes it by the
    // same name.
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("service"));
    QVERIFY2(bus.isConnected(), qPrintable(address + QLatin1Char(' ') + bus.lastError().message()));
    // The object comes before the service name, so that whoever finds the name on the bus also
    // finds the object.
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_service,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QVERIFY(m_home.isValid());
    // Set before init() builds the first window, so that the limits go to the temporary folder and
    // not to the user's own options.
    qputenv("METERDESK_OPTIONS", m_home.filePath(QStringLiteral("options.xml")).toLocal8Bit());
}

void TestExcursionAlarm::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    m_bus.reset();
}

void TestExcursionAlarm::init()
{
    m_service.summaries.clear();
    // The texts expected below rest on this start time and on one second per reading: the first is
    // at 21:04:17, the second at 21:04:18.
    m_readings.startAt(QDateTime(QDate(2026, 3, 14), QTime(21, 4, 17)));
    m_window = std::make_unique<Widget>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "on_actionStart_triggered"));
}

void TestExcursionAlarm::cleanup()
{
    m_window.reset();
}

void TestExcursionAlarm::feed(const QString &value)
{
    // The test gives up ownership here and does not delete the reading.
    DmmData *data = m_readings.make(2, QStringLiteral("DCV"), value).release();
    // A direct call, so the window has handled the reading when feed() returns and its widgets can
    // be checked without waiting.
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "slotDmmDisplay", Qt::DirectConnection,
                                      Q_ARG(const DmmData *, data)));
}

void TestExcursionAlarm::setLimitsByDialog(const QString &low, const QString &high,
                                           const QString &hysteresis)
{
    // A failed check inside the lambda leaves only the lambda. The flag then stays false, as it
    // does when no dialog opens, and the check after the trigger fails too.
    bool seen = false;
    // Must exist before the action is triggered, because the dialog is filled in and accepted
    // while trigger() is still running.
    ModalDriver driver([&](QWidget *modal) {
        auto *dialog = qobject_cast<QDialog *>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("LimitsDialog"));
        dialog->findChild<QLineEdit *>(QStringLiteral("editLowLimit"))->setText(low);
        dialog->findChild<QLineEdit *>(QStringLiteral("editHighLimit"))->setText(high);
        dialog->findChild<QLineEdit *>(QStringLiteral("editHysteresis"))->setText(hysteresis);
        seen = true;
        dialog->accept();
    });
    m_window->findChild<QAction *>(QStringLiteral("actionLimits"))->trigger();
    QVERIFY(seen);
}

void TestExcursionAlarm::oneNotificationPerExcursion()
{
    feed(QStringLiteral("5.000"));
    // With a high limit of 5.1 and a hysteresis of 0.01, an excursion above ends only below about
    // 5.09. The dips to 5.095 and 5.092 therefore do not end it.
    setLimitsByDialog(QStringLiteral("4.9"), QStringLiteral("5.1"), QStringLiteral("0.01"));
    auto *field = m_window->statusBar()->findChild<QLabel *>(QStringLiteral("statusExcursion"));
    QVERIFY(field);
    QVERIFY(field->isHidden());
    // Taken before the first crossing, to compare with once the excursion is over.
    const QColor normal = lcd()->palette().color(QPalette::Text);

    // Noise at the limit is one excursion.
    for (const char *value : {"5.200", "5.095", "5.150", "5.092", "5.120"})
        feed(QString::fromLatin1(value));
    QTRY_COMPARE(m_service.summaries.size(), 1);
    // Value and time are those of the reading that crossed, not of the latest one, which is 5.120
    // at 21:04:22.
    QCOMPARE(m_service.summaries.first(),
             QStringLiteral("MeterDesk: DCV above 5.100 V | 5.200 V at 21:04:18, limit 5.100 V"));
    QVERIFY(field->isVisible());
    QCOMPARE(field->text(), QStringLiteral("Above 5.100 V since 21:04:18"));
    QCOMPARE(lcd()->palette().color(QPalette::Text), QColor(200, 0, 0));
    auto *chart = m_window->findChild<DMMChart *>(QStringLiteral("chart"));
    QCOMPARE(chart->highLimitLine(), 5.1);
    QCOMPARE(chart->lowLimitLine(), 4.9);

    feed(QStringLiteral("5.000")); // back by more than the hysteresis: it ends
    QVERIFY(field->isHidden());
    QCOMPARE(lcd()->palette().color(QPalette::Text), normal);
    feed(QStringLiteral("4.800"));
    QTRY_COMPARE(m_service.summaries.size(), 2);
    QVERIFY(m_service.summaries.last().startsWith(QStringLiteral("MeterDesk: DCV below 4.900 V")));
    QCOMPARE(field->text(), QStringLiteral("Below 4.900 V since 21:04:24"));
    // Nothing more comes.
    QTest::qWait(200);
    QCOMPARE(m_service.summaries.size(), 2);

    // The chart's bands: readings 1 .. 6 and 7 on.
    const std::vector<std::pair<int, int>> bands{{1, 6}, {7, -1}};
    // Counted from 0, reading 0 is the first 5.000. The return to 5.000 is reading 6 and closes
    // the first band; -1 marks a band still open.
    QCOMPARE(chart->bands(), bands);
    const RunStatistics::Figures &f = m_window->m_recordingCore->statistics().figures();
    QCOMPARE(f.excursions, 2);
    // From 21:04:18 to 21:04:23 is five seconds. The second excursion began with the last reading
    // and adds nothing yet.
    QCOMPARE(f.excursionMsecs, qint64(5000));
    QStringList events;
    for (const RunEvent &event : m_window->m_recordingCore->events())
        events << event.text;
    QCOMPARE(events,
             QStringList({"Above the limit 5.100 V: 5.200 V", "Back within the limits: 5.000 V",
                          "Below the limit 4.900 V: 4.800 V"}));

    // A new function starts without an excursion.
    DmmData *other = m_readings.make(3, QStringLiteral("DCmV"), QStringLiteral("1.0")).release();
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "slotDmmDisplay", Qt::DirectConnection,
                                      Q_ARG(const DmmData *, other)));
    // The DCV excursion was still open at 4.800, and the limits were set for DCV only, so the
    // change of function alone must clear the field, the bands and the limit line.
    QVERIFY(field->isHidden());
    QVERIFY(chart->bands().empty());
    QVERIFY(std::isnan(chart->highLimitLine()));
}

void TestExcursionAlarm::limitsKeptInOptions()
{
    feed(QStringLiteral("3.300"));
    // An empty field means no limit on that side: the low one must be absent from the file, not
    // stored as zero.
    setLimitsByDialog(QString(), QStringLiteral("3.5"), QString());
    m_window->close();
    const QList<OptionsFile::Entry> entries = OptionsFile::read();
    int limits = 0;
    for (const OptionsFile::Entry &entry : entries) {
        if (entry.key == QLatin1String("Limit")) {
            ++limits;
            QCOMPARE(entry.attributes.value("function"), QStringLiteral("DCV"));
            QCOMPARE(entry.attributes.value("high"), QStringLiteral("3.5"));
            QVERIFY(!entry.attributes.contains("low"));
        }
    }
    // The checks in the loop would pass unseen if there were no such entry, so the count matters
    // too.
    QCOMPARE(limits, 1);
    QFile file(OptionsFile::location());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QVERIFY(written.contains("<Limits>"));
    QVERIFY2(written.contains("<Limit function=\"DCV\" high=\"3.5\"/>"), written.constData());

    // A new window holds DCV to them at once.
    m_window = std::make_unique<Widget>();
    // The limits are there before any reading arrives. The recording has to be started again, as
    // init() started it only for the previous window.
    QCOMPARE(m_window->m_recordingCore->limits().value("DCV").high, 3.5);
    QVERIFY(!m_window->m_recordingCore->limits().value("DCV").hasLow());
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "on_actionStart_triggered"));
    feed(QStringLiteral("3.600"));
    QCOMPARE(m_window->m_recordingCore->excursion().side, ExcursionRule::Side::Above);
}

QTEST_MAIN(TestExcursionAlarm)
#include "TestExcursionAlarm.moc"
