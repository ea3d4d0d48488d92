// SPDX-License-Identifier: MIT
#include "MeterLogger.h"

#include "ConsoleMessages.h"
#include "CsvExport.h"
#include "DmmData.h"
#include "MqttPublisher.h"
#include "MyDmm.h"
#include "RecordFormat.h"

#include <QJsonDocument>

#include <cstdio>
#include <memory>

namespace {

// The Device column follows it; --time iso and utc replace its text.
constexpr int TimeColumn = int(RecordColumn::Time);

} // namespace

MeterLogger::MeterLogger(QFile *out, QObject *parent)
    : QObject(parent), m_out(out), m_run(reading::newRunId())
{
    m_durationTimer.setSingleShot(true);
    connect(&m_durationTimer, &QTimer::timeout, this, &MeterLogger::durationTick);
    m_drainTimer.setSingleShot(true);
    connect(&m_drainTimer, &QTimer::timeout, this, &MeterLogger::end);
}

void MeterLogger::addMeter(MyDmm *dmm, const reading::Source &source, MqttPublisher *publisher)
{
    const size_t index = m_meters.size();
    Meter meter;
    meter.dmm = dmm;
    meter.source = source;
    meter.publisher = publisher;
    m_meters.push_back(meter);
    connect(dmm, &Dmm::display, this,
            [this, index](const DmmData *data) { onReading(index, data); });
    connect(dmm, &Dmm::closed, this, [this, index] { onClosed(index); });
    if (publisher) {
        connect(publisher, &MqttPublisher::notice, this, [this](const QString &text, bool warning) {
            if (warning)
                warn(text);
            else
                status(text);
        });
        connect(publisher, &MqttPublisher::drained, this, &MeterLogger::endWhenDrained);
        connect(publisher, &MqttPublisher::failed, this,
                [this](const QString &reason) { finish(DeviceError, reason); });
    }
}

void MeterLogger::setDuration(double seconds)
{
    m_durationMs = qint64(seconds * 1000);
    m_sinceStart.start();
    durationTick();
}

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

QStringList MeterLogger::headerCells() const
{
    QStringList cells = recordColumnSourceTitles();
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
    for (int column = 0; column < recordColumnCount; ++column)
        cells << recordCell(data, seq - 1, column).toString();
    if (m_timeForm != reading::TimeForm::Local)
        cells[TimeColumn] = reading::timeText(data.time(), m_timeForm);
    int sourceColumn = TimeColumn + 1;
    if (m_deviceColumn)
        cells.insert(sourceColumn++, source.path);
    if (m_serialColumn)
        cells.insert(sourceColumn, source.serial);
    if (m_baseColumns) {
        double value = 0;
        cells << (reading::baseValue(data, &value) ? reading::numberText(value) : QString())
              << reading::baseUnit(data) << reading::statusFlags(data).join(QLatin1Char(' '));
    }
    return cells;
}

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

void MeterLogger::onReading(size_t index, const DmmData *data)
{
    std::unique_ptr<const DmmData> record(data);
    Meter &meter = m_meters[index];
    if (m_finished || !record || !meter.open)
        return;
    if (m_skipRepeat && meter.haveLastValue && record->valueText() == meter.lastValueText)
        return;
    meter.haveLastValue = true;
    meter.lastValueText = record->valueText();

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
    if (m_count > 0 && m_written >= m_count)
        finish(Done);
}

void MeterLogger::describe(Meter &meter, const DmmData &data)
{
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

void MeterLogger::onClosed(size_t index)
{
    // Our own close emits this too; only a bridge closing by itself ends its stream here.
    Meter &meter = m_meters[index];
    if (m_finished || !meter.open)
        return;
    meter.open = false;
    meter.dmm->close();
    if (meter.publisher)
        meter.publisher->stop();
    bool anyOpen = false;
    for (const Meter &other : m_meters)
        anyOpen = anyOpen || other.open;
    const QString message =
        tr("the bridge %1 was removed; %2 lines written").arg(meter.source.path).arg(m_written);
    if (anyOpen)
        status(message);
    else
        finish(BridgeGone, message);
}

void MeterLogger::finish(int status, const QString &message)
{
    if (m_finished) {
        // A second Ctrl+C does not wait for the broker any longer.
        end();
        return;
    }
    m_finished = true;
    m_status = status;
    m_durationTimer.stop();
    for (Meter &meter : m_meters) {
        meter.open = false;
        meter.dmm->close();
    }
    if (m_out)
        m_out->flush();
    if (!message.isEmpty()) {
        if (status == Done)
            this->status(message);
        else
            printMessage(MessagePriority::Error, message);
    }
    for (Meter &meter : m_meters) {
        if (meter.publisher)
            meter.publisher->stop();
    }
    m_drainTimer.start(DrainWaitMs);
    endWhenDrained();
}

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

void MeterLogger::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_drainTimer.stop();
    for (const Meter &meter : m_meters) {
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
