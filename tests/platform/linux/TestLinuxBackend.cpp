// SPDX-License-Identifier: MIT
#include "LinuxBackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using hidraw::LinuxBackend;

namespace {

QStringList pathsOf(const std::vector<mp_hid_info> &infos)
{
    QStringList paths;
    for (const mp_hid_info &info : infos)
        paths << QString::fromUtf8(info.path);
    return paths;
}

QStringList pathsOf(const std::vector<std::string> &list)
{
    QStringList paths;
    for (const std::string &path : list)
        paths << QString::fromStdString(path);
    return paths;
}

} // namespace

// The fixture sysfs tree with device nodes in a temporary /dev: FIFOs, so that open, read and
// write work on them.
class TestLinuxBackend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultBackendIsLinux();
    void records_data();
    void records();
    void listsOnlyNodesThatCanBeOpened();
    void inaccessibleNodes();
    void openMatchesPathsInAnyCase();
    void openFailures();

private:
    QString node(const char *name) const { return m_dev.path() + "/" + name; }
    std::unique_ptr<LinuxBackend> m_backend;
    QTemporaryDir m_dev;
};

void TestLinuxBackend::initTestCase()
{
    QVERIFY(m_dev.isValid());
    // Like /dev: anyone may look, the nodes decide who may open.
    QVERIFY(QFile::setPermissions(m_dev.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                    QFileDevice::ExeOther));
    // hidraw10 gets no node: udev has not made it yet.
    for (const char *name : {"hidraw0", "hidraw1", "hidraw2", "hidraw3"})
        QCOMPARE(::mkfifo(QFile::encodeName(node(name)).constData(), 0600), 0);
    m_backend = std::make_unique<LinuxBackend>(FIXTURES "/sys", m_dev.path().toStdString());
}

void TestLinuxBackend::defaultBackendIsLinux()
{
    // Chosen on first use, so this process must not have asked before.
    qunsetenv("METERDESK_HID");
    QCOMPARE(mp_hid_backend_name(), "linux");
    size_t count = 99;
    mp_hid_info *infos = mp_hid_enumerate(&count);
    // What this machine has, as the backend on the real /sys sees it.
    QCOMPARE(count, LinuxBackend().enumerate().size());
    QCOMPARE(infos == nullptr, count == 0);
    mp_hid_free_enumeration(infos);
}

void TestLinuxBackend::records_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hardwareId");
    QTest::addColumn<QString>("enumerator");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QList<int>>("lengths"); // input, output, feature

    QTest::newRow("Zarnik") << "hidraw0"
                            << "HID\\VID_1A86&PID_E429&REV_0100"
                            << "USB"
                            << "Zarnik HID Bridge" << QList<int>{65, 65, 65};
    QTest::newRow("Tamrix") << "hidraw1"
                            << "HID\\VID_10C4&PID_EA80&REV_0001"
                            << "USB"
                            << "Tamrix USB to UART" << QList<int>{64, 64, 9};
    QTest::newRow("Bluetooth") << "hidraw2"
                               << "HID\\VID_046D&PID_B342&REV_0000"
                               << "HID"
                               << "Keys K1" << QList<int>{9, 2, 0};
}

void TestLinuxBackend::records()
{
    QFETCH(QString, name);
    const std::vector<mp_hid_info> infos = m_backend->enumerate();
    auto found = std::find_if(infos.begin(), infos.end(), [&](const mp_hid_info &info) {
        return QString::fromUtf8(info.path) == m_dev.path() + "/" + name;
    });
    QVERIFY(found != infos.end());
    QTEST(QString::fromUtf8(found->hardware_id), "hardwareId");
    QTEST(QString::fromUtf8(found->enumerator_name), "enumerator");
    QTEST(QString::fromUtf8(found->product), "product");
    QTEST(QList<int>({found->input_report_length, found->output_report_length,
                      found->feature_report_length}),
          "lengths");
}

