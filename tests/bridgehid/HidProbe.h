// SPDX-License-Identifier: MIT
#pragma once

// A recording backend for the tests of ZarnikDLL: installed under the HID layer through the
// test hook before main, it passes each call on to the virtual bench and logs it. Faults can be
// armed for single calls, and input reports can be queued that the chip itself cannot produce.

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
    std::vector<uint8_t> bytes; // report sent, or got
    int status;
    int timeoutMs; // reads and writes: the limit passed on
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point end;
};

// Whether the probe is the layer's backend (it is unless the layer was used before main).
bool installed();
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
