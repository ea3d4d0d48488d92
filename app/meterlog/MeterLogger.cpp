// SPDX-License-Identifier: MIT
#include "MeterLogger.h"

#include "ConsoleMessages.h"
#include "CsvExport.h"
#include "DmmData.h"
#include "MeterCable.h"
#include "MeterLink.h"
#include "MqttPublisher.h"
#include "MyDmm.h"
#include "Portivo.h"
#include "RecordFormat.h"

#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// The Device column follows it; --time iso and utc replace its text.
constexpr int TimeColumn = int(RecordColumn::Time);

} // namespace

// A null `out` means that no lines are written. Both timers fire once per start: durationTick()
// starts its own again for each further piece, and the drain timer bounds the wait for the broker
// after finish(). The run id is made once and goes with each reading's position.
MeterLogger::MeterLogger(QFile *out, QObject *parent)
    : QObject(parent), m_out(out), m_run(reading::newRunId())
{
    m_durationTimer.setSingleShot(true);
    connect(&m_durationTimer, &QTimer::timeout, this, &MeterLogger::durationTick);
    m_drainTimer.setSingleShot(true);
    connect(&m_drainTimer, &QTimer::timeout, this, &MeterLogger::end);
}

// Adds one bridge and ties its signals to the handlers below. `publisher` is null in a run without
// a broker.
void MeterLogger::addMeter(MyDmm *dmm, const reading::Source &source, MqttPublisher *publisher)
{
    // The handlers keep the index and not a reference, because a later push_back() may move the
    // entries. It holds as long as no entry is taken out or put in before it.
    const size_t index = m_meters.size();
    Meter meter;
    meter.dmm = dmm;
    meter.source = source;
    meter.publisher = publisher;
    // Looks for the same bridge once a second after an unplug and reopens it.
    meter.link = new MeterLink(dmm, this);
    // The link gets the value of this moment, so the time has to be set before the bridge is
    // added.
    meter.link->setSilenceTimeout(m_staleAfterMs);
    m_meters.push_back(meter);
    connect(dmm, &Dmm::display, this,
            [this, index](const DmmData *data) { onReading(index, data); });
    connect(meter.link, &MeterLink::cableRemoved, this, [this, index] { onRemoved(index); });
    connect(meter.link, &MeterLink::cableBack, this, [this, index] { onBack(index); });
    connect(meter.link, &MeterLink::meterSilent, this, [this, index] { onSilent(index); });
    connect(dmm, &MyDmm::familySettled, this, [this, index](ModeTable table) {
        // The family is kept for onBack(), which hands it to the reopened meter.
        Meter &settled = m_meters[index];
        settled.family = table;
        // The description names the model the replies show from now on.
        settled.source.meterModel = MeterModels::offeredFor(table).name;
        // Makes the next reading publish the description again, see describe().
        settled.describedAs.clear();
        status(tr("the replies of the bridge %1 are those of a meter like the %2")
                   .arg(bridgeName(settled.source), settled.source.meterModel));
    });
    connect(dmm, &MyDmm::familyContradicted, this,
            [this, index](ModeTable table) { onContradicted(index, table); });
    if (publisher) {
        connect(publisher, &MqttPublisher::notice, this,
                [this, publisher](const QString &text, bool warning) {
                    // One connection per bridge: a text that does not name it is said of each.
                    const QString named = text.contains(publisher->name())
                                              ? text
                                              : tr("%1 (bridge %2)").arg(text, publisher->name());
                    if (warning)
                        warn(named);
                    else
                        status(named);
                });
        connect(publisher, &MqttPublisher::drained, this, &MeterLogger::endWhenDrained);
        // While logging, this ends the run with DeviceError. After finish() has run, the second
        // call goes straight to end() and does not wait for the other bridges' publishers.
        connect(publisher, &MqttPublisher::failed, this,
                [this](const QString &reason) { finish(DeviceError, reason); });
    }
}

QString MeterLogger::bridgeName(const reading::Source &source)
{
    if (source.serial.isEmpty())
        return source.path;
    return QStringLiteral("%1 (%2)").arg(source.serial, source.path);
}

