// SPDX-License-Identifier: MIT
#pragma once

// The text format of HID captures (docs/capture.md): a version line, then one event per line.
// Writing and parsing live together so that what is written can always be read back.

#include "meterplatform/hid.h"

#include <cstdint>
#include <string>
#include <vector>

namespace meterplatform::capture {

constexpr const char *kHeader = "meterdesk-hid-capture 1";
constexpr int kFormat = 1; // the number in kHeader
// Longer reports than hidraw carries are refused by the parser.
constexpr size_t kMaxReportLength = 4096;

enum class Kind
{
    Backend,    // text: the backend that was captured
    Enumerate,  // count: the devices listed, each on a Device line that follows
    Device,     // info: one enumerated device
    Open,       // device (0 when it failed), result, info (only the path when it failed)
    Close,      // device
    Read,       // device, result, report when ok; count and until for a run of time-outs
    Write,      // device, result, report
    SetOutput,  // device, result, report
    GetInput,   // device, result, report (only the ID byte unless ok)
    GetFeature, // device, result, report (only the ID byte unless ok)
    SetFeature, // device, result, report
    Arrival,    // info
    Removal     // info
};

struct Event
{
    uint64_t time = 0; // microseconds since the capture began
    Kind kind = Kind::Backend;
    int device = 0;
    int result = MP_HID_OK;
    std::string text;
    mp_hid_info info{};
    std::vector<uint8_t> report; // byte 0 the report ID, the whole report's length
    uint64_t count = 1;          // Enumerate: devices; Read time-outs: how many in a row
    uint64_t until = 0;          // Read time-outs: time of the last one of the run
    int line = 0;                // where the parser found it
};

// True for the calls whose report goes from the program to the device.
bool isOutgoing(Kind kind);
// The line of an event, without the line feed.
std::string formatEvent(const Event &event);
// "id=00 len=65 data=06ABCD" as in the file, for messages.
std::string formatReport(const std::vector<uint8_t> &report);
const char *resultName(int result);

struct Parsed
{
    std::vector<Event> events;
    // Empty when the whole text was read; otherwise "line N: reason". With usable false the
    // text is no capture at all (no header); with usable true the events before that line hold.
    std::string error;
    bool usable = false;
    // The format in the header of a capture that a newer version wrote; 0 for any other text.
    uint64_t newerFormat = 0;
};

// Never trusts the text: every field is checked, lengths are bounded, a handle must have been
// opened (and not closed) before it is used, and no event comes more than a day after the
// latest time before it (a paced replay would wait that long).
Parsed parseCapture(const std::string &text);

} // namespace meterplatform::capture
