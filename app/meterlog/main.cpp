// SPDX-License-Identifier: MIT
// meterlog: logs the meter's measurements as CSV lines without a window.

#include "BridgeModels.h"
#include "ConsoleMessages.h"
#include "LoggedBridges.h"
#include "MeterCable.h"
#include "MeterLogOptions.h"
#include "MeterLogger.h"
#include "MqttPublisher.h"
#include "MyDmm.h"
#include "Portivo.h"
#include "ReadingSpool.h"

#include "meterplatform/hid.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int fail(int status, const QString &message)
{
    printMessage(MessagePriority::Error, message);
    return status;
}

// Trimming removes the joining blank when either part is missing; with both missing the result is
// empty, and describe() then leaves out the parentheses.
QString productName(const HIDDeviceInfo &info)
{
    return (info.manufacturer + QLatin1Char(' ') + info.product).trimmed();
}

// SIGINT, SIGTERM and SIGHUP reach the event loop through this pipe; the handler only writes a
// byte.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where few functions may be called; write() is one of them, Qt's are not.
// The byte is the signal number, which signalName() turns into text later. Index 0 can be written
// to because this is a socket pair; with pipe() it would be the reading end.
void onSignal(int signal)
{
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &byte, 1);
}

// The pair is created before the first handler is installed, as a signal in between would make the
// handler write to descriptor -1.
bool installSignalPipe()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by one of these signals are resumed where possible instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    // The chain stops at the first handler that cannot be installed; main() then ends the run.
    return ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGHUP, &action, nullptr) == 0;
}

// The default stands for SIGTERM, the one remaining signal that installSignalPipe() catches. A
// further signal needs a case here, or it would be reported under that name.
QString signalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("SIGTERM");
    }
}

// The bridges to log: those of --device, or every attached one with --all or when there is
// only one. The window asks the user when there is a choice; here the options decide. Empty,
// with the reason in *problem, when they do not.
QList<HIDDeviceInfo> chooseBridges(const MeterLogOptions &options,
                                   const QList<HIDDeviceInfo> &bridges, QString *problem)
{
    QList<HIDDeviceInfo> chosen;
    if (!options.devices.isEmpty()) {
        for (const QString &path : options.devices) {
            // A path, a link to one (the udev rule's /dev/meterdesk/SERIAL) or a serial number.
            const QString target =
                QFileInfo(path).isSymLink() ? QFileInfo(path).canonicalFilePath() : path;
            const auto found = std::find_if(bridges.begin(), bridges.end(), [&](const auto &info) {
                return info.devicePath.compare(target, Qt::CaseInsensitive) == 0 ||
                       (!info.serialNumber.isEmpty() &&
                        info.serialNumber.compare(path, Qt::CaseInsensitive) == 0);
            });
            if (found == bridges.end()) {
                *problem = QStringLiteral("no bridge at %1").arg(path);
                for (const HIDDeviceInfo &info : bridges)
                    *problem += QStringLiteral("\n  attached: ") + LoggedBridges::describe(info);
                return {};
            }
            const bool again = std::any_of(chosen.begin(), chosen.end(), [&](const auto &info) {
                return info.devicePath == found->devicePath;
            });
            if (!again)
                chosen << *found;
        }
    } else if (bridges.isEmpty()) {
        *problem = QStringLiteral("no bridge attached");
    } else if (bridges.size() > 1 && !options.all) {
        *problem = QStringLiteral("%1 bridges attached; choose with --device PATH|SERIAL or take "
                                  "--all:")
                       .arg(bridges.size());
        for (const HIDDeviceInfo &info : bridges)
            *problem += QStringLiteral("\n  ") + LoggedBridges::describe(info);
    } else {
        chosen = bridges;
    }
    return chosen;
}

// A standard stream the caller closed would go to the next descriptor opened (the event loop's
// eventfd), and lines written there would be lost or worse. It is held on /dev/null instead;
// true when it was closed.
bool holdIfClosed(int fd)
{
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
        return false;
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
    }
    return true;
}