// Counts the bridges that are not offline. A stale one counts, since it is silent but still
// attached.
int MeterLogger::metersPresent() const
{
    return int(std::count_if(m_meters.begin(), m_meters.end(), [](const Meter &meter) {
        return meter.status != MqttPublisher::BridgeStatus::Offline;
    }));
}

// onRemoved() sets the status before it asks for this text, so at least the bridge just lost is in
// the list.
QString MeterLogger::waitingText() const
{
    if (m_waitForAny || m_meters.empty())
        return tr("waiting for any bridge");
    QStringList lost;
    for (const Meter &meter : m_meters) {
        if (meter.status == MqttPublisher::BridgeStatus::Offline)
            lost << bridgeName(meter.source);
    }
    return lost.size() == 1 ? tr("waiting for the bridge %1").arg(lost.first())
                            : tr("waiting for the bridges %1").arg(lost.join(QStringLiteral(", ")));
}

// Publishes changes only, so a status that is set again sends nothing to the broker.
void MeterLogger::setStatus(Meter &meter, MqttPublisher::BridgeStatus status)
{
    if (meter.status == status)
        return;
    meter.status = status;
    if (meter.publisher)
        meter.publisher->publishStatus(status);
}

void MeterLogger::onRemoved(size_t index)
{
    Meter &meter = m_meters[index];
    if (m_finished)
        return;
    // Has to come before metersPresent(), which would otherwise still count the bridge that has
    // just gone.
    setStatus(meter, MqttPublisher::BridgeStatus::Offline);
    const QString message = tr("the bridge %1 was removed; %2 lines written")
                                .arg(bridgeName(meter.source))
                                .arg(m_written);
    if (metersPresent() > 0) {
        status(message);
    } else if (m_wait) {
        status(message);
        status(waitingText());
    } else {
        finish(BridgeGone, message);
    }
}

void MeterLogger::onBack(size_t index)
{
    Meter &meter = m_meters[index];
    if (m_finished)
        return;
    // The same bridge, maybe at another path; its meter as the replies last showed it.
    meter.source.path = systemDevicePath(meter.dmm->device()->getActivedDevice().devicePath);
    // Spares the meter from having to find out its family anew after the reopening.
    meter.dmm->setRememberedFamily(meter.family);
    // Described again: the path is part of it.
    meter.describedAs.clear();
    setStatus(meter, MqttPublisher::BridgeStatus::Online);
    status(tr("the bridge %1 is back; logging goes on").arg(bridgeName(meter.source)));
}

void MeterLogger::onSilent(size_t index)
{
    Meter &meter = m_meters[index];
    // Only an online bridge turns stale; one that is offline keeps that status.
    if (m_finished || meter.status != MqttPublisher::BridgeStatus::Online)
        return;
    setStatus(meter, MqttPublisher::BridgeStatus::Stale);
    warn(tr("no reading from the bridge %1 for %2 s; it is stale")
             .arg(bridgeName(meter.source))
             .arg(meter.link->silenceTimeout() / 1000.0));
}

void MeterLogger::onContradicted(size_t index, ModeTable table)
{
    // Said once per bridge: every such reply would say it again.
    Meter &meter = m_meters[index];
    if (meter.contradictionSaid)
        return;
    meter.contradictionSaid = true;
    const QString fits = MeterModels::offeredFor(table).name;
    warn(tr("the replies of the bridge %1 do not fit the model %2; they fit %3 (--model %3, "
            "or leave --model out to find it)")
             .arg(bridgeName(meter.source), meter.dmm->model(), fits));
}

// Starts the clock at once. With 0 seconds nothing remains at the first tick and the run ends
// there, so a caller for whom 0 means no limit must not call this.
void MeterLogger::setDuration(double seconds)
{
    m_durationMs = qint64(seconds * 1000);
    m_sinceStart.start();
    durationTick();
}

// Gives the length of the next piece: 0 for a time already past, and at most MaxTimerWaitMs, which
// keeps the value within what the timer's int can take.
qint64 MeterLogger::nextDurationWaitMs(qint64 remainingMs)
{
    return qBound<qint64>(0, remainingMs, MaxTimerWaitMs);
}

void MeterLogger::durationTick()
{
    // Waited in pieces, each measured against the start, so a long run ends on time.
    const qint64 remaining = m_durationMs - m_sinceStart.elapsed();
    if (remaining <= 0) {
        finish(Done);
        return;
    }
    m_durationTimer.start(int(nextDurationWaitMs(remaining)));
}

