// SPDX-License-Identifier: MIT
#include "MeterLogOptions.h"

#include "MeterLogUsage.h"

#include "MeterModel.h"
#include "RemoteCode.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Turns the argument list into checked options, or into an end at once with a status and a text.
// parseCommandLine() declares the options of the table from meterLogUsage() to the parser, answers
// help and version, then tests the values in turn and returns at the first one that does not fit.
// choose() maps a word to a number through a short list of choices, parseCount() reads whole
// numbers, and usage() and endWith() build the early ends. The broker's settings are filled in
// only after the --mqtt target has been parsed, because they are stored in it or make sense only
// with it.
struct Choice
{
    const char *name;
    // Has to be 0 or more, because choose() gives -1 for an unknown name and its callers test for
    // a value below 0.
    int value;
};

// The value of the name among `choices`, or -1.
int choose(const QString &name, std::initializer_list<Choice> choices)
{
    for (const Choice &choice : choices) {
        // The comparison heeds case, so "csv" is found and "CSV" is not.
        if (name == QLatin1String(choice.name))
            return choice.value;
    }
    return -1;
}

// Reads an option as a whole number of at least `min`. An option that is not set counts as success
// and leaves *value alone, so the default in MeterLogOptions stands. On failure *value may already
// be overwritten; callers then return a new result and drop the half-filled options.
bool parseCount(const QCommandLineParser &parser, const char *option, int min, int *value)
{
    if (!parser.isSet(QLatin1String(option)))
        return true;
    bool ok = false;
    *value = parser.value(QLatin1String(option)).toInt(&ok);
    // With min 1, "0", "-5" and "abc" all fail; so does a number too large for an int, which
    // toInt() reports through `ok`.
    return ok && *value >= min;
}

// Setting exitStatus is what tells the caller to end; the options in this result keep their
// defaults.
MeterLogCommandLine endWith(int status, const QString &text)
{
    MeterLogCommandLine commandLine;
    commandLine.exitStatus = status;
    commandLine.text = text;
    return commandLine;
}

// For problems with the options or their values. A password file that cannot be read ends with
// DeviceError instead.
MeterLogCommandLine usage(const QString &problem)
{
    return endWith(MeterLogger::Usage, problem);
}

// The first line of a password file, without its line end; false with the reason when the file
// cannot be read or holds no password.
bool readPassword(const QString &path, QString *password, QString *problem)
{
    // isFile() looks through symbolic links, so a link to a regular file is accepted.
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
    // The limit bounds what is read from a file that has no line end.
    QByteArray line = file.readLine(64 * 1024);
    // Takes off "\n" as well as "\r\n". Spaces stay, since they may belong to the password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // A blank first line ends here too, even when later lines hold text.
    if (line.isEmpty()) {
        *problem = QStringLiteral("it holds no password");
        return false;
    }
    *password = QString::fromUtf8(line);
    return true;
}

// The text in lines of at most 79 columns for a first line that starts at column `indent`,
// every other line indented to it, and a line end after the last; a word longer than a line
// stands alone.
QString wrapped(const QString &text, int indent)
{
    const int width = 79;
    QString result;
    // The column the next character goes to. It starts at `indent` because the caller has already
    // filled the line up to there.
    int column = indent;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The first word is placed without a test, so the text never starts with a line break.
        if (!result.isEmpty()) {
            // The 1 is the space before the word. At column 70 a word of 8 characters ends at 79
            // and still fits; one of 9 would reach 80 and goes to the next line.
            if (column + 1 + word.size() > width) {
                result += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
                column = indent;
            } else {
                result += QLatin1Char(' ');
                ++column;
            }
        }
        result += word;
        column += word.size();
    }
    return result + QLatin1Char('\n');
}

// The help text of the table's options, with the exit statuses and the environment after them.
QString helpText(const QCommandLineParser &parser, const MeterLogUsage &usage)
{
    QStringList statuses;
    for (const UsageEntry &status : usage.exitStatuses)
        statuses.append(status.name + QLatin1Char(' ') + status.meaning);
    QString text = parser.helpText() + QLatin1Char('\n') +
                   wrapped(QStringLiteral("Exit status: ") + statuses.join(QStringLiteral(", ")) +
                               QLatin1Char('.'),
                           0) +
                   QStringLiteral("\nEnvironment:\n");
    // The longest name sets the width of the name column, so it has to be known before the first
    // line is written.
    int nameWidth = 0;
    for (const UsageEntry &variable : usage.environment)
        nameWidth = std::max(nameWidth, int(variable.name.size()));
    // Two spaces before the name and two after the longest one. With a longest name of 22
    // characters the meanings start at column 26, which is where wrapped() puts their further
    // lines.
    const int indent = 2 + nameWidth + 2;
    for (const UsageEntry &variable : usage.environment) {
        text += QStringLiteral("  ") + variable.name.leftJustified(nameWidth + 2) +
                wrapped(variable.meaning, indent);
    }
    return text;
}

} // namespace

