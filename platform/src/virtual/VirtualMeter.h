// SPDX-License-Identifier: MIT
#pragma once

// The virtual meter behind a virtual bridge: checks request frames, changes its state on
// remote-control codes and answers with measurement replies and acknowledgements.

#include "MeterModel.h"
#include "Uart.h"

#include <chrono>
#include <functional>
#include <map>
#include <random>

namespace meterplatform {

class VirtualMeter
{
public:
    using Transmit = std::function<void(const std::vector<uint8_t> &bytes)>;
    using Schedule = std::function<void(int delayMs, std::function<void()> work)>;

    // Every call, and the work handed to schedule, runs under the bench lock.
    VirtualMeter(const meterbench::BridgeSetup &setup, Transmit transmit, Schedule schedule,
                 unsigned seed);

    static UartConfig uart(); // 9600 baud 8N1

    // Bytes the meter's UART received.
    void receive(const std::vector<uint8_t> &bytes);

    meterbench::MeterState state() const { return m_state; }
    void setFunction(int function, bool ac = false);
    void setSignal(const meterbench::Signal &signal) { m_signals[m_state.function] = signal; }
    void setNoise(double fraction) { m_noise = fraction; }
    void setBatteryLow(bool low) { m_state.batteryLow = low; }
    void setReplyDelay(int milliseconds) { m_replyDelayMs = milliseconds < 0 ? 0 : milliseconds; }
    void setFaults(const meterbench::Faults &faults) { m_faults = faults; }
    meterbench::Faults faults() const { return m_faults; }
    // Takes the unplug-during-read fault: true once after it was set.
    bool takeUnplugDuringRead();

    // The measurement reply the meter would send now (also updates the display state).
    std::vector<uint8_t> measurementReply();

private:
    void handleRequest(uint8_t code);
    void applyCode(uint8_t code);
    void scheduleReply(std::function<std::vector<uint8_t>()> build);
    void send(std::vector<uint8_t> frame);
    double signalNow() const;
    double reading();
    void refreshDisplay();

    Transmit m_transmit;
    Schedule m_schedule;
    MeterModel m_model;
    meterbench::MeterState m_state;
    std::map<int, meterbench::Signal> m_signals;
    double m_noise = 0.0005;
    int m_replyDelayMs = 30;
    meterbench::Faults m_faults;

    std::vector<uint8_t> m_input;
    std::chrono::steady_clock::time_point m_lastByte;
    std::chrono::steady_clock::time_point m_start;
    mutable std::mt19937 m_random;

    double m_relReference = 0;
    bool m_trackingFresh = true; // MAX/MIN or peak just entered
    double m_highest = 0;
    double m_lowest = 0;
    int m_hzOrigin = -1; // the AC function the Hz key came from
};

} // namespace meterplatform