// Has to insert the same columns in the same order as csvCells(), or titles and values drift
// apart.
QStringList MeterLogger::headerCells() const
{
    QStringList cells = recordColumnSourceTitles();
    // Moves on only when Device is inserted, so Serial stands right after Device, or right after
    // the time when there is no Device column.
    int column = TimeColumn + 1;
    if (m_deviceColumn)
        cells.insert(column++, QStringLiteral("Device"));
    if (m_serialColumn)
        cells.insert(column, QStringLiteral("Serial"));
    if (m_baseColumns)
        cells << QStringLiteral("Base Value") << QStringLiteral("Base Unit")
              << QStringLiteral("Flags");
    return cells;
}

QStringList MeterLogger::csvCells(const DmmData &data, int seq, const reading::Source &source) const
{
    QStringList cells;
    // `seq` counts from 1 and recordCell() takes a row from 0, hence the 1 taken off.
    for (int column = 0; column < recordColumnCount; ++column)
        cells << recordCell(data, seq - 1, column).toString();
    if (m_timeForm != reading::TimeForm::Local)
        cells[TimeColumn] = reading::timeText(data.time(), m_timeForm);
    int sourceColumn = TimeColumn + 1;
    if (m_deviceColumn)
        cells.insert(sourceColumn++, source.path);
    if (m_serialColumn)
        cells.insert(sourceColumn, source.serial);
    // The base value stays empty when the reading has none, so the row keeps its number of cells.
    if (m_baseColumns) {
        double value = 0;
        cells << (reading::baseValue(data, &value) ? reading::numberText(value) : QString())
              << reading::baseUnit(data) << reading::statusFlags(data).join(QLatin1Char(' '));
    }
    return cells;
}

// Having nothing to write, for want of an output or in another format, is success; false means
// that the write failed.
bool MeterLogger::writeHeader()
{
    if (!m_out || m_format != Format::Csv)
        return true;
    return writeLine(csvLine(headerCells()));
}

QByteArray MeterLogger::csvLine(const QStringList &cells)
{
    return CsvLine::of(cells);
}

// Needs an output; both callers test m_out first. A write that takes only part of the line counts
// as failed.
bool MeterLogger::writeLine(const QByteArray &line)
{
    // Line by line to the file system, so an interrupted log keeps every line written so far.
    return m_out->write(line) == line.size() && m_out->flush();
}

void MeterLogger::status(const QString &message) const
{
    if (!m_quiet)
        printMessage(MessagePriority::Status, message);
}

void MeterLogger::warn(const QString &message) const
{
    printMessage(MessagePriority::Warning, message);
}

// Takes one reading from the bridge to the file and the broker. The order matters: a repeat is
// dropped before it gets a number, and a failed write ends the run before the reading is published
// or counted.
void MeterLogger::onReading(size_t index, const DmmData *data)
{
    // Takes ownership, so the record is freed on every way out, also when it is dropped.
    std::unique_ptr<const DmmData> record(data);
    Meter &meter = m_meters[index];
    if (m_finished || !record || meter.status == MqttPublisher::BridgeStatus::Offline)
        return;
    // Stands before the repeat check, because a repeated value shows just as well that the meter
    // is alive.
    if (meter.status == MqttPublisher::BridgeStatus::Stale) {
        setStatus(meter, MqttPublisher::BridgeStatus::Online);
        status(tr("the bridge %1 reads again").arg(bridgeName(meter.source)));
    }
    // The first reading of a bridge always passes, as there is nothing yet to compare it with.
    if (m_skipRepeat && meter.haveLastValue && record->valueText() == meter.lastValueText)
        return;
    meter.haveLastValue = true;
    meter.lastValueText = record->valueText();

    // The first number runs over all bridges, the second over this one. When bridges A, B and A
    // report in turn, they get 1 and 1, 2 and 1, 3 and 2.
    const reading::Position position{m_written + 1, ++meter.readings, m_run};
    // JSON is made once for both the file and the broker, when either needs it.
    QByteArray json;
    if (meter.publisher || m_format == Format::Jsonl) {
        json = QJsonDocument(reading::toJson(*record, position, meter.source, m_jsonTimeForm))
                   .toJson(QJsonDocument::Compact);
    }
    if (m_out) {
        QByteArray line;
        switch (m_format) {
        case Format::Jsonl:
            line = json + '\n';
            break;
        case Format::Influx:
            line = reading::influxLine(*record, meter.source);
            break;
        case Format::Csv:
            line = csvLine(csvCells(*record, int(position.seq), meter.source));
            break;
        }
        // Influx has no line for a display that is no number; the reading still counts.
        if (!line.isEmpty() && !writeLine(line)) {
            finish(DeviceError, tr("cannot write the output: %1").arg(m_out->errorString()));
            return;
        }
    }
    if (meter.publisher) {
        describe(meter, *record);
        meter.publisher->publishReading(json);
    }
    ++m_written;
    // A count of 0 never ends the run.
    if (m_count > 0 && m_written >= m_count)
        finish(Done);
}

