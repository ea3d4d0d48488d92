// SPDX-License-Identifier: MIT
#include "HidProbe.h"

#include "HidTestHook.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

using namespace meterplatform;

namespace hidprobe {

namespace {

using Clock = std::chrono::steady_clock;

// Wraps the virtual bench's backend so that tests can watch, count and fail the HID calls going
// through it. ProbeBackend::open hands out ProbeDevice wrappers; a write, for instance, asks
// faultHits first, goes on to the bench device and ends in log. Tests steer this with failCall,
// queueReport and reset, and read the result through records. The containers are shared between
// calling threads under s_mutex, while the two atomics can be polled without it.
std::mutex s_mutex;
std::vector<Record> s_records;
std::map<Call, int> s_failAt;
std::map<Call, int> s_calls;
std::deque<std::vector<uint8_t>> s_queued;
std::atomic<int> s_open{0};
std::atomic<int> s_reading{0};

// Counts the call and tells whether an armed fault hits it.
bool faultHits(Call call)
{
    // The call is counted whether or not a fault is armed, since failCall works from this count.
    // The match is on equality, so an armed fault hits once: after 2 calls, failCall(call, 1)
    // stores 3, the next call counts 3 and fails, and the one after counts 4 and passes.
    std::lock_guard<std::mutex> guard(s_mutex);
    const int count = ++s_calls[call];
    auto armed = s_failAt.find(call);
    return armed != s_failAt.end() && armed->second == count;
}

void log(Call call, const uint8_t *bytes, size_t length, int status, Clock::time_point start,
         int timeoutMs = 0)
{
    // The end time is taken before the lock, so waiting for s_mutex does not lengthen the recorded
    // call. Records are appended as calls finish, so they stand in order of completion, not of
    // start.
    Record record{call, {}, status, timeoutMs, start, Clock::now()};
    if (bytes)
        record.bytes.assign(bytes, bytes + length);
    std::lock_guard<std::mutex> guard(s_mutex);
    s_records.push_back(std::move(record));
}

// One open device of the bench, seen through the probe: its life is logged as Open and Close.
class ProbeDevice : public HidDevice
{
public:
    explicit ProbeDevice(std::unique_ptr<HidDevice> device) : m_device(std::move(device))
    {
        ++s_open;
    }
    ~ProbeDevice() override
    {
        // The bench device is destroyed first, so the Close record spans the real closing and
        // openDevices() drops after it is done.
        const auto start = Clock::now();
        m_device.reset();
        --s_open;
        log(Call::Close, nullptr, 0, MP_HID_OK, start);
    }

    mp_hid_info info() const override { return m_device->info(); }

    int read(uint8_t *buffer, size_t capacity, int timeoutMs, size_t *length) override
    {
        const auto start = Clock::now();
        ++s_reading;
        int status = MP_HID_ERROR;
        bool served = false;
        {
            // The lock covers the queue alone. faultHits and log take the same non-recursive
            // mutex, and a bench read may block for its whole timeout, so neither may run inside
            // this scope.
            std::lock_guard<std::mutex> guard(s_mutex);
            if (!s_queued.empty()) {
                const std::vector<uint8_t> report = s_queued.front();
                s_queued.pop_front();
                // A report longer than the caller's buffer is cut to its capacity; the rest is
                // lost, as the report has already left the queue.
                const size_t n = std::min(capacity, report.size());
                std::memcpy(buffer, report.data(), n);
                *length = n;
                status = MP_HID_OK;
                served = true;
            }
        }
        // A queued report skips faultHits, so it neither counts as a Read call nor uses up an
        // armed Read fault.
        if (!served)
            status = faultHits(Call::Read) ? MP_HID_ERROR
                                           : m_device->read(buffer, capacity, timeoutMs, length);
        --s_reading;
        // The length is looked at after success alone, because an injected fault leaves it unset.
        log(Call::Read, buffer, status == MP_HID_OK ? *length : 0, status, start, timeoutMs);
        return status;
    }

