// SPDX-License-Identifier: MIT
#include "MeterLogUsage.h"

#include "MeterLogger.h"
#include "MeterModel.h"
#include "MqttPublisher.h"
#include "RemoteCode.h"

namespace {

// Builds the table that describes meterlog's command line: its options, exit statuses and
// environment variables with their texts. makeUsage() fills it through option() for entries that
// take a value and flag() for switches, and both turn their literal names into a string list with
// names(). Numbers and names that belong to other classes, such as the queue limit or the
// remote-control commands, are mostly fetched from there and put into the texts. meterLogUsage()
// builds the table at its first call and hands out the same one afterwards. An entry makes the
// parser accept an option; parseCommandLine() still has to read it for it to have an effect.
QStringList names(std::initializer_list<const char *> list)
{
    QStringList result;
    // The order of the list is kept, so a one-letter name written first stays first. The bytes are
    // taken as Latin-1, which suits plain ASCII option names.
    for (const char *name : list)
        result.append(QLatin1String(name));
    return result;
}

// An entry for an option that takes a value. `valueName` is the placeholder shown in the help, as
// in "--rate <MS>". Without `defaultValue` the parser gives an empty text for an option that is
// not set. A default named in the description is only text: --stale-after says 6 but passes no
// default here, and the 6000 ms in MeterLogOptions are what applies.
UsageOption option(std::initializer_list<const char *> optionNames, const char *valueName,
                   const QString &description, const QString &defaultValue = QString())
{
    // Filled by position in the order of UsageOption's fields. The last three are all strings, so
    // two of them swapped would still compile and show up only in the help or in the parser's
    // behaviour.
    return {names(optionNames), QLatin1String(valueName), description, defaultValue};
}

// An entry for a switch. The empty value name is what marks it: the parser then takes no value for
// it, so "--wait=yes" is an error and a word after "--wait" is a positional argument, which
// parseCommandLine() refuses.
UsageOption flag(std::initializer_list<const char *> optionNames, const QString &description)
{
    return option(optionNames, "", description);
}

// Puts the whole table together and returns it by value. It asks MeterModels, RemoteCode and the
// constants of MeterLogger and MqttPublisher while it runs, so a changed default limit or a new
// command reaches the help without an edit here.
MeterLogUsage makeUsage()
{
    MeterLogUsage usage;
    // Kept apart from the description because parseCommandLine() does not use it; the help starts
    // from the description.
    usage.summary = QStringLiteral("log a handheld multimeter's readings as CSV, JSON or InfluxDB "
                                   "lines, and publish them to an MQTT broker");
    // The two paragraphs are parted by exactly "\n\n", which is where parseCommandLine() splits
    // them. Inside a paragraph there must be no line break, as the wrapping there breaks at spaces
    // only and would count a break as part of a word. The compiler joins the literals as they
    // stand, so each piece that goes on needs its space at the end.
    usage.description = QStringLiteral(
        "Logs the multimeter's measurements as CSV lines: a header, then one line per "
        "measurement with the columns No., Date/Time, Function, Range, Value and Unit (Device "
        "and Serial after Date/Time with several bridges or --all; Base Value, Base Unit and "
        "Flags after Unit with --si), or as JSON lines or InfluxDB line protocol, and publishes "
        "them to an MQTT broker.\n\n"
        "A bridge unplugged is opened again when it comes back; with --all a bridge plugged in "
        "later is logged too. The MQTT status of a bridge is online, offline (unplugged, or "
        "after the end) or stale (no reading for --stale-after seconds). Ends after --count "
        "lines, after --duration seconds, on Ctrl+C, SIGTERM or SIGHUP, or when the last bridge "
        "is unplugged (not with --wait).");

    // The help lists the options in this order. The defaults given as the last argument matter
    // where parseCommandLine() reads a value without asking whether the option is set: without
    // "csv" a run that does not name a format would get an empty one, find no match and end with a
    // usage error. The same goes for --mqtt-id when --mqtt is given. For --rate the value is read
    // only when the option is set, so its 1000 here, the one in the description and the one in
    // MeterLogOptions have to agree.
    usage.options = {
        flag({"h", "help"}, QStringLiteral("Print this help and exit.")),
        flag({"v", "version"}, QStringLiteral("Print the version and exit.")),

        // Which bridges, and how they are read.
        flag({"l", "list"}, QStringLiteral("List the attached bridges and exit.")),
        option({"device"}, "PATH|SERIAL",
               QStringLiteral("A bridge to use, by its path or its serial number (see --list); "
                              "needed when several are attached. May be given several times.")),
        flag({"all"}, QStringLiteral("Log every attached bridge.")),
        option({"model"}, "NAME",
               QStringLiteral("The meter model, %1 or %2 (a name with an E selects the meters "
                              "with AC+DC); default %3: the meter's replies tell which of the "
                              "two it is.")
                   .arg(MeterModels::windowDefault(), MeterModels::offeredFor(ModeTable::B).name,
                        MeterModels::automatic()),
               MeterModels::automatic()),
        option({"send"}, "NAME",
               QStringLiteral("Send a remote-control command to every bridge once logging has "
                              "started: %1.")
                   .arg(RemoteCode::names().join(QStringLiteral(", ")))),
        flag({"wait"},
             QStringLiteral("Keep running with no bridge attached, at the start and after the "
                            "last one is gone, until one comes (back); a status line names the "
                            "bridges waited for.")),
        option({"stale-after"}, "S",
               QStringLiteral("A bridge without a reading for S seconds gets a warning and the "
                              "status stale, until its next reading (default 6).")),

        // How much, and when it ends.
        option({"rate"}, "MS",
               QStringLiteral("At most one measurement per MS milliseconds and bridge; 0 logs "
                              "every reply (default 1000)."),
               QStringLiteral("1000")),
        option({"n", "count"}, "N",
               QStringLiteral("Stop after N lines (of all bridges together).")),
        option({"d", "duration"}, "S", QStringLiteral("Stop after S seconds.")),
        flag({"skip-repeat"},
             QStringLiteral("Write a reading only when its value differs from the last one "
                            "written of its bridge.")),

        // What is written where.
        option({"o", "output"}, "FILE",
               QStringLiteral("Write the lines to FILE (replaced) instead of standard output; - "
                              "is standard output.")),
        option({"format"}, "FORMAT",
               QStringLiteral("csv (default), jsonl (one JSON object per reading and line) or "
                              "influx (InfluxDB line protocol)."),
               QStringLiteral("csv")),
        option({"time"}, "FORM",
               QStringLiteral("Time stamps: local (yyyy-MM-dd hh:mm:ss, the default of CSV), iso "
                              "(local time with milliseconds and UTC offset, the default of "
                              "JSON) or utc.")),
        flag({"si"}, QStringLiteral("Add the columns Base Value (a plain number in the base unit, "
                                    "empty for an overload), Base Unit and Flags to the CSV "
                                    "lines.")),
        flag({"q", "quiet"},
             QStringLiteral("No status lines on standard error, only warnings and errors.")),
        option({"capture"}, "FILE",
               QStringLiteral("Record everything exchanged with the bridge into FILE (as "
                              "METERDESK_CAPTURE does).")),

        // The broker.
        option({"mqtt"}, "URL",
               QStringLiteral(
                   "Publish every reading as JSON to <prefix>/<id>/reading with QoS 1, the state "
                   "to <prefix>/<id>/status and the bridge's description to <prefix>/<id>/meta "
                   "(retained); <id> is the bridge's serial number, or its path's name when it "
                   "has none. URL: mqtt[s]://[user@]host[:port]/prefix. The password comes from "
                   "--mqtt-password-file, else $CREDENTIALS_DIRECTORY/mqtt-password, else "
                   "METERLOG_MQTT_PASSWORD. Without --output nothing goes to standard output. "
                   "Readings wait in a spool file per bridge under $STATE_DIRECTORY or "
                   "~/.local/state/meterdesk until the broker has them; the next run sends what "
                   "is left there first.")),
        option({"mqtt-cafile"}, "FILE",
               QStringLiteral("CA certificates for mqtts:// instead of the system's.")),
        option({"mqtt-cert"}, "FILE",
               QStringLiteral("A client certificate (PEM) for mqtts://; needs --mqtt-key.")),
        option({"mqtt-key"}, "FILE",
               QStringLiteral("The client certificate's private key (PEM, not encrypted).")),
        option({"mqtt-password-file"}, "FILE",
               QStringLiteral("Read the broker password from the first line of FILE.")),
        option({"mqtt-queue"}, "N",
               QStringLiteral("Readings kept per bridge while the broker is away, then the "
                              "oldest are dropped (default %1).")
                   .arg(MqttPublisher::DefaultQueueLimit)),
        option({"mqtt-id"}, "FROM",
               QStringLiteral("The topic level of a bridge: serial (default; the path's name for "
                              "a bridge without one) or path (the hidraw path's name, as "
                              "before)."),
               QStringLiteral("serial")),
        flag({"mqtt-discovery"}, QStringLiteral("Publish Home Assistant MQTT discovery "
                                                "configurations, one sensor per bridge "
                                                "(retained).")),
        option({"mqtt-discovery-prefix"}, "PREFIX",
               QStringLiteral("The discovery prefix of Home Assistant (default homeassistant)."),
               QStringLiteral("homeassistant")),
    };

    // The numbers come from MeterLogger's own constants, so they follow when those change. The
    // help joins number and meaning into one sentence, with a comma between the entries and a full
    // stop after the last. That is why the meanings start in lower case and have no full stop of
    // their own, unlike those of the environment below.
    usage.exitStatuses = {
        {QString::number(MeterLogger::Done), QStringLiteral("done")},
        {QString::number(MeterLogger::Usage), QStringLiteral("bad option")},
        {QString::number(MeterLogger::DeviceError),
         QStringLiteral("no bridge (not with --wait), several bridges without --device or --all, "
                        "a bridge that fails to open, an output that cannot be written (also "
                        "--capture), a spool file that cannot be kept, a broker that cannot be "
                        "used, that refused the user name or password three times, or readings "
                        "it had not taken by the end (they stay in the spool for the next run)")},
        {QString::number(MeterLogger::BridgeGone),
         QStringLiteral("the last bridge was unplugged while logging (not with --wait)")},
    };

    // These entries only describe. The code that uses a variable names it again, as
    // parseCommandLine() does with METERLOG_MQTT_PASSWORD and METERLOG_MQTT_RETRY_MS, so a renamed
    // variable has to change in both places. The help prints them in this order, in a name column
    // as wide as the longest name; a longer name moves the meanings of all entries to the right
    // and leaves them less room.
    usage.environment = {
        {QStringLiteral("METERDESK_HID"),
         QStringLiteral("How the bridges are reached: linux (the default) through /dev/hidraw*, "
                        "virtual on the built-in virtual meter bench, replay:FILE plays a "
                        "capture back with its pauses, replay-fast:FILE without them.")},
        {QStringLiteral("METERDESK_BENCH"),
         QStringLiteral("What the virtual bench has attached, as comma-separated "
                        "BRIDGE:VARIANT:FUNCTION[:LEVEL[~AMPLITUDE[/PERIOD]]] entries (for "
                        "example zarnik:A:DCV,tamrix:B:ACDC), or none.")},
        {QStringLiteral("METERDESK_BENCH_EVENTS"),
         QStringLiteral("Unplugs, plugs back and silences the virtual bench's bridges, as "
                        "comma-separated EVENT:BRIDGE@SECONDS entries: the events unplug, plug, "
                        "silent and talk, the bridge's place in METERDESK_BENCH from 0, the "
                        "seconds after the start.")},
        {QStringLiteral("METERDESK_CAPTURE"),
         QStringLiteral("Record everything exchanged with the bridges into this file, as "
                        "--capture does; --capture wins.")},
        {QStringLiteral("METERDESK_DEBUG"),
         QStringLiteral("Not empty: the bridge library prints its build date on standard error "
                        "when it loads.")},
        {QStringLiteral("METERLOG_MQTT_PASSWORD"),
         QStringLiteral("The broker password, when neither --mqtt-password-file nor a "
                        "credential gives one.")},
        {QStringLiteral("CREDENTIALS_DIRECTORY"),
         QStringLiteral("Set by systemd: the broker password is read from its file "
                        "mqtt-password when there is one and --mqtt-password-file is not "
                        "given.")},
        {QStringLiteral("STATE_DIRECTORY"),
         QStringLiteral("Where the spool files go (as systemd sets it); without it "
                        "$XDG_STATE_HOME/meterdesk, else ~/.local/state/meterdesk.")},
        {QStringLiteral("JOURNAL_STREAM"),
         QStringLiteral("When it names standard error (device:inode, as systemd sets it), each "
                        "line on standard error starts with its priority: <3> errors, <4> "
                        "warnings, <6> status lines.")},
        {QStringLiteral("NOTIFY_SOCKET"),
         QStringLiteral("Set by systemd for a unit of Type=notify: meterlog says READY=1 once "
                        "it logs.")},
        {QStringLiteral("WATCHDOG_USEC"),
         QStringLiteral("Set by systemd for a unit with WatchdogSec: meterlog sends WATCHDOG=1 "
                        "at half of it.")},
        {QStringLiteral("METERLOG_MQTT_RETRY_MS"),
         QStringLiteral("The longest pause between connection attempts to the broker, in "
                        "milliseconds (default %1); for tests.")
             .arg(MqttPublisher::DefaultRetryLimitMs)},
    };
    return usage;
}

} // namespace

// Gives the one table, to be read but not changed. The reference stays valid until the program's
// static objects are destroyed, so parseCommandLine() can keep it without a copy.
const MeterLogUsage &meterLogUsage()
{
    // Built at the first call, not at program start, so the classes it asks are not called before
    // main() unless a caller does that itself. Later calls skip makeUsage(), and the language
    // makes sure that it runs once even when two threads come here together.
    static const MeterLogUsage usage = makeUsage();
    return usage;
}
