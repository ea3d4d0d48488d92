#pragma once

// A recording layer between ZarnikDLL and the HID layer, for the tests. The test program
// defines the mp_hid_* calls that the library uses, so the library's calls land here first;
// each is logged and passed on to the real layer (the virtual bench). Faults can be armed
// for single calls, and input reports can be queued that the chip itself cannot produce.

#include <meterplatform/hid.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace hidprobe {

enum class Call
{
    Open,
    Close,
    Read,
    Write,
    SetOutputReport,
    GetInputReport
};

struct Record
{
    Call call;
    mp_hid_device *device;
    std::vector<uint8_t> bytes; // report sent, or got
    int status;
    int timeoutMs; // reads and writes: the limit passed on
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point end;
};

// Forgets the log, the armed faults and the queued reports.
void reset();
std::vector<Record> records();
std::vector<Record> records(Call call);
// Devices opened and not yet closed through the layer.
int openDevices();
int readsInProgress();

// The n-th call of that kind from now on (1 = the next) fails with MP_HID_ERROR.
void failCall(Call call, int n);
// The next read on any device returns this report (byte 0 the report ID) at once.
void queueReport(const std::vector<uint8_t> &report);

} // namespace hidprobe