// Publishes the bridge's meta data, and its discovery configuration if a prefix is set, when
// function or unit has changed since the last time.
void MeterLogger::describe(Meter &meter, const DmmData &data)
{
    // The line break is always in the text, so it never equals the emptied describedAs, and a
    // cleared entry is always described anew.
    const QString describedAs = data.functionText() + QLatin1Char('\n') + data.unitText();
    if (describedAs == meter.describedAs)
        return;
    meter.describedAs = describedAs;
    const auto compact = [](const QJsonObject &object) {
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    };
    // Before the reading, so that a consumer learns of a new function before its first value.
    meter.publisher->publishMeta(compact(reading::metaJson(data, meter.source)));
    if (m_discoveryPrefix.isEmpty())
        return;
    const QString id = meter.publisher->name();
    meter.publisher->publishDiscovery(
        reading::discoveryTopic(m_discoveryPrefix, id),
        compact(reading::discoveryConfig(data, meter.source, id, meter.publisher->readingTopic(),
                                         meter.publisher->statusTopic())));
}

// Stops reading, then gives the publishers time to hand over what they still hold. The first call
// sets the status and the message; a later one only cuts the wait short.
void MeterLogger::finish(int status, const QString &message)
{
    if (m_finished) {
        // A second Ctrl+C does not wait for the broker any longer.
        end();
        return;
    }
    // Set before the meters are closed, so that removals or readings reported meanwhile are
    // ignored by their handlers.
    m_finished = true;
    m_status = status;
    m_durationTimer.stop();
    for (Meter &meter : m_meters) {
        // A bridge plugged back now must stay closed.
        meter.link->setReconnects(false);
        meter.dmm->close();
    }
    if (m_out)
        m_out->flush();
    if (!message.isEmpty()) {
        // The message of a normal end is a status line and falls silent with --quiet; the reason
        // for any other end is printed regardless.
        if (status == Done)
            this->status(message);
        else
            printMessage(MessagePriority::Error, message);
    }
    for (Meter &meter : m_meters) {
        if (meter.publisher)
            meter.publisher->stop();
    }
    // The longest time to wait; without it a broker out of reach would hold up the end for good.
    m_drainTimer.start(DrainWaitMs);
    // Asked at once, because without publishers no drained signal would ever come.
    endWhenDrained();
}

// Each publisher reports for itself, so all of them are asked again; the last one to finish lets
// the run end.
void MeterLogger::endWhenDrained()
{
    if (!m_finished)
        return;
    for (const Meter &meter : m_meters) {
        if (meter.publisher && !meter.publisher->isDrained())
            return;
    }
    end();
}

// Reached from the drain timer, from the drained publishers or from a second finish(), whichever
// comes first; m_ended keeps finished() from being emitted twice.
void MeterLogger::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_drainTimer.stop();
    for (const Meter &meter : m_meters) {
        // Asked now, after the wait, so only what the broker still has not taken is counted.
        const int undelivered = meter.publisher ? meter.publisher->outstanding() : 0;
        if (undelivered == 0)
            continue;
        warn(tr("%1 MQTT messages were not delivered to the broker for %2")
                 .arg(undelivered)
                 .arg(meter.source.path));
        // Readings lost on their way out: not a run that is done.
        if (m_status == Done)
            m_status = DeviceError;
    }
    emit finished(m_status);
}
