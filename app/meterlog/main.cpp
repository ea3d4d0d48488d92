// meterlog: logs the meter's measurements as CSV lines without a window.

#include "MeterCable.h"
#include "MeterLogger.h"
#include "MyDmm.h"
#include "Portivo.h"
#include "RecordFormat.h"

#include "meterplatform/hid.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct RemoteName
{
    const char *name;
    quint8 code;
};

const RemoteName remoteNames[] = {
    {"maxmin", RemoteCode::MaxMin},
    {"exit-maxmin", RemoteCode::ExitMaxMin},
    {"manual", RemoteCode::RangeManual},
    {"auto", RemoteCode::RangeAuto},
    {"rel", RemoteCode::Rel},
    {"hz", RemoteCode::Hz},
    {"hold", RemoteCode::Hold},
    {"light", RemoteCode::Light},
    {"select", RemoteCode::Select},
    {"peak", RemoteCode::Peak},
    {"exit-peak", RemoteCode::ExitPeak},
};

QStringList remoteCommandNames()
{
    QStringList names;
    for (const RemoteName &r : remoteNames)
        names << QString::fromLatin1(r.name);
    return names;
}

int remoteCode(const QString &name)
{
    for (const RemoteName &r : remoteNames) {
        if (name.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0)
            return r.code;
    }
    return -1;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int fail(int status, const QString &message)
{
    err() << "meterlog: " << message << "\n";
    err().flush();
    return status;
}

QString modelName(const HIDDeviceInfo &info)
{
    return info.model == ModelTamrix ? QStringLiteral("Tamrix") : QStringLiteral("Zarnik");
}

QString productName(const HIDDeviceInfo &info)
{
    return (info.manufacturer + QLatin1Char(' ') + info.product).trimmed();
}

// "Zarnik /dev/hidraw3 (maker product)"
QString describe(const HIDDeviceInfo &info)
{
    QString text = modelName(info) + QLatin1Char(' ') + info.devicePath;
    const QString product = productName(info);
    if (!product.isEmpty())
        text += QStringLiteral(" (%1)").arg(product);
    return text;
}

// SIGINT and SIGTERM reach the event loop through this pipe; the handler only writes a byte.
int signalPipe[2] = {-1, -1};

void onSignal(int signal)
{
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &byte, 1);
}

bool installSignalPipe()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGTERM, &action, nullptr) == 0;
}

