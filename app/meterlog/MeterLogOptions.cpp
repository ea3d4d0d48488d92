// SPDX-License-Identifier: MIT
#include "MeterLogOptions.h"

#include "MeterModel.h"
#include "RemoteCode.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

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

MeterLogCommandLine endWith(int status, const QString &text)
{
    MeterLogCommandLine commandLine;
    commandLine.exitStatus = status;
    commandLine.text = text;
    return commandLine;
}

MeterLogCommandLine usage(const QString &problem)
{
    return endWith(MeterLogger::Usage, problem);
}

// The first line of a password file, without its line end; false with the reason when the file
// cannot be read or holds no password.
bool readPassword(const QString &path, QString *password, QString *problem)
{
    const QFileInfo info(path);
    QFile file(path);
    // A FIFO or a device would block or never end.
    if (!info.isFile()) {
        *problem = info.exists() ? QStringLiteral("it is not a regular file")
                                 : QStringLiteral("it does not exist");
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return false;
    }
    QByteArray line = file.readLine(64 * 1024);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty()) {
        *problem = QStringLiteral("it holds no password");
        return false;
    }
    *password = QString::fromUtf8(line);
    return true;
}

} // namespace

MeterLogCommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Logs the multimeter's measurements as CSV lines: a header, then one line "
                       "per measurement with the columns No., Date/Time, Function, Range, Value "
                       "and Unit (Device after Date/Time with several bridges or --all; Base "
                       "Value, Base Unit and Flags after Unit with --si), or as JSON lines, and "
                       "publishes them to an MQTT broker. A bridge unplugged is opened again "
                       "when it comes back; with --all a bridge plugged in later is logged too. "
                       "The MQTT status of a bridge is online, offline (unplugged, or after the "
                       "end) or stale (no reading for --stale-after seconds). Ends after --count "
                       "lines, after --duration seconds, on Ctrl+C, SIGTERM or SIGHUP, or when "
                       "the last bridge is unplugged (not with --wait).\n\n"
                       "Exit status: 0 done, 1 bad option, 2 no bridge (not with --wait), "
                       "several bridges without --device or --all, a bridge that fails to open, "
                       "an output that cannot be written (also --capture), a spool file that "
                       "cannot be kept, a broker that cannot be used, that refused the user name "
                       "or password three times, or readings it had not taken by the end (they "
                       "stay in the spool for the next run), 3 the last bridge was unplugged "
                       "while logging (not with --wait)."));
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
        QStringLiteral("A bridge to use, by its path or its serial number (see --list); needed "
                       "when several are attached. May be given several times."),
        QStringLiteral("PATH|SERIAL"));
    const QCommandLineOption allOption(QStringLiteral("all"),
                                       QStringLiteral("Log every attached bridge."));
    const QCommandLineOption listOption({QStringLiteral("l"), QStringLiteral("list")},
                                        QStringLiteral("List the attached bridges and exit."));
    const QCommandLineOption sendOption(
        QStringLiteral("send"),
        QStringLiteral("Send a remote-control command to every bridge once logging has "
                       "started: %1.")
            .arg(RemoteCode::names().join(QStringLiteral(", "))),
        QStringLiteral("NAME"));
    const QCommandLineOption outputOption(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Write the lines to FILE (replaced) instead of standard output; - is "
                       "standard output."),
        QStringLiteral("FILE"));
    const QCommandLineOption modelOption(
        QStringLiteral("model"),
        QStringLiteral("The meter model, %1 or %2 (a name with an E selects the meters with "
                       "AC+DC); default %3: the meter's replies tell which of the two it is.")
            .arg(MeterModels::windowDefault(), MeterModels::offeredFor(ModeTable::B).name,
                 MeterModels::automatic()),
        QStringLiteral("NAME"), MeterModels::automatic());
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
        QStringLiteral("csv (default), jsonl (one JSON object per reading and line) or influx "
                       "(InfluxDB line protocol)."),
        QStringLiteral("FORMAT"), QStringLiteral("csv"));
    const QCommandLineOption quietOption({QStringLiteral("q"), QStringLiteral("quiet")},
                                         QStringLiteral("No status lines on standard error, "
                                                        "only warnings and errors."));
    const QCommandLineOption mqttOption(
        QStringLiteral("mqtt"),
        QStringLiteral("Publish every reading as JSON to <prefix>/<id>/reading with QoS 1, the "
                       "state to <prefix>/<id>/status and the bridge's description to "
                       "<prefix>/<id>/meta (retained); <id> is the bridge's serial number, or "
                       "its path's name when it has none. URL: "
                       "mqtt[s]://[user@]host[:port]/prefix. The password comes from "
                       "--mqtt-password-file, else $CREDENTIALS_DIRECTORY/mqtt-password, else "
                       "METERLOG_MQTT_PASSWORD. Without --output nothing goes to standard "
                       "output. Readings wait in a spool file per bridge under "
                       "$STATE_DIRECTORY or ~/.local/state/meterdesk until the broker has "
                       "them; the next run sends what is left there first."),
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

    // How the bridges are named, described and logged in on the broker.
    const QCommandLineOption mqttIdOption(
        QStringLiteral("mqtt-id"),
        QStringLiteral("The topic level of a bridge: serial (default; the path's name for a "
                       "bridge without one) or path (the hidraw path's name, as before)."),
        QStringLiteral("FROM"), QStringLiteral("serial"));
    const QCommandLineOption discoveryOption(
        QStringLiteral("mqtt-discovery"),
        QStringLiteral("Publish Home Assistant MQTT discovery configurations, one sensor per "
                       "bridge (retained)."));
    const QCommandLineOption discoveryPrefixOption(
        QStringLiteral("mqtt-discovery-prefix"),
        QStringLiteral("The discovery prefix of Home Assistant (default homeassistant)."),
        QStringLiteral("PREFIX"), QStringLiteral("homeassistant"));
    const QCommandLineOption mqttCertOption(
        QStringLiteral("mqtt-cert"),
        QStringLiteral("A client certificate (PEM) for mqtts://; needs --mqtt-key."),
        QStringLiteral("FILE"));
    const QCommandLineOption mqttKeyOption(
        QStringLiteral("mqtt-key"),
        QStringLiteral("The client certificate's private key (PEM, not encrypted)."),
        QStringLiteral("FILE"));
    const QCommandLineOption passwordFileOption(
        QStringLiteral("mqtt-password-file"),
        QStringLiteral("Read the broker password from the first line of FILE."),
        QStringLiteral("FILE"));
    parser.addOptions({mqttIdOption, discoveryOption, discoveryPrefixOption, mqttCertOption,
                       mqttKeyOption, passwordFileOption});

    // Bridges that come and go, and meters that fall silent.
    const QCommandLineOption waitOption(
        QStringLiteral("wait"),
        QStringLiteral("Keep running with no bridge attached, at the start and after the last "
                       "one is gone, until one comes (back); a status line names the bridges "
                       "waited for."));
    const QCommandLineOption staleOption(
        QStringLiteral("stale-after"),
        QStringLiteral("A bridge without a reading for S seconds gets a warning and the status "
                       "stale, until its next reading (default 6)."),
        QStringLiteral("S"));
    parser.addOptions({waitOption, staleOption});

    if (!parser.parse(arguments))
        return usage(parser.errorText() + QStringLiteral(" (see --help)"));
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all")))
        return endWith(MeterLogger::Done, parser.helpText());
    if (parser.isSet(versionOption))
        return endWith(MeterLogger::Done,
                       QStringLiteral("meterlog %1\n").arg(QCoreApplication::applicationVersion()));
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument '%1' (see --help)")
                         .arg(parser.positionalArguments().first()));

    MeterLogCommandLine commandLine;
    MeterLogOptions &options = commandLine.options;
    if (parser.isSet(captureOption))
        options.capture = parser.value(captureOption);
    if (!parseCount(parser, rateOption, 0, &options.rate))
        return usage(QStringLiteral("--rate needs milliseconds, 0 or more"));
    if (!parseCount(parser, countOption, 1, &options.count))
        return usage(QStringLiteral("--count needs a number of lines, 1 or more"));
    if (parser.isSet(durationOption)) {
        bool ok = false;
        options.duration = parser.value(durationOption).toDouble(&ok);
        // Written so that nan fails too; the bound keeps the milliseconds far inside 64 bits.
        if (!ok || !(options.duration > 0 && options.duration <= 1e8))
            return usage(QStringLiteral("--duration needs seconds above 0, at most 1e8"));
    }
    if (parser.isSet(sendOption)) {
        options.command = RemoteCode::fromName(parser.value(sendOption));
        if (options.command < 0)
            return usage(
                QStringLiteral("unknown command '%1'; known: %2")
                    .arg(parser.value(sendOption), RemoteCode::names().join(QStringLiteral(", "))));
    }
    if (parser.isSet(timeOption)) {
        const int timeForm =
            choose(parser.value(timeOption), {{"local", int(reading::TimeForm::Local)},
                                              {"iso", int(reading::TimeForm::Iso)},
                                              {"utc", int(reading::TimeForm::Utc)}});
        if (timeForm < 0)
            return usage(QStringLiteral("--time needs local, iso or utc"));
        options.timeForm = reading::TimeForm(timeForm);
    }
    const int format =
        choose(parser.value(formatOption), {{"csv", int(MeterLogger::Format::Csv)},
                                            {"jsonl", int(MeterLogger::Format::Jsonl)},
                                            {"influx", int(MeterLogger::Format::Influx)}});
    if (format < 0)
        return usage(QStringLiteral("--format needs csv, jsonl or influx"));
    options.format = MeterLogger::Format(format);
    if (parser.isSet(allOption) && parser.isSet(deviceOption))
        return usage(QStringLiteral("--all and --device exclude each other"));
    if (parser.isSet(mqttOption)) {
        MqttTarget mqtt;
        QString problem;
        if (!MqttTarget::parse(parser.value(mqttOption), &mqtt, &problem))
            return usage(problem);
        mqtt.password = qEnvironmentVariable("METERLOG_MQTT_PASSWORD");
        mqtt.caFile = parser.value(mqttCaOption);
        options.mqtt = mqtt;
    } else if (parser.isSet(mqttCaOption) || parser.isSet(mqttQueueOption)) {
        return usage(QStringLiteral("--mqtt-cafile and --mqtt-queue need --mqtt"));
    }
    if (!parseCount(parser, mqttQueueOption, 1, &options.queueLimit))
        return usage(QStringLiteral("--mqtt-queue needs a number, 1 or more"));
    // The longest pause between connection attempts, so that tests of a broker restart need
    // not wait for the back-off.
    if (qEnvironmentVariableIsSet("METERLOG_MQTT_RETRY_MS")) {
        bool ok = false;
        options.mqttRetryLimitMs = qEnvironmentVariable("METERLOG_MQTT_RETRY_MS").toInt(&ok);
        if (!ok || options.mqttRetryLimitMs < 1)
            return usage(QStringLiteral("METERLOG_MQTT_RETRY_MS needs milliseconds, 1 or more"));
    }

    const bool brokerNaming = parser.isSet(mqttIdOption) || parser.isSet(discoveryOption) ||
                              parser.isSet(discoveryPrefixOption) || parser.isSet(mqttCertOption) ||
                              parser.isSet(mqttKeyOption) || parser.isSet(passwordFileOption);
    if (brokerNaming && !options.mqtt)
        return usage(QStringLiteral("--mqtt-id, --mqtt-discovery, --mqtt-discovery-prefix, "
                                    "--mqtt-cert, --mqtt-key and --mqtt-password-file need "
                                    "--mqtt"));
    if (options.mqtt) {
        const int id = choose(parser.value(mqttIdOption), {{"serial", 0}, {"path", 1}});
        if (id < 0)
            return usage(QStringLiteral("--mqtt-id needs serial or path"));
        options.mqttIdByPath = id == 1;
        if (parser.isSet(discoveryPrefixOption) && !parser.isSet(discoveryOption))
            return usage(QStringLiteral("--mqtt-discovery-prefix needs --mqtt-discovery"));
        if (parser.isSet(discoveryOption)) {
            const QString prefix = parser.value(discoveryPrefixOption);
            if (prefix.isEmpty() || prefix.contains(QLatin1Char('+')) ||
                prefix.contains(QLatin1Char('#')) || prefix.startsWith(QLatin1Char('/')) ||
                prefix.endsWith(QLatin1Char('/')))
                return usage(QStringLiteral("--mqtt-discovery-prefix needs topic levels without "
                                            "+ or #, as in homeassistant"));
            options.discoveryPrefix = prefix;
        }
        if (parser.isSet(mqttCertOption) != parser.isSet(mqttKeyOption))
            return usage(QStringLiteral("--mqtt-cert and --mqtt-key go together"));
        if (parser.isSet(mqttCertOption) && !options.mqtt->tls)
            return usage(QStringLiteral("--mqtt-cert needs an mqtts:// URL"));
        options.mqtt->certFile = parser.value(mqttCertOption);
        options.mqtt->keyFile = parser.value(mqttKeyOption);

        // The option first, then what systemd passes, then the environment.
        const QString credentials = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
        QString passwordFile = parser.value(passwordFileOption);
        if (passwordFile.isEmpty() && !credentials.isEmpty() &&
            QFileInfo::exists(QDir(credentials).filePath(QStringLiteral("mqtt-password"))))
            passwordFile = QDir(credentials).filePath(QStringLiteral("mqtt-password"));
        QString problem;
        if (!passwordFile.isEmpty() &&
            !readPassword(passwordFile, &options.mqtt->password, &problem))
            return endWith(MeterLogger::DeviceError,
                           QStringLiteral("cannot read the MQTT password from %1: %2")
                               .arg(passwordFile, problem));
    }

    options.skipRepeat = parser.isSet(skipRepeatOption);
    options.devices = parser.values(deviceOption);
    options.all = parser.isSet(allOption);
    options.list = parser.isSet(listOption);
    if (parser.isSet(outputOption))
        options.output = parser.value(outputOption);
    options.model = parser.value(modelOption);
    options.wait = parser.isSet(waitOption);
    if (parser.isSet(staleOption)) {
        bool ok = false;
        const double seconds = parser.value(staleOption).toDouble(&ok);
        // Written so that nan fails too; a day keeps the milliseconds inside an int.
        if (!ok || !(seconds >= 0.1 && seconds <= 86400))
            return usage(QStringLiteral("--stale-after needs seconds from 0.1 to 86400"));
        options.staleAfterMs = int(seconds * 1000);
    }
    options.baseColumns = parser.isSet(siOption);
    options.quiet = parser.isSet(quietOption);
    return commandLine;
}
