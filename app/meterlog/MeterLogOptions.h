// SPDX-License-Identifier: MIT
#pragma once

#include "MeterLogger.h"
#include "MqttPublisher.h"
#include "ReadingFormat.h"

#include <QString>
#include <QStringList>

#include <optional>

// What meterlog's command line asks for, checked.
struct MeterLogOptions
{
    int rate = 1000;
    int count = 0;       // 0: no limit
    double duration = 0; // seconds; 0: no limit
    bool skipRepeat = false;
    QStringList devices; // --device, as given
    bool all = false;
    bool list = false;
    int command = -1; // the remote-control code to send, -1 for none
    std::optional<QString> output;
    QString model;
    std::optional<reading::TimeForm> timeForm;
    bool baseColumns = false;
    MeterLogger::Format format = MeterLogger::Format::Csv;
    bool quiet = false;
    std::optional<MqttTarget> mqtt;
    int queueLimit = MqttPublisher::DefaultQueueLimit;
    std::optional<QString> capture;
    // How the bridges are named and described on the broker.
    bool mqttIdByPath = false; // --mqtt-id path: the topic levels of the hidraw paths
    QString discoveryPrefix;   // --mqtt-discovery; empty: none
    // Bridges that come and go.
    bool wait = false;       // --wait: go on with no bridge attached
    int staleAfterMs = 6000; // --stale-after

    // The broker connection's service side.
    int mqttRetryLimitMs = MqttPublisher::DefaultRetryLimitMs; // METERLOG_MQTT_RETRY_MS (tests)
};

// The command line's outcome: options to run with, or an end at once with `exitStatus` after
// --help or --version (Done, `text` for standard output) or for a bad option (Usage, `text`
// the reason).
struct MeterLogCommandLine
{
    std::optional<int> exitStatus;
    QString text;
    MeterLogOptions options;
};

// Needs the application object: the help and version texts carry its name and version.
MeterLogCommandLine parseCommandLine(const QStringList &arguments);