bool parseCount(const QCommandLineParser &parser, const QCommandLineOption &option, int min,
                int *value)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    *value = parser.value(option).toInt(&ok);
    return ok && *value >= min;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("meterlog"));
    QCoreApplication::setApplicationVersion(QStringLiteral(METERDESK_VERSION));
    // The frame dumps and timer notices are for debugging; QT_LOGGING_RULES brings them back.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Logs the multimeter's measurements as CSV lines: a header, then one line "
                       "per measurement with the columns No., Date/Time, Function, Range, Value "
                       "and Unit. Ends after --count lines, after --duration seconds, on "
                       "Ctrl+C or SIGTERM, or when the bridge is unplugged."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption rateOption(
        QStringLiteral("rate"),
        QStringLiteral("At most one measurement per MS milliseconds; 0 logs every reply "
                       "(default 1000)."),
        QStringLiteral("MS"), QStringLiteral("1000"));
    const QCommandLineOption countOption(
        QStringLiteral("count"), QStringLiteral("Stop after N lines."), QStringLiteral("N"));
    const QCommandLineOption durationOption(
        QStringLiteral("duration"), QStringLiteral("Stop after S seconds."), QStringLiteral("S"));
    const QCommandLineOption skipRepeatOption(
        QStringLiteral("skip-repeat"),
        QStringLiteral("Write a reading only when its value differs from the last one written."));
    const QCommandLineOption deviceOption(
        QStringLiteral("device"),
        QStringLiteral("The bridge to use, by its path (see --list); needed when several are "
                       "attached."),
        QStringLiteral("PATH"));
    const QCommandLineOption listOption(QStringLiteral("list"),
                                        QStringLiteral("List the attached bridges and exit."));
    const QCommandLineOption sendOption(
        QStringLiteral("send"),
        QStringLiteral("Send a remote-control command once logging has started: %1.")
            .arg(remoteCommandNames().join(QStringLiteral(", "))),
        QStringLiteral("NAME"));
    const QCommandLineOption outputOption(
        QStringLiteral("output"),
        QStringLiteral("Write the lines to FILE (replaced) instead of standard output."),
        QStringLiteral("FILE"));
    const QCommandLineOption modelOption(
        QStringLiteral("model"),
        QStringLiteral("The meter model; a name with an E selects the meters with AC+DC "
                       "(default RX730F, as the window uses)."),
        QStringLiteral("NAME"), QStringLiteral("RX730F"));
    parser.addOptions({rateOption, countOption, durationOption, skipRepeatOption, deviceOption,
                       listOption, sendOption, outputOption, modelOption});

    // --capture: the bridge traffic of this run into FILE, for a bug report.
    const QCommandLineOption captureOption(
        QStringLiteral("capture"),
        QStringLiteral("Record everything exchanged with the bridge into FILE (as "
                       "METERDESK_CAPTURE does)."),
        QStringLiteral("FILE"));
    parser.addOption(captureOption);

    if (!parser.parse(QCoreApplication::arguments()))
        return fail(MeterLogger::Usage, parser.errorText() + QStringLiteral(" (see --help)"));
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        QTextStream(stdout) << parser.helpText();
        return MeterLogger::Done;
    }
    if (parser.isSet(versionOption)) {
        QTextStream(stdout) << "meterlog " << QCoreApplication::applicationVersion() << "\n";
        return MeterLogger::Done;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(MeterLogger::Usage, QStringLiteral("unexpected argument '%1' (see --help)")
                                            .arg(parser.positionalArguments().first()));

    if (parser.isSet(captureOption))
        mp_hid_capture_to(QFile::encodeName(parser.value(captureOption)).constData());

    int rate = 1000;
    if (!parseCount(parser, rateOption, 0, &rate))
        return fail(MeterLogger::Usage, QStringLiteral("--rate needs milliseconds, 0 or more"));
    int count = 0;
    if (!parseCount(parser, countOption, 1, &count))
        return fail(MeterLogger::Usage,
                    QStringLiteral("--count needs a number of lines, 1 or more"));
    double duration = 0;
    if (parser.isSet(durationOption)) {
        bool ok = false;
        duration = parser.value(durationOption).toDouble(&ok);
        if (!ok || duration <= 0 || duration > 1e8)
            return fail(MeterLogger::Usage, QStringLiteral("--duration needs seconds above 0"));
    }
    int command = -1;
    if (parser.isSet(sendOption)) {
        command = remoteCode(parser.value(sendOption));
        if (command < 0)
            return fail(MeterLogger::Usage,
                        QStringLiteral("unknown command '%1'; known: %2")
                            .arg(parser.value(sendOption),
                                 remoteCommandNames().join(QStringLiteral(", "))));
    }

    Portivo portivo;
    setUpMeterCable(portivo);

    const QList<HIDDeviceInfo> bridges = portivo.getAttachedBridges();
    if (parser.isSet(listOption)) {
        if (bridges.isEmpty())
            return fail(MeterLogger::DeviceError, QStringLiteral("no bridge attached"));
        QTextStream out(stdout);
        // Tab-separated for scripts: model, path, maker and product.
        for (const HIDDeviceInfo &info : bridges)
            out << modelName(info) << '\t' << info.devicePath << '\t' << productName(info) << "\n";
        return MeterLogger::Done;
    }

    // The window asks the user when there is a choice; here --device decides.
    HIDDeviceInfo chosen;
    if (parser.isSet(deviceOption)) {
        const QString path = parser.value(deviceOption);
        for (const HIDDeviceInfo &info : bridges) {
            if (info.devicePath.compare(path, Qt::CaseInsensitive) == 0) {
                chosen = info;
                break;
            }
        }
        if (chosen.devicePath.isEmpty()) {
            QString message = QStringLiteral("no bridge at %1").arg(path);
            for (const HIDDeviceInfo &info : bridges)
                message += QStringLiteral("\n  attached: ") + describe(info);
            return fail(MeterLogger::DeviceError, message);
        }
    } else if (bridges.isEmpty()) {
        return fail(MeterLogger::DeviceError, QStringLiteral("no bridge attached"));
    } else if (bridges.size() > 1) {
        QString message = QStringLiteral("%1 bridges attached; choose one with --device PATH:")
                              .arg(bridges.size());
        for (const HIDDeviceInfo &info : bridges)
            message += QStringLiteral("\n  ") + describe(info);
        return fail(MeterLogger::DeviceError, message);
    } else {
        chosen = bridges.first();
    }

    QFile out;
    if (parser.isSet(outputOption)) {
        out.setFileName(parser.value(outputOption));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(
                MeterLogger::DeviceError,
                QStringLiteral("cannot open %1: %2").arg(out.fileName(), out.errorString()));
    } else if (!out.open(stdout, QIODevice::WriteOnly)) {
        return fail(MeterLogger::DeviceError, QStringLiteral("cannot write to standard output"));
    }

    if (!installSignalPipe())
        return fail(MeterLogger::DeviceError, QStringLiteral("cannot install the signal handlers"));

    MyDmm dmm(&portivo);
    dmm.setModel(parser.value(modelOption));
    dmm.setSampleRate(rate);
    dmm.setSkipRepeat(parser.isSet(skipRepeatOption));
    MeterLogger logger(&dmm, &out);
    logger.setCount(count);
    logger.setSkipRepeat(dmm.skipRepeat());
    QObject::connect(&logger, &MeterLogger::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);

    QSocketNotifier signalNotifier(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &logger, [&] {
        char byte = 0;
        if (::read(signalPipe[1], &byte, 1) == 1 && !logger.isFinished())
            logger.finish(MeterLogger::Done, QStringLiteral("stopped by %1; %2 lines written")
                                                 .arg(byte == SIGINT ? QStringLiteral("SIGINT")
                                                                     : QStringLiteral("SIGTERM"))
                                                 .arg(logger.linesWritten()));
    });

    if (!dmm.openDevice(chosen))
        return fail(MeterLogger::DeviceError,
                    QStringLiteral("failed to open the bridge %1").arg(chosen.devicePath));
    err() << "meterlog: reading the " << describe(chosen) << "\n";
    err().flush();
    if (!logger.writeHeader())
        return fail(MeterLogger::DeviceError,
                    QStringLiteral("cannot write the output: %1").arg(out.errorString()));
    if (command >= 0)
        dmm.sendCommand(QByteArray(1, char(command)));
    if (duration > 0)
        QTimer::singleShot(qint64(duration * 1000), &logger,
                           [&] { logger.finish(MeterLogger::Done); });

    const int status = app.exec();
    dmm.close();
    out.close();
    return status;
}
