// SPDX-License-Identifier: MIT
#include "UartBridge.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace slabhidtouart {

namespace {

using Clock = std::chrono::steady_clock;

// Time left until the deadline, in whole ms rounded up, for the HID layer's int time-outs.
int remainingMs(Clock::time_point deadline)
{
    // Rounding up matters: 0.3 ms left gives 1, so 0 comes back only once the deadline has passed.
    // The loops in read and write take a wait of 0 as their last try.
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // A uint32_t time-out can exceed INT_MAX ms, for example 4294967295. The clamped wait may then
    // end early, and read goes round again because its wait was not 0.
    return ms > INT_MAX ? INT_MAX : int(ms);
}

// A receive flush drops at most this many waiting reports, so a chattering device cannot keep
// it busy for ever.
constexpr int MaxDrainedReports = 256;

// How long cancelIo keeps ending I/O before it gives up on a call that does not return.
constexpr auto CancelLimit = std::chrono::seconds(2);

} // namespace

// MP_HID_TIMEOUT and MP_HID_CANCELLED have no case and would come out as HIDUART_UNKNOWN_ERROR, so
// read and write deal with them before calling this.
HidUartStatus statusOf(int hidResult, HidUartStatus failure)
{
    switch (hidResult) {
    case MP_HID_OK:
        return HIDUART_SUCCESS;
    case MP_HID_ERROR:
        return failure;
    case MP_HID_ERROR_GONE:
        return HIDUART_DEVICE_IO_FAILED;
    case MP_HID_ERROR_ARGUMENT:
        return HIDUART_INVALID_PARAMETER;
    case MP_HID_ERROR_NOT_FOUND:
    case MP_HID_ERROR_NO_BACKEND:
        return HIDUART_DEVICE_NOT_FOUND;
    case MP_HID_ERROR_ACCESS:
        return HIDUART_DEVICE_ACCESS_ERROR;
    default:
        return HIDUART_UNKNOWN_ERROR;
    }
}

UartBridge::UartBridge(mp_hid_device *device) : m_device(device)
{
    mp_hid_get_info(m_device, &m_info);
}

UartBridge::~UartBridge()
{
    mp_hid_close(m_device);
}

void UartBridge::setTimeouts(uint32_t readMs, uint32_t writeMs)
{
    std::lock_guard<std::mutex> lock(m_timeoutMutex);
    m_readTimeout = readMs;
    m_writeTimeout = writeMs;
}

void UartBridge::timeouts(uint32_t *readMs, uint32_t *writeMs) const
{
    std::lock_guard<std::mutex> lock(m_timeoutMutex);
    *readMs = m_readTimeout;
    *writeMs = m_writeTimeout;
}

// Registers the call under the current generation. A read and a write may both enter 4; a cancel
// then moves to 5 and waits for both, while a call that begins later enters 5 and is left alone.
// Each call needs one matching endIo.
uint64_t UartBridge::beginIo()
{
    std::lock_guard<std::mutex> lock(m_ioMutex);
    m_inFlight.insert(m_generation);
    return m_generation;
}

void UartBridge::endIo(uint64_t generation)
{
    std::lock_guard<std::mutex> lock(m_ioMutex);
    // Erasing by iterator removes a single entry. Erasing by value would also drop another call
    // registered under the same generation, and cancelIo would stop waiting for it.
    m_inFlight.erase(m_inFlight.find(generation));
    m_ioDone.notify_all();
}

bool UartBridge::cancelledSince(uint64_t generation) const
{
    std::lock_guard<std::mutex> lock(m_ioMutex);
    return m_generation != generation;
}

// Raising the generation makes cancelledSince true for the older calls, and mp_hid_cancel wakes
// those blocked in the HID layer. After CancelLimit it returns even if a call is still in flight.
void UartBridge::cancelIo()
{
    std::unique_lock<std::mutex> lock(m_ioMutex);
    const uint64_t target = ++m_generation;
    const auto limit = Clock::now() + CancelLimit;
    // A cancel that reaches the HID layer between two reports of a call would be missed, so
    // keep cancelling until every older call has seen the new generation.
    while (!m_inFlight.empty() && *m_inFlight.begin() < target && Clock::now() < limit) {
        // The lock must be free here, because the calls being ended need it in cancelledSince and
        // endIo.
        lock.unlock();
        mp_hid_cancel(m_device);
        lock.lock();
        // endIo wakes this early; otherwise the cancel is repeated after 5 ms.
        m_ioDone.wait_for(lock, std::chrono::milliseconds(5));
    }
}

// Moves the oldest held bytes to the caller, as many as still fit behind the *got bytes already
// there. The caller holds m_readMutex.
void UartBridge::takePending(uint8_t *buffer, uint32_t count, uint32_t *got)
{
    const size_t n = std::min<size_t>(m_pending.size(), count - *got);
    std::copy_n(m_pending.begin(), n, buffer + *got);
    m_pending.erase(m_pending.begin(), m_pending.begin() + n);
    *got += uint32_t(n);
}

