#include "HidProbe.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace hidprobe {

namespace {

// Guards the log, the fault tables and the report queue, since devices may be used from several
// threads. The two counters below are atomic and are read without it.
std::mutex s_mutex;
std::vector<Record> s_records;
// Holds, for each kind, the absolute call count at which to fail, not the number of calls left.
std::map<Call, int> s_failAt;
std::map<Call, int> s_calls;
std::deque<std::vector<uint8_t>> s_queued;
std::atomic<int> s_open{0};
std::atomic<int> s_reading{0};

template <typename F> F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Counts the call and tells whether an armed fault hits it.
bool faultHits(Call call)
{
    // The count only grows between resets, so an armed fault hits exactly one call and then lies
    // spent in the map. Counting and comparing under one lock gives two threads different counts.
    std::lock_guard<std::mutex> guard(s_mutex);
    const int count = ++s_calls[call];
    auto armed = s_failAt.find(call);
    return armed != s_failAt.end() && armed->second == count;
}

void log(Call call, mp_hid_device *device, const uint8_t *bytes, size_t length, int status,
         std::chrono::steady_clock::time_point start, int timeoutMs = 0)
{
    Record record{call, device, {}, status, timeoutMs, start, std::chrono::steady_clock::now()};
    if (bytes)
        record.bytes.assign(bytes, bytes + length);
    std::lock_guard<std::mutex> guard(s_mutex);
    s_records.push_back(std::move(record));
}

} // namespace

// Counts and armed faults go together, because a fault is stored as a count. The open and reading
// counters stay, as devices may still be in use.
void reset()
{
    std::lock_guard<std::mutex> guard(s_mutex);
    s_records.clear();
    s_failAt.clear();
    s_calls.clear();
    s_queued.clear();
}

std::vector<Record> records()
{
    // The caller gets a copy, which later calls do not change.
    std::lock_guard<std::mutex> guard(s_mutex);
    return s_records;
}

std::vector<Record> records(Call call)
{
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
    // After three counted reads, n = 1 stores 4, which the next counted read reaches. Arming a
    // kind again replaces its earlier fault.
    s_failAt[call] = s_calls[call] + n;
}

void queueReport(const std::vector<uint8_t> &report)
{
    std::lock_guard<std::mutex> guard(s_mutex);
    // One queue serves all devices, first in, first out.
    s_queued.push_back(report);
}

} // namespace hidprobe

using namespace hidprobe;
using Clock = std::chrono::steady_clock;

extern "C" {

mp_hid_device *mp_hid_open(const char *path, int *status)
{
    static auto real = next<mp_hid_device *(*)(const char *, int *)>("mp_hid_open");
    const auto start = Clock::now();
    mp_hid_device *device = real(path, status);
    if (device)
        ++s_open;
    log(Call::Open, device, nullptr, 0, device ? MP_HID_OK : MP_HID_ERROR, start);
    return device;
}

void mp_hid_close(mp_hid_device *device)
{
    static auto real = next<void (*)(mp_hid_device *)>("mp_hid_close");
    const auto start = Clock::now();
    real(device);
    if (device)
        --s_open;
    log(Call::Close, device, nullptr, 0, MP_HID_OK, start);
}

int mp_hid_read(mp_hid_device *device, uint8_t *buffer, size_t capacity, int timeout_ms,
                size_t *length)
{
    static auto real =
        next<int (*)(mp_hid_device *, uint8_t *, size_t, int, size_t *)>("mp_hid_read");
    const auto start = Clock::now();
    ++s_reading;
    int status = MP_HID_ERROR;
    bool served = false;
    {
        std::lock_guard<std::mutex> guard(s_mutex);
        if (!s_queued.empty()) {
            const std::vector<uint8_t> report = s_queued.front();
            s_queued.pop_front();
            const size_t n = std::min(capacity, report.size());
            std::memcpy(buffer, report.data(), n);
            *length = n;
            status = MP_HID_OK;
            served = true;
        }
    }
    if (!served)
        status = faultHits(Call::Read) ? MP_HID_ERROR
                                       : real(device, buffer, capacity, timeout_ms, length);
    --s_reading;
    log(Call::Read, device, buffer, status == MP_HID_OK ? *length : 0, status, start, timeout_ms);
    return status;
}

int mp_hid_write(mp_hid_device *device, const uint8_t *data, size_t length, int timeout_ms)
{
    static auto real = next<int (*)(mp_hid_device *, const uint8_t *, size_t, int)>("mp_hid_write");
    const auto start = Clock::now();
    const int status =
        faultHits(Call::Write) ? MP_HID_ERROR : real(device, data, length, timeout_ms);
    log(Call::Write, device, data, length, status, start, timeout_ms);
    return status;
}

int mp_hid_set_output_report(mp_hid_device *device, const uint8_t *data, size_t length)
{
    static auto real =
        next<int (*)(mp_hid_device *, const uint8_t *, size_t)>("mp_hid_set_output_report");
    const auto start = Clock::now();
    const int status = faultHits(Call::SetOutputReport) ? MP_HID_ERROR : real(device, data, length);
    log(Call::SetOutputReport, device, data, length, status, start);
    return status;
}

int mp_hid_get_input_report(mp_hid_device *device, uint8_t *buffer, size_t capacity, size_t *length)
{
    static auto real =
        next<int (*)(mp_hid_device *, uint8_t *, size_t, size_t *)>("mp_hid_get_input_report");
    const auto start = Clock::now();
    const int status =
        faultHits(Call::GetInputReport) ? MP_HID_ERROR : real(device, buffer, capacity, length);
    log(Call::GetInputReport, device, buffer, status == MP_HID_OK ? *length : 0, status, start);
    return status;
}

} // extern "C"