const QString stdoutClosedProblem =
    QStringLiteral("cannot write the output: standard output is closed");

bool writesToFile(const MeterLogOptions &options)
{
    return options.output && *options.output != QLatin1String("-");
}

// Opens `out` on where the lines go: the --output file, or standard output unless --mqtt alone
// was asked for (then `out` stays closed). False, with the reason in *problem, when that fails.
bool openOutput(const MeterLogOptions &options, bool stdoutClosed, QFile *out, QString *problem)
{
    if (writesToFile(options)) {
        // The log grows in place, line by line, so that it can be followed while it is written;
        // a new file is the user's alone, and a link in its place is refused, not followed. An
        // old log is emptied only once the meters are open; a device has nothing to empty.
        const QString &name = *options.output;
        // Non-blocking, so that a FIFO nobody reads is refused instead of waited on for ever.
        const int fd = ::open(QFile::encodeName(name).constData(),
                              O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0) {
            const QString why = errno == ELOOP   ? QStringLiteral("it is a symbolic link")
                                : errno == ENXIO ? QStringLiteral("no program reads the FIFO")
                                                 : QString::fromLocal8Bit(std::strerror(errno));
            *problem = QStringLiteral("cannot open %1: %2").arg(name, why);
            return false;
        }
        // Lines are written whole: a reader slower than the meter holds meterlog up, as a file
        // on a slow disk does.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        out->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
        return true;
    }
    // With --mqtt the lines go to standard output only when asked for, as "-o -".
    const bool toStdout = options.output || !options.mqtt;
    if (toStdout && stdoutClosed) {
        *problem = stdoutClosedProblem;
        return false;
    }
    if (toStdout && !out->open(stdout, QIODevice::WriteOnly)) {
        *problem = QStringLiteral("cannot write to standard output");
        return false;
    }
    return true;
}

