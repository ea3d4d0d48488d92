// SPDX-License-Identifier: MIT
// meterlog: logs the meter's measurements as CSV lines without a window.

#include "MeterCable.h"
#include "MeterLogger.h"
#include "MqttPublisher.h"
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
    QString text = modelName(info) + QLatin1Char(' ') + systemDevicePath(info.devicePath);
    const QString product = productName(info);
    if (!product.isEmpty())
        text += QStringLiteral(" (%1)").arg(product);
    return text;
}

// SIGINT, SIGTERM and SIGHUP reach the event loop through this pipe; the handler only writes a
// byte.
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
           ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGHUP, &action, nullptr) == 0;
}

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

struct Choice
{
    const char *name;
    int value;
};

// The value of the name among `choices`, or -1.
int choose(const QString &name, std::initializer_list<Choice> choices)
{
    for (const Choice &choice : choices) {
        if (name == QLatin1String(choice.name))
            return choice.value;
    }
    return -1;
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
                       "and Unit (Device after Date/Time with several bridges or --all; Base "
                       "Value, Base Unit and Flags after Unit with --si), or as JSON lines, and "
                       "publishes them to an MQTT broker. Ends after --count lines, after "
                       "--duration seconds, on Ctrl+C, SIGTERM or SIGHUP, or when the last "
                       "bridge is unplugged.\n\n"
                       "Exit status: 0 done, 1 bad option, 2 no bridge, several bridges without "
                       "--device or --all, a bridge that fails to open, an output that cannot be "
                       "written (also --capture), a broker that cannot be used or readings it "
                       "had not taken by the end, 3 the last bridge was "
                       "unplugged while logging."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption rateOption(
        QStringLiteral("rate"),
        QStringLiteral("At most one measurement per MS milliseconds and bridge; 0 logs every "
                       "reply (default 1000)."),
        QStringLiteral("MS"), QStringLiteral("1000"));
    const QCommandLineOption countOption(
        {QStringLiteral("n"), QStringLiteral("count")},
        QStringLiteral("Stop after N lines (of all bridges together)."), QStringLiteral("N"));
    const QCommandLineOption durationOption({QStringLiteral("d"), QStringLiteral("duration")},
                                            QStringLiteral("Stop after S seconds."),
                                            QStringLiteral("S"));
    const QCommandLineOption skipRepeatOption(
        QStringLiteral("skip-repeat"),
        QStringLiteral("Write a reading only when its value differs from the last one written "
                       "of its bridge."));
    const QCommandLineOption deviceOption(
        QStringLiteral("device"),
        QStringLiteral("A bridge to use, by its path (see --list); needed when several are "
                       "attached. May be given several times."),
        QStringLiteral("PATH"));
    const QCommandLineOption allOption(QStringLiteral("all"),
                                       QStringLiteral("Log every attached bridge."));
    const QCommandLineOption listOption({QStringLiteral("l"), QStringLiteral("list")},
                                        QStringLiteral("List the attached bridges and exit."));
    const QCommandLineOption sendOption(
        QStringLiteral("send"),
        QStringLiteral("Send a remote-control command to every bridge once logging has "
                       "started: %1.")
            .arg(remoteCommandNames().join(QStringLiteral(", "))),
        QStringLiteral("NAME"));
    const QCommandLineOption outputOption(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Write the lines to FILE (replaced) instead of standard output; - is "
                       "standard output."),
        QStringLiteral("FILE"));
    const QCommandLineOption modelOption(
        QStringLiteral("model"),
        QStringLiteral("The meter model; a name with an E selects the meters with AC+DC "
                       "(default RX730F, as the window uses)."),
        QStringLiteral("NAME"), QStringLiteral("RX730F"));
    const QCommandLineOption timeOption(
        QStringLiteral("time"),
        QStringLiteral("Time stamps: local (yyyy-MM-dd hh:mm:ss, the default of CSV), iso "
                       "(local time with milliseconds and UTC offset, the default of JSON) or "
                       "utc."),
        QStringLiteral("FORM"));
    const QCommandLineOption siOption(
        QStringLiteral("si"),
        QStringLiteral("Add the columns Base Value (a plain number in the base unit, empty for "
                       "an overload), Base Unit and Flags to the CSV lines."));
    const QCommandLineOption formatOption(
        QStringLiteral("format"),
        QStringLiteral("csv (default) or jsonl: one JSON object per reading and line."),
        QStringLiteral("FORMAT"), QStringLiteral("csv"));
    const QCommandLineOption quietOption({QStringLiteral("q"), QStringLiteral("quiet")},
                                         QStringLiteral("No status lines on standard error, "
                                                        "only warnings and errors."));
    const QCommandLineOption mqttOption(
        QStringLiteral("mqtt"),
        QStringLiteral("Publish every reading as JSON to <prefix>/<device>/reading with QoS 1, "
                       "the state to <prefix>/<device>/status; URL: "
                       "mqtt[s]://[user@]host[:port]/prefix. The password comes from "
                       "METERLOG_MQTT_PASSWORD. Without --output nothing goes to standard "
                       "output."),
        QStringLiteral("URL"));
    const QCommandLineOption mqttCaOption(
        QStringLiteral("mqtt-cafile"),
        QStringLiteral("CA certificates for mqtts:// instead of the system's."),
        QStringLiteral("FILE"));
    const QCommandLineOption mqttQueueOption(
        QStringLiteral("mqtt-queue"),
        QStringLiteral("Readings kept per bridge while the broker is away, then the oldest are "
                       "dropped (default %1).")
            .arg(MqttPublisher::DefaultQueueLimit),
        QStringLiteral("N"));
    parser.addOptions({rateOption, countOption, durationOption, skipRepeatOption, deviceOption,
                       allOption, listOption, sendOption, outputOption, modelOption, timeOption,
                       siOption, formatOption, quietOption, mqttOption, mqttCaOption,
                       mqttQueueOption});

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
        // Written so that nan fails too; the bound keeps the milliseconds far inside 64 bits.
        if (!ok || !(duration > 0 && duration <= 1e8))
            return fail(MeterLogger::Usage,
                        QStringLiteral("--duration needs seconds above 0, at most 1e8"));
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
    const int timeForm =
        parser.isSet(timeOption)
            ? choose(parser.value(timeOption), {{"local", int(reading::TimeForm::Local)},
                                                {"iso", int(reading::TimeForm::Iso)},
                                                {"utc", int(reading::TimeForm::Utc)}})
            : 0;
    if (timeForm < 0)
        return fail(MeterLogger::Usage, QStringLiteral("--time needs local, iso or utc"));
    const int format =
        choose(parser.value(formatOption), {{"csv", int(MeterLogger::Format::Csv)},
                                            {"jsonl", int(MeterLogger::Format::Jsonl)}});
    if (format < 0)
        return fail(MeterLogger::Usage, QStringLiteral("--format needs csv or jsonl"));
    if (parser.isSet(allOption) && parser.isSet(deviceOption))
        return fail(MeterLogger::Usage, QStringLiteral("--all and --device exclude each other"));
    MqttTarget mqtt;
    if (parser.isSet(mqttOption)) {
        QString problem;
        if (!MqttTarget::parse(parser.value(mqttOption), &mqtt, &problem))
            return fail(MeterLogger::Usage, problem);
        mqtt.password = qEnvironmentVariable("METERLOG_MQTT_PASSWORD");
        mqtt.caFile = parser.value(mqttCaOption);
    } else if (parser.isSet(mqttCaOption) || parser.isSet(mqttQueueOption)) {
        return fail(MeterLogger::Usage,
                    QStringLiteral("--mqtt-cafile and --mqtt-queue need --mqtt"));
    }
    int queueLimit = MqttPublisher::DefaultQueueLimit;
    if (!parseCount(parser, mqttQueueOption, 1, &queueLimit))
        return fail(MeterLogger::Usage, QStringLiteral("--mqtt-queue needs a number, 1 or more"));

    Portivo lister;
    setUpMeterCable(lister);
    const QList<HIDDeviceInfo> bridges = lister.getAttachedBridges();
    // The layer has said why on stderr; a bug report without its capture is no use.
    if (parser.isSet(captureOption) && !mp_hid_capturing())
        return fail(
            MeterLogger::DeviceError,
            QStringLiteral("cannot write the HID capture %1").arg(parser.value(captureOption)));
    if (parser.isSet(listOption)) {
        if (bridges.isEmpty())
            return fail(MeterLogger::DeviceError, QStringLiteral("no bridge attached"));
        QTextStream out(stdout);
        // Tab-separated for scripts: model, path (as the Device column gives it), maker and
        // product.
        for (const HIDDeviceInfo &info : bridges)
            out << modelName(info) << '\t' << systemDevicePath(info.devicePath) << '\t'
                << productName(info) << "\n";
        return MeterLogger::Done;
    }

    // The window asks the user when there is a choice; here --device or --all decides.
    QList<HIDDeviceInfo> chosen;
    if (parser.isSet(deviceOption)) {
        for (const QString &path : parser.values(deviceOption)) {
            const auto found = std::find_if(bridges.begin(), bridges.end(), [&](const auto &info) {
                return info.devicePath.compare(path, Qt::CaseInsensitive) == 0;
            });
            if (found == bridges.end()) {
                QString message = QStringLiteral("no bridge at %1").arg(path);
                for (const HIDDeviceInfo &info : bridges)
                    message += QStringLiteral("\n  attached: ") + describe(info);
                return fail(MeterLogger::DeviceError, message);
            }
            const bool again = std::any_of(chosen.begin(), chosen.end(), [&](const auto &info) {
                return info.devicePath == found->devicePath;
            });
            if (!again)
                chosen << *found;
        }
    } else if (bridges.isEmpty()) {
        return fail(MeterLogger::DeviceError, QStringLiteral("no bridge attached"));
    } else if (bridges.size() > 1 && !parser.isSet(allOption)) {
        QString message =
            QStringLiteral("%1 bridges attached; choose with --device PATH or take --all:")
                .arg(bridges.size());
        for (const HIDDeviceInfo &info : bridges)
            message += QStringLiteral("\n  ") + describe(info);
        return fail(MeterLogger::DeviceError, message);
    } else {
        chosen = bridges;
    }

    // With --mqtt the lines go to standard output only when asked for, as "-o -".
    QFile out;
    const QString outputName = parser.value(outputOption);
    const bool toFile = parser.isSet(outputOption) && outputName != QLatin1String("-");
    const bool toStdout = !toFile && (parser.isSet(outputOption) || !parser.isSet(mqttOption));
    if (toFile) {
        // The log grows in place, line by line, so that it can be followed while it is written;
        // a new file is the user's alone, and a link in its place is refused, not followed. An
        // old log is emptied only once the meters are open; a device has nothing to empty.
        const int fd = ::open(QFile::encodeName(outputName).constData(),
                              O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return fail(MeterLogger::DeviceError,
                        QStringLiteral("cannot open %1: %2")
                            .arg(outputName, errno == ELOOP
                                                 ? QStringLiteral("it is a symbolic link")
                                                 : QString::fromLocal8Bit(std::strerror(errno))));
        out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    } else if (toStdout && !out.open(stdout, QIODevice::WriteOnly)) {
        return fail(MeterLogger::DeviceError, QStringLiteral("cannot write to standard output"));
    }

    if (!installSignalPipe())
        return fail(MeterLogger::DeviceError, QStringLiteral("cannot install the signal handlers"));

    // One facade, meter connection and broker connection per bridge: each facade owns the one
    // bridge it opened, with its own worker thread and removal watch.
    std::vector<std::unique_ptr<Portivo>> portivos;
    std::vector<std::unique_ptr<MyDmm>> dmms;
    std::vector<std::unique_ptr<MqttPublisher>> publishers;
    MeterLogger logger(out.isOpen() ? &out : nullptr);
    logger.setCount(count);
    logger.setSkipRepeat(parser.isSet(skipRepeatOption));
    logger.setFormat(MeterLogger::Format(format));
    if (parser.isSet(timeOption))
        logger.setTimeForm(reading::TimeForm(timeForm));
    logger.setBaseColumns(parser.isSet(siOption));
    // A script that logs --all gets the same columns whatever the bench holds.
    logger.setDeviceColumn(chosen.size() > 1 || parser.isSet(allOption));
    logger.setQuiet(parser.isSet(quietOption));
    QObject::connect(&logger, &MeterLogger::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);

    QSocketNotifier signalNotifier(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &logger, [&] {
        char byte = 0;
        if (::read(signalPipe[1], &byte, 1) == 1)
            logger.finish(MeterLogger::Done, QStringLiteral("stopped by %1; %2 lines written")
                                                 .arg(signalName(byte))
                                                 .arg(logger.linesWritten()));
    });

    for (const HIDDeviceInfo &info : chosen) {
        const QString device = systemDevicePath(info.devicePath);
        portivos.push_back(std::make_unique<Portivo>());
        setUpMeterCable(*portivos.back());
        dmms.push_back(std::make_unique<MyDmm>(portivos.back().get()));
        MyDmm &dmm = *dmms.back();
        dmm.setModel(parser.value(modelOption));
        dmm.setSampleRate(rate);
        dmm.setSkipRepeat(parser.isSet(skipRepeatOption));
        MqttPublisher *publisher = nullptr;
        if (parser.isSet(mqttOption)) {
            publishers.push_back(
                std::make_unique<MqttPublisher>(mqtt, reading::topicName(device), queueLimit));
            publisher = publishers.back().get();
        }
        logger.addMeter(&dmm, device, publisher);
        if (publisher) {
            QString problem;
            if (!publisher->start(&problem))
                return fail(MeterLogger::DeviceError, problem);
        }
        if (!dmm.openDevice(info))
            return fail(MeterLogger::DeviceError,
                        QStringLiteral("failed to open the bridge %1").arg(info.devicePath));
        logger.status(QStringLiteral("reading the ") + describe(info));
    }
    if ((toFile && out.size() > 0 && !out.resize(0)) || !logger.writeHeader())
        return fail(MeterLogger::DeviceError,
                    QStringLiteral("cannot write the output: %1").arg(out.errorString()));
    if (command >= 0) {
        for (const auto &dmm : dmms)
            dmm->sendCommand(QByteArray(1, char(command)));
    }
    if (duration > 0)
        logger.setDuration(duration);

    const int status = app.exec();
    for (const auto &dmm : dmms)
        dmm->close();
    out.close();
    return status == MeterLogger::Done && parser.isSet(captureOption) && !mp_hid_capturing()
               ? int(MeterLogger::DeviceError)
               : status;
}
