// SPDX-License-Identifier: MIT
#pragma once

#include "MeterModel.h"
#include "MqttPublisher.h"
#include "ReadingFormat.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <vector>

#include <optional>

class DmmData;
class MeterLink;
class MyDmm;

// Writes one line per measurement the meter connections emit, as CSV (the record table's
// columns in the export's format, optionally with the device and the base-unit columns) or as
// JSON lines, hands each reading to the bridge's MQTT publisher, and decides when logging ends.
class MeterLogger : public QObject
{
    Q_OBJECT
public:
    // Exit statuses of the program.
    enum Status
    {
        Done = 0,
        Usage = 1,
        DeviceError = 2,
        BridgeGone = 3
    };

    enum class Format
    {
        Csv,
        Jsonl,
        Influx
    };

    // `out`, when given, must be open for writing; the logger owns neither it nor the meters.
    explicit MeterLogger(QFile *out, QObject *parent = nullptr);

    // One bridge's meter connection, named by `source`; its readings also go to `publisher`
    // when one is given (not owned). A bridge that goes is reopened when it comes back, its
    // lines numbered on; the log ends when the last one has gone, unless it waits.
    void addMeter(MyDmm *dmm, const reading::Source &source, MqttPublisher *publisher = nullptr);

    // 0: no limit; lines of all meters together.
    void setCount(int count) { m_count = count; }
    // Equal value texts in a row of one meter are written once.
    void setSkipRepeat(bool skip) { m_skipRepeat = skip; }
    void setFormat(Format format) { m_format = format; }
    // Without it the CSV lines carry local time and the JSON objects ISO time.
    void setTimeForm(reading::TimeForm form)
    {
        m_timeForm = form;
        m_jsonTimeForm = form;
    }
    // The CSV lines get the base value, the base unit and the status flags after Unit.
    void setBaseColumns(bool on) { m_baseColumns = on; }
    // The CSV lines get a Device column after Date/Time.
    void setDeviceColumn(bool on) { m_deviceColumn = on; }
    // The CSV lines get a Serial column after Device (or Date/Time without it).
    void setSerialColumn(bool on) { m_serialColumn = on; }
    // Each publisher also gets Home Assistant's discovery configuration of its bridge, under
    // `prefix` ("homeassistant"); empty: none.
    void setDiscoveryPrefix(const QString &prefix) { m_discoveryPrefix = prefix; }
    // The same for every reading of this logger; new for every logger.
    QString runId() const { return m_run; }
    // Status lines (not warnings or errors) stay off standard error.
    void setQuiet(bool quiet) { m_quiet = quiet; }
    // Ends the log with Done after `seconds`, however long.
    void setDuration(double seconds);

    // Coming and going: with `wait` the log goes on with no bridge attached (waitingText()
    // says for which); `anyBridge` when a new bridge is taken too (--all).
    void setWait(bool wait, bool anyBridge)
    {
        m_wait = wait;
        m_waitForAny = anyBridge;
    }
    bool waits() const { return m_wait; }
    // A bridge without a reading for this long is stale (default 6 s); for meters added later.
    void setStaleAfter(int ms) { m_staleAfterMs = ms; }
    // "waiting for any bridge", "waiting for the bridge ZK100000 (/dev/hidraw3)", ...
    QString waitingText() const;
    // Attached and logged now.
    int metersPresent() const;
    // How the messages name a bridge: its serial number and path, or the path alone.
    static QString bridgeName(const reading::Source &source);

    // Longest single wait of the duration timer: QTimer takes an int of milliseconds.
    static constexpr qint64 MaxTimerWaitMs = 24 * 3600 * 1000;
    static qint64 nextDurationWaitMs(qint64 remainingMs);
    // How long the end waits for the broker to take the readings still outstanding.
    static constexpr int DrainWaitMs = 5000;

    // The CSV header line (nothing for JSON lines); false when it could not be written.
    bool writeHeader();
    int linesWritten() const { return m_written; }
    bool isFinished() const { return m_finished; }
    void status(const QString &message) const;
    void warn(const QString &message) const;

    // The export's line format: fields joined by commas, each quoted when it needs it, and
    // the line feed.
    static QByteArray csvLine(const QStringList &cells);
    QStringList headerCells() const;
    QStringList csvCells(const DmmData &data, int seq, const reading::Source &source) const;

public slots:
    // Closes the meters, flushes the output, lets the publishers deliver what they hold (for
    // a bounded time) and reports `status` through finished(). Called again while it waits
    // for the broker, it gives up waiting.
    void finish(int status, const QString &message = QString());

signals:
    void finished(int status);

private:
    struct Meter
    {
        MyDmm *dmm = nullptr;
        reading::Source source;
        MqttPublisher *publisher = nullptr;
        MeterLink *link = nullptr;
        MqttPublisher::BridgeStatus status = MqttPublisher::BridgeStatus::Online;
        // Settled from the replies, for the same bridge plugged back.
        std::optional<ModeTable> family;
        bool contradictionSaid = false;
        bool haveLastValue = false;
        QString lastValueText;
        qint64 readings = 0;
        // The function and unit the publisher's retained description was made for.
        QString describedAs;
    };

    void onReading(size_t index, const DmmData *data);
    void onRemoved(size_t index);
    void onBack(size_t index);
    void onSilent(size_t index);
    void onContradicted(size_t index, ModeTable table);
    void setStatus(Meter &meter, MqttPublisher::BridgeStatus status);
    // The retained description (and discovery configuration) when the function or unit of
    // `data` is not the one last described.
    void describe(Meter &meter, const DmmData &data);
    // A whole line, its line feed included.
    bool writeLine(const QByteArray &line);
    void durationTick();
    void endWhenDrained();
    void end();

    QFile *m_out;
    std::vector<Meter> m_meters;
    int m_count = 0;
    bool m_skipRepeat = false;
    Format m_format = Format::Csv;
    reading::TimeForm m_timeForm = reading::TimeForm::Local;
    reading::TimeForm m_jsonTimeForm = reading::TimeForm::Iso;
    bool m_baseColumns = false;
    bool m_deviceColumn = false;
    bool m_serialColumn = false;
    QString m_discoveryPrefix;
    const QString m_run;
    bool m_quiet = false;
    int m_written = 0;
    bool m_finished = false;
    bool m_ended = false;
    int m_status = Done;
    QTimer m_durationTimer;
    QElapsedTimer m_sinceStart;
    qint64 m_durationMs = 0;
    QTimer m_drainTimer;
    bool m_wait = false;
    bool m_waitForAny = false;
    int m_staleAfterMs = 6000;
};