// Logs the chosen bridges into `out` (when open) until the logger finishes; the exit status.
int run(const MeterLogOptions &options, const QList<HIDDeviceInfo> &chosen, QFile &out)
{
    if (!installSignalPipe())
        return fail(MeterLogger::DeviceError, QStringLiteral("cannot install the signal handlers"));

    MeterLogger logger(out.isOpen() ? &out : nullptr);
    logger.setCount(options.count);
    logger.setSkipRepeat(options.skipRepeat);
    logger.setFormat(options.format);
    if (options.timeForm)
        logger.setTimeForm(*options.timeForm);
    logger.setBaseColumns(options.baseColumns);
    // A script that logs --all gets the same columns whatever the bench holds.
    logger.setDeviceColumn(chosen.size() > 1 || options.all);
    logger.setSerialColumn(options.all);
    logger.setDiscoveryPrefix(options.discoveryPrefix);
    logger.setQuiet(options.quiet);
    logger.setWait(options.wait, options.all);
    logger.setStaleAfter(options.staleAfterMs);
    QObject::connect(&logger, &MeterLogger::finished, QCoreApplication::instance(),
                     &QCoreApplication::exit, Qt::QueuedConnection);

    QSocketNotifier signalNotifier(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &logger, [&] {
        char byte = 0;
        if (::read(signalPipe[1], &byte, 1) == 1)
            logger.finish(MeterLogger::Done, QStringLiteral("stopped by %1; %2 lines written")
                                                 .arg(signalName(byte))
                                                 .arg(logger.linesWritten()));
    });

    // One facade, meter connection and broker connection per bridge: each facade owns the one
    // bridge it opened, with its own worker thread and removal watch.
    LoggedBridges bridges(options, &logger);
    QString problem;
    if (!bridges.add(chosen, &problem))
        return fail(MeterLogger::DeviceError, problem);
    if (options.all)
        bridges.setAdopt(LoggedBridges::Adopt::Any);
    else if (chosen.isEmpty())
        bridges.setAdopt(LoggedBridges::Adopt::First);
    if (chosen.isEmpty())
        logger.status(logger.waitingText());
    if ((writesToFile(options) && out.size() > 0 && !out.resize(0)) || !logger.writeHeader())
        return fail(MeterLogger::DeviceError,
                    QStringLiteral("cannot write the output: %1").arg(out.errorString()));
    if (options.duration > 0)
        logger.setDuration(options.duration);

    // Under systemd (Type=notify): ready once the bridges log, and alive while the event loop
    // turns, at half the watchdog's time as sd_watchdog_enabled(3) advises. Without
    // NOTIFY_SOCKET these do nothing.
    sd_notify(0, "READY=1");
    QTimer watchdog;
    uint64_t watchdogUsec = 0;
    if (sd_watchdog_enabled(0, &watchdogUsec) > 0) {
        QObject::connect(&watchdog, &QTimer::timeout, [] { sd_notify(0, "WATCHDOG=1"); });
        watchdog.start(int(qBound<uint64_t>(1, watchdogUsec / 2000, 24 * 3600 * 1000)));
    }
    QObject::connect(&logger, &MeterLogger::finished, [] { sd_notify(0, "STOPPING=1"); });

    const int status = QCoreApplication::exec();
    for (int i = 0; i < bridges.count(); ++i)
        bridges.meter(i)->close();
    out.close();
    // Closing the meters syncs the capture: only now is it known whether it was all written.
    return status == MeterLogger::Done && options.capture && !mp_hid_capturing()
               ? int(MeterLogger::DeviceError)
               : status;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything opens a descriptor.
    const bool stdoutClosed = holdIfClosed(STDOUT_FILENO);
    holdIfClosed(STDERR_FILENO);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("meterlog"));
    QCoreApplication::setApplicationVersion(QStringLiteral(METERDESK_VERSION));
    // The frame dumps and timer notices are for debugging; QT_LOGGING_RULES brings them back.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    const MeterLogCommandLine commandLine = parseCommandLine(QCoreApplication::arguments());
    if (commandLine.exitStatus) {
        if (*commandLine.exitStatus != MeterLogger::Done)
            return fail(*commandLine.exitStatus, commandLine.text);
        QTextStream(stdout) << commandLine.text;
        return MeterLogger::Done;
    }
    const MeterLogOptions &options = commandLine.options;

    if (options.capture)
        mp_hid_capture_to(QFile::encodeName(*options.capture).constData());
    Portivo lister;
    setUpMeterCable(lister);
    const QList<HIDDeviceInfo> bridges = lister.getAttachedBridges();
    // The layer has said why on stderr; a bug report without its capture is no use.
    if (options.capture && !mp_hid_capturing())
        return fail(MeterLogger::DeviceError,
                    QStringLiteral("cannot write the HID capture %1").arg(*options.capture));
    if (options.list) {
        if (bridges.isEmpty())
            return fail(MeterLogger::DeviceError, QStringLiteral("no bridge attached"));
        if (stdoutClosed)
            return fail(MeterLogger::DeviceError, stdoutClosedProblem);
        QTextStream out(stdout);
        // Tab-separated for scripts: model, path (as the Device column gives it), maker and
        // product, serial number (empty without one).
        for (const HIDDeviceInfo &info : bridges)
            out << BridgeModel::nameOf(info.model) << '\t' << systemDevicePath(info.devicePath)
                << '\t' << productName(info) << '\t' << info.serialNumber << "\n";
        return MeterLogger::Done;
    }

    QString problem;
    const QList<HIDDeviceInfo> chosen = chooseBridges(options, bridges, &problem);
    // With --wait, no bridge yet is no reason to stop: the first one to come is taken.
    const bool waitForFirst = options.wait && bridges.isEmpty() && options.devices.isEmpty();
    if (chosen.isEmpty() && !waitForFirst)
        return fail(MeterLogger::DeviceError, problem);
    QFile out;
    if (!openOutput(options, stdoutClosed, &out, &problem))
        return fail(MeterLogger::DeviceError, problem);
    return run(options, chosen, out);
}