    int write(const uint8_t *data, size_t length, int timeoutMs) override
    {
        const auto start = Clock::now();
        // An injected fault keeps the data from the bench, so the chip's state stays as it was,
        // yet the record still holds the bytes that were to be sent.
        const int status =
            faultHits(Call::Write) ? MP_HID_ERROR : m_device->write(data, length, timeoutMs);
        log(Call::Write, data, length, status, start, timeoutMs);
        return status;
    }

    void cancel() override { m_device->cancel(); }

    int setOutputReport(const uint8_t *data, size_t length) override
    {
        const auto start = Clock::now();
        const int status = faultHits(Call::SetOutputReport)
                               ? MP_HID_ERROR
                               : m_device->setOutputReport(data, length);
        log(Call::SetOutputReport, data, length, status, start);
        return status;
    }

    int getInputReport(uint8_t *buffer, size_t capacity, size_t *length) override
    {
        const auto start = Clock::now();
        const int status = faultHits(Call::GetInputReport)
                               ? MP_HID_ERROR
                               : m_device->getInputReport(buffer, capacity, length);
        log(Call::GetInputReport, buffer, status == MP_HID_OK ? *length : 0, status, start);
        return status;
    }

    int getFeatureReport(uint8_t *buffer, size_t capacity, size_t *length) override
    {
        // Feature reports have no Call value: they are passed on without a record and cannot be
        // made to fail.
        return m_device->getFeatureReport(buffer, capacity, length);
    }

    int setFeatureReport(const uint8_t *data, size_t length) override
    {
        return m_device->setFeatureReport(data, length);
    }

private:
    std::unique_ptr<HidDevice> m_device;
};

class ProbeBackend : public HidBackend
{
public:
    const char *name() const override { return m_bench->name(); }
    std::vector<mp_hid_info> enumerate() override { return m_bench->enumerate(); }
    std::vector<std::string> inaccessible(uint16_t vendorId, uint16_t productId) override
    {
        return m_bench->inaccessible(vendorId, productId);
    }
    std::unique_ptr<HidDevice> open(const std::string &path, int *status) override
    {
        const auto start = Clock::now();
        std::unique_ptr<HidDevice> device = m_bench->open(path, status);
        // A failed open is logged too, but openDevices() does not change, as the count rises in
        // the ProbeDevice constructor.
        log(Call::Open, nullptr, 0, device ? MP_HID_OK : MP_HID_ERROR, start);
        if (!device)
            return nullptr;
        return std::make_unique<ProbeDevice>(std::move(device));
    }
    std::unique_ptr<HidMonitor> openMonitor() override { return m_bench->openMonitor(); }

private:
    const std::unique_ptr<HidBackend> m_bench = makeVirtualBackend();
};

// In place before the library under test makes its first call.
const bool s_installed = installTestBackend(std::make_unique<ProbeBackend>());

} // namespace

void reset()
{
    // The counts of open devices and running reads stay, because they describe live state: a
    // device opened before the reset is still counted until it closes.
    std::lock_guard<std::mutex> guard(s_mutex);
    s_records.clear();
    s_failAt.clear();
    s_calls.clear();
    s_queued.clear();
}

std::vector<Record> records()
{
    std::lock_guard<std::mutex> guard(s_mutex);
    return s_records;
}

std::vector<Record> records(Call call)
{
    // Filters a copy, so the lock is not held meanwhile; remove_if keeps the order of the
    // remaining records.
    std::vector<Record> all = records();
    all.erase(std::remove_if(all.begin(), all.end(),
                             [call](const Record &record) { return record.call != call; }),
              all.end());
    return all;
}

int openDevices()
{
    return s_open.load();
}

int readsInProgress()
{
    return s_reading.load();
}

void failCall(Call call, int n)
{
    std::lock_guard<std::mutex> guard(s_mutex);
    // Arming a kind again replaces its earlier fault, so one fault per kind can be pending.
    s_failAt[call] = s_calls[call] + n;
}

void queueReport(const std::vector<uint8_t> &report)
{
    std::lock_guard<std::mutex> guard(s_mutex);
    s_queued.push_back(report);
}

bool installed()
{
    return s_installed;
}

} // namespace hidprobe