void TestLinuxBackend::listsOnlyNodesThatCanBeOpened()
{
    // hidraw3 cannot be described, hidraw10 has no node.
    QCOMPARE(pathsOf(m_backend->enumerate()),
             QStringList({node("hidraw0"), node("hidraw1"), node("hidraw2")}));
}

void TestLinuxBackend::inaccessibleNodes()
{
    // Root may open anything, so the check runs as an unprivileged user in a child; any other
    // user loses the right to open the node for the time of the check.
    const QByteArray zarnik = QFile::encodeName(node("hidraw0"));
    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0 ? ::setgid(65534) != 0 || ::setuid(65534) != 0
                             : ::chmod(zarnik.constData(), 0) != 0)
            ::_exit(2);
        QByteArray out;
        for (const std::string &path : m_backend->inaccessible(0x1A86, 0xE429))
            out += QByteArray::fromStdString(path) + '\n';
        for (const mp_hid_info &info : m_backend->enumerate())
            out += "listed " + QByteArray(info.path) + '\n';
        const bool written = ::write(pipeFds[1], out.constData(), size_t(out.size())) == out.size();
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeFds[1]);
    QByteArray result;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, int(got));
    ::close(pipeFds[0]);
    int childStatus = 0;
    ::waitpid(child, &childStatus, 0);
    QCOMPARE(::chmod(zarnik.constData(), 0600), 0);
    if (WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 2)
        QSKIP("cannot drop to an unprivileged user here");
    QVERIFY(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0);

    // hidraw10 is a Zarnik too but has no node, so it is not reported.
    const QList<QByteArray> lines = result.split('\n');
    QCOMPARE(lines.value(0), zarnik);
    QVERIFY(!lines.contains("listed " + zarnik));
    // The same query as the owner finds nothing to complain about.
    QCOMPARE(pathsOf(m_backend->inaccessible(0x1A86, 0xE429)), QStringList());
    QCOMPARE(pathsOf(m_backend->inaccessible(0x10C4, 0xEA80)), QStringList());
}

void TestLinuxBackend::openMatchesPathsInAnyCase()
{
    int status = MP_HID_ERROR;
    auto device = m_backend->open(node("hidraw0").toUpper().toStdString(), &status);
    QCOMPARE(status, int(MP_HID_OK));
    QVERIFY(device);
    QCOMPARE(QString::fromUtf8(device->info().path), node("hidraw0"));

    // Nothing waits in the node: the read ends with a time-out.
    uint8_t report[65] = {};
    size_t length = 0;
    QCOMPARE(device->read(report, sizeof report, 20, &length), int(MP_HID_TIMEOUT));

    // A write reaches the node with the ID byte in front, as hidraw takes it.
    const int peer = ::open(QFile::encodeName(node("hidraw0")).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(peer >= 0);
    report[1] = 0x02;
    report[2] = 0x5e;
    QCOMPARE(device->write(report, sizeof report, 100), int(MP_HID_OK));
    uint8_t seen[128];
    QCOMPARE(::read(peer, seen, sizeof seen), ssize_t(65));
    ::close(peer);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(seen), 3), QByteArray::fromHex("00025e"));
}

void TestLinuxBackend::openFailures()
{
    int status = MP_HID_OK;
    QVERIFY(!m_backend->open(node("hidraw7").toStdString(), &status));
    QCOMPARE(status, int(MP_HID_ERROR_NOT_FOUND));
    // Listed in sysfs but without a describable descriptor: not a device to serve.
    QVERIFY(!m_backend->open(node("hidraw3").toStdString(), &status));
    QCOMPARE(status, int(MP_HID_ERROR_NOT_FOUND));
    // Described, but its node is missing.
    QVERIFY(!m_backend->open(node("hidraw10").toStdString(), &status));
    QCOMPARE(status, int(MP_HID_ERROR_NOT_FOUND));
}

QTEST_APPLESS_MAIN(TestLinuxBackend)
#include "TestLinuxBackend.moc"