HidUartStatus UartBridge::read(uint8_t *buffer, uint32_t count, uint32_t *got)
{
    std::lock_guard<std::mutex> lock(m_readMutex);
    *got = 0;
    // Bytes left from an earlier report go first to keep the stream in order. If they suffice, or
    // count is 0, the device is not touched.
    takePending(buffer, count, got);
    if (*got == count)
        return HIDUART_SUCCESS;

    uint32_t readTimeout = 0, writeTimeout = 0;
    timeouts(&readTimeout, &writeTimeout);
    const auto deadline = Clock::now() + std::chrono::milliseconds(readTimeout);
    const uint64_t generation = beginIo();
    std::vector<uint8_t> report(std::max<size_t>(m_info.input_report_length, MaxReportData + 1));
    // This status stands when the deadline or a cancel ends the loop; *got then still counts the
    // bytes already delivered.
    HidUartStatus status = HIDUART_READ_TIMED_OUT;
    while (!cancelledSince(generation)) {
        const int wait = remainingMs(deadline);
        size_t length = 0;
        const int result = mp_hid_read(m_device, report.data(), report.size(), wait, &length);
        if (result == MP_HID_OK) {
            // The report ID is the byte count: ID 5 is followed by 5 data bytes. The length
            // received, less the ID byte, also bounds n, so stale buffer contents are not taken as
            // data.
            const size_t size = report[0];
            if (size == 0 || size > MaxReportData || length < 2)
                continue; // not a UART data report
            const size_t n = std::min(size, length - 1);
            // Going through m_pending keeps the surplus: if 10 bytes are wanted and 63 arrive, 53
            // stay for the next read.
            m_pending.insert(m_pending.end(), report.begin() + 1, report.begin() + 1 + n);
            takePending(buffer, count, got);
            if (*got == count) {
                status = HIDUART_SUCCESS;
                break;
            }
        } else if (result == MP_HID_TIMEOUT || result == MP_HID_CANCELLED) {
            // A cancel not meant for this call just repeats the wait, until the deadline.
            if (wait == 0)
                break;
        } else {
            status = statusOf(result, HIDUART_READ_ERROR);
            break;
        }
    }
    endIo(generation);
    return status;
}

HidUartStatus UartBridge::write(const uint8_t *buffer, uint32_t count, uint32_t *written)
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    *written = 0;
    uint32_t readTimeout = 0, writeTimeout = 0;
    timeouts(&readTimeout, &writeTimeout);
    const auto deadline = Clock::now() + std::chrono::milliseconds(writeTimeout);
    // The report length includes the ID byte, so 64 allows 63 data bytes and 33 allows 32.
    const size_t chunk = std::min<size_t>(MaxReportData, m_info.output_report_length - 1u);
    const uint64_t generation = beginIo();
    std::vector<uint8_t> report(chunk + 1);
    HidUartStatus status = HIDUART_SUCCESS;
    while (*written < count) {
        if (cancelledSince(generation)) {
            status = HIDUART_WRITE_TIMED_OUT;
            break;
        }
        const int wait = remainingMs(deadline);
        // With a chunk of 63, 150 bytes go out as 63, 63 and 24.
        const size_t n = std::min<size_t>(chunk, count - *written);
        report[0] = uint8_t(n);
        std::memcpy(report.data() + 1, buffer + *written, n);
        const int result = mp_hid_write(m_device, report.data(), n + 1, wait);
        // *written grows only after a successful report. A cancel with time left therefore loops
        // to check the generation, and if it was meant for another call the same chunk is sent
        // again.
        if (result == MP_HID_OK) {
            *written += uint32_t(n);
        } else if (result == MP_HID_TIMEOUT || (result == MP_HID_CANCELLED && wait == 0)) {
            status = HIDUART_WRITE_TIMED_OUT;
            break;
        } else if (result != MP_HID_CANCELLED) {
            status = statusOf(result, HIDUART_WRITE_ERROR);
            break;
        }
    }
    endIo(generation);
    return status;
}

HidUartStatus UartBridge::flush(bool transmit, bool receive)
{
    if (!transmit && !receive)
        return HIDUART_SUCCESS;
    const uint8_t which = uint8_t((transmit ? 0x01 : 0) | (receive ? 0x02 : 0));
    // The bridge is purged before the local bytes are dropped; the other way round, FIFO contents
    // could still arrive after the clearing.
    const HidUartStatus status = setFeature(ReportPurgeFifos, &which, 1);
    if (status != HIDUART_SUCCESS || !receive)
        return status;
    // Bytes already on their way to us count as received too.
    std::lock_guard<std::mutex> lock(m_readMutex);
    m_pending.clear();
    std::vector<uint8_t> report(std::max<size_t>(m_info.input_report_length, MaxReportData + 1));
    for (int i = 0; i < MaxDrainedReports; ++i) {
        size_t length = 0;
        // A time-out of 0 takes only reports already waiting, so the drain ends at the first empty
        // read.
        if (mp_hid_read(m_device, report.data(), report.size(), 0, &length) != MP_HID_OK)
            break;
    }
    return HIDUART_SUCCESS;
}

HidUartStatus UartBridge::getFeature(uint8_t id, uint8_t *data, size_t length)
{
    std::vector<uint8_t> report(std::max<size_t>(m_info.feature_report_length, length + 1));
    report[0] = id;
    size_t got = 0;
    int result;
    {
        std::lock_guard<std::mutex> lock(m_controlMutex);
        result = mp_hid_get_feature_report(m_device, report.data(), report.size(), &got);
    }
    if (result != MP_HID_OK)
        return statusOf(result, HIDUART_DEVICE_IO_FAILED);
    // A short answer or one with another ID is refused, so data is written only on success.
    if (got < length + 1 || report[0] != id)
        return HIDUART_DEVICE_IO_FAILED;
    std::memcpy(data, report.data() + 1, length);
    return HIDUART_SUCCESS;
}

HidUartStatus UartBridge::setFeature(uint8_t id, const uint8_t *data, size_t length)
{
    std::vector<uint8_t> report(length + 1);
    report[0] = id;
    std::memcpy(report.data() + 1, data, length);
    std::lock_guard<std::mutex> lock(m_controlMutex);
    return statusOf(mp_hid_set_feature_report(m_device, report.data(), report.size()),
                    HIDUART_DEVICE_IO_FAILED);
}

} // namespace slabhidtouart