MeterLogCommandLine parseCommandLine(const QStringList &arguments)
{
    const MeterLogUsage &table = meterLogUsage();
    QCommandLineParser parser;
    QString description;
    // Each paragraph is wrapped by itself, since wrapped() breaks at spaces only and would take a
    // line break for part of a word.
    for (const QString &paragraph : table.description.split(QStringLiteral("\n\n")))
        description += wrapped(paragraph, 0) + QLatin1Char('\n');
    // Takes off the last paragraph's line end and the blank line added after it.
    description.chop(2);
    parser.setApplicationDescription(description);
    // The parser knows only the names declared here, so an option asked for further down needs its
    // entry in the table.
    for (const UsageOption &option : table.options)
        parser.addOption(QCommandLineOption(option.names, option.description, option.valueName,
                                            option.defaultValue));
    const auto isSet = [&parser](const char *name) { return parser.isSet(QLatin1String(name)); };
    const auto value = [&parser](const char *name) { return parser.value(QLatin1String(name)); };

    // parse() reports back, where process() would print and end the program itself; the caller
    // decides what to do with the text and the status.
    if (!parser.parse(arguments))
        return usage(parser.errorText() + QStringLiteral(" (see --help)"));
    // Comes before the values are checked, so "--help --rate x" still prints the help. An unknown
    // option has already failed in parse().
    if (isSet("help"))
        return endWith(MeterLogger::Done, helpText(parser, table));
    if (isSet("version"))
        return endWith(MeterLogger::Done,
                       QStringLiteral("meterlog %1\n").arg(QCoreApplication::applicationVersion()));
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument '%1' (see --help)")
                         .arg(parser.positionalArguments().first()));

    MeterLogCommandLine commandLine;
    MeterLogOptions &options = commandLine.options;
    // Stays without a value when the option is not given, which keeps "not given" apart from an
    // empty name.
    if (isSet("capture"))
        options.capture = value("capture");
    if (!parseCount(parser, "rate", 0, &options.rate))
        return usage(QStringLiteral("--rate needs milliseconds, 0 or more"));
    // The least is 1 because 0 in `count` stands for no limit.
    if (!parseCount(parser, "count", 1, &options.count))
        return usage(QStringLiteral("--count needs a number of lines, 1 or more"));
    if (isSet("duration")) {
        bool ok = false;
        options.duration = value("duration").toDouble(&ok);
        // Written so that nan fails too; the bound keeps the milliseconds far inside 64 bits.
        if (!ok || !(options.duration > 0 && options.duration <= 1e8))
            return usage(QStringLiteral("--duration needs seconds above 0, at most 1e8"));
    }
    if (isSet("send")) {
        options.command = RemoteCode::fromName(value("send"));
        if (options.command < 0)
            return usage(QStringLiteral("unknown command '%1'; known: %2")
                             .arg(value("send"), RemoteCode::names().join(QStringLiteral(", "))));
    }
    // Without --time the form stays unset instead of becoming local, because the default differs
    // between CSV and JSON.
    if (isSet("time")) {
        const int timeForm = choose(value("time"), {{"local", int(reading::TimeForm::Local)},
                                                    {"iso", int(reading::TimeForm::Iso)},
                                                    {"utc", int(reading::TimeForm::Utc)}});
        if (timeForm < 0)
            return usage(QStringLiteral("--time needs local, iso or utc"));
        options.timeForm = reading::TimeForm(timeForm);
    }
    // Read without isSet(): the table's default "csv" arrives here when the option is not given.
    const int format = choose(value("format"), {{"csv", int(MeterLogger::Format::Csv)},
                                                {"jsonl", int(MeterLogger::Format::Jsonl)},
                                                {"influx", int(MeterLogger::Format::Influx)}});
    if (format < 0)
        return usage(QStringLiteral("--format needs csv, jsonl or influx"));
    options.format = MeterLogger::Format(format);
    if (isSet("all") && isSet("device"))
        return usage(QStringLiteral("--all and --device exclude each other"));
    if (isSet("mqtt")) {
        MqttTarget mqtt;
        QString problem;
        if (!MqttTarget::parse(value("mqtt"), &mqtt, &problem))
            return usage(problem);
        // The source of last resort: a password file found further down replaces it.
        mqtt.password = qEnvironmentVariable("METERLOG_MQTT_PASSWORD");
        mqtt.caFile = value("mqtt-cafile");
        options.mqtt = mqtt;
    } else if (isSet("mqtt-cafile") || isSet("mqtt-queue")) {
        return usage(QStringLiteral("--mqtt-cafile and --mqtt-queue need --mqtt"));
    }
    if (!parseCount(parser, "mqtt-queue", 1, &options.queueLimit))
        return usage(QStringLiteral("--mqtt-queue needs a number, 1 or more"));
    // The longest pause between connection attempts, so that tests of a broker restart need
    // not wait for the back-off.
    if (qEnvironmentVariableIsSet("METERLOG_MQTT_RETRY_MS")) {
        bool ok = false;
        // Checked with or without --mqtt. A variable that is set but empty fails as well, since an
        // empty text is no number.
        options.mqttRetryLimitMs = qEnvironmentVariable("METERLOG_MQTT_RETRY_MS").toInt(&ok);
        if (!ok || options.mqttRetryLimitMs < 1)
            return usage(QStringLiteral("METERLOG_MQTT_RETRY_MS needs milliseconds, 1 or more"));
    }

    const bool brokerNaming = isSet("mqtt-id") || isSet("mqtt-discovery") ||
                              isSet("mqtt-discovery-prefix") || isSet("mqtt-cert") ||
                              isSet("mqtt-key") || isSet("mqtt-password-file");
    if (brokerNaming && !options.mqtt)
        return usage(QStringLiteral("--mqtt-id, --mqtt-discovery, --mqtt-discovery-prefix, "
                                    "--mqtt-cert, --mqtt-key and --mqtt-password-file need "
                                    "--mqtt"));
    if (options.mqtt) {
        // The table's default "serial" gives 0 and "path" gives 1; other words give -1 and are
        // refused.
        const int id = choose(value("mqtt-id"), {{"serial", 0}, {"path", 1}});
        if (id < 0)
            return usage(QStringLiteral("--mqtt-id needs serial or path"));
        options.mqttIdByPath = id == 1;
        // Has to ask isSet(), because value() gives the table's default prefix even when the
        // option is absent.
        if (isSet("mqtt-discovery-prefix") && !isSet("mqtt-discovery"))
            return usage(QStringLiteral("--mqtt-discovery-prefix needs --mqtt-discovery"));
        if (isSet("mqtt-discovery")) {
            const QString prefix = value("mqtt-discovery-prefix");
            // + and # are wildcards in MQTT and not allowed in a topic that is published to.
            // "home/assistant" passes; "/home", "home/" and "home/#" do not. An empty prefix would
            // read as no discovery.
            if (prefix.isEmpty() || prefix.contains(QLatin1Char('+')) ||
                prefix.contains(QLatin1Char('#')) || prefix.startsWith(QLatin1Char('/')) ||
                prefix.endsWith(QLatin1Char('/')))
                return usage(QStringLiteral("--mqtt-discovery-prefix needs topic levels without "
                                            "+ or #, as in homeassistant"));
            options.discoveryPrefix = prefix;
        }
        if (isSet("mqtt-cert") != isSet("mqtt-key"))
            return usage(QStringLiteral("--mqtt-cert and --mqtt-key go together"));
        // Asking for the certificate is enough, since the check above has made sure that the key
        // comes with it.
        if (isSet("mqtt-cert") && !options.mqtt->tls)
            return usage(QStringLiteral("--mqtt-cert needs an mqtts:// URL"));
        options.mqtt->certFile = value("mqtt-cert");
        options.mqtt->keyFile = value("mqtt-key");

        // The option first, then what systemd passes, then the environment.
        const QString credentials = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
        QString passwordFile = value("mqtt-password-file");
        if (passwordFile.isEmpty() && !credentials.isEmpty() &&
            QFileInfo::exists(QDir(credentials).filePath(QStringLiteral("mqtt-password"))))
            passwordFile = QDir(credentials).filePath(QStringLiteral("mqtt-password"));
        // With no password file, the password from the environment stays. A file that was named or
        // found but cannot be read ends the run instead of falling back to it.
        QString problem;
        if (!passwordFile.isEmpty() &&
            !readPassword(passwordFile, &options.mqtt->password, &problem))
            return endWith(MeterLogger::DeviceError,
                           QStringLiteral("cannot read the MQTT password from %1: %2")
                               .arg(passwordFile, problem));
    }

    options.skipRepeat = isSet("skip-repeat");
    options.devices = parser.values(QStringLiteral("device"));
    options.all = isSet("all");
    options.list = isSet("list");
    if (isSet("output"))
        options.output = value("output");
    options.model = value("model");
    options.wait = isSet("wait");
    if (isSet("stale-after")) {
        bool ok = false;
        const double seconds = value("stale-after").toDouble(&ok);
        // Written so that nan fails too; a day keeps the milliseconds inside an int.
        if (!ok || !(seconds >= 0.1 && seconds <= 86400))
            return usage(QStringLiteral("--stale-after needs seconds from 0.1 to 86400"));
        // Fractions of a millisecond are cut off: 1.2345 seconds become 1234.
        options.staleAfterMs = int(seconds * 1000);
    }
    options.baseColumns = isSet("si");
    options.quiet = isSet("quiet");
    // exitStatus is still unset here, which means run with these options.
    return commandLine;
}
