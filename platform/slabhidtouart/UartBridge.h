// SPDX-License-Identifier: MIT
#pragma once

// One open Tamrix bridge: UART data in interrupt reports whose report ID is the byte count,
// everything else in feature reports.

#include "SLABHIDtoUART.h"
#include "meterplatform/hid.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

namespace slabhidtouart {

// Feature report IDs of the bridge.
enum FeatureReport : uint8_t
{
    ReportReset = 0x40,
    ReportUartEnable = 0x41,
    ReportUartStatus = 0x42,
    ReportPurgeFifos = 0x43,
    ReportGetLatch = 0x44,
    ReportSetLatch = 0x45,
    ReportVersion = 0x46,
    ReportUartConfig = 0x50,
    ReportStartBreak = 0x51,
    ReportStopBreak = 0x52
};

// Most UART bytes one interrupt report carries.
constexpr size_t MaxReportData = 63;

// Maps a result of the HID layer to a status byte; failure is the status for MP_HID_ERROR.
HidUartStatus statusOf(int hidResult, HidUartStatus failure);

class UartBridge
{
public:
    // Takes over an open HID handle; closes it when destroyed.
    explicit UartBridge(mp_hid_device *device);
    ~UartBridge();
    UartBridge(const UartBridge &) = delete;
    UartBridge &operator=(const UartBridge &) = delete;

    const mp_hid_info &info() const { return m_info; }

    HidUartStatus read(uint8_t *buffer, uint32_t count, uint32_t *got);
    HidUartStatus write(const uint8_t *buffer, uint32_t count, uint32_t *written);
    // Ends the reads and writes that started before it; returns once they have.
    void cancelIo();
    HidUartStatus flush(bool transmit, bool receive);

    void setTimeouts(uint32_t readMs, uint32_t writeMs);
    void timeouts(uint32_t *readMs, uint32_t *writeMs) const;

    // Feature report exchange: data are the bytes after the report ID.
    HidUartStatus getFeature(uint8_t id, uint8_t *data, size_t length);
    HidUartStatus setFeature(uint8_t id, const uint8_t *data, size_t length);

private:
    // Marks reads and writes in flight so that cancelIo can tell when they are over.
    uint64_t beginIo();
    void endIo(uint64_t generation);
    bool cancelledSince(uint64_t generation) const;
    void takePending(uint8_t *buffer, uint32_t count, uint32_t *got);

    mp_hid_device *m_device;
    mp_hid_info m_info{};

    mutable std::mutex m_timeoutMutex;
    uint32_t m_readTimeout = HIDUART_DEFAULT_READ_TIMEOUT;
    uint32_t m_writeTimeout = HIDUART_DEFAULT_WRITE_TIMEOUT;

    std::mutex m_readMutex; // one read (or receive flush) at a time
    std::vector<uint8_t> m_pending;
    std::mutex m_writeMutex;
    std::mutex m_controlMutex;

    mutable std::mutex m_ioMutex;
    std::condition_variable m_ioDone;
    uint64_t m_generation = 0;
    std::multiset<uint64_t> m_inFlight;
};

} // namespace slabhidtouart
