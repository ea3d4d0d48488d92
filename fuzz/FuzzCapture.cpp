// SPDX-License-Identifier: MIT
// The capture file parser on any text: it never crashes, and what it accepts it writes back
// in a form that parses to the same events.
#include "capture/CaptureFormat.h"

#include <cstdlib>
#include <string>

using namespace meterplatform::capture;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Parsed parsed = parseCapture(std::string(reinterpret_cast<const char *>(data), size));
    if (!parsed.usable && !parsed.events.empty())
        std::abort();
    if (!parsed.usable)
        return 0;
    std::string again = std::string(kHeader) + "\n";
    for (const Event &event : parsed.events) {
        if (event.report.size() > kMaxReportLength)
            std::abort();
        again += formatEvent(event) + "\n";
    }
    const Parsed reparsed = parseCapture(again);
    if (!reparsed.error.empty() || reparsed.events.size() != parsed.events.size())
        std::abort();
    for (size_t i = 0; i < parsed.events.size(); ++i)
        if (formatEvent(reparsed.events[i]) != formatEvent(parsed.events[i]))
            std::abort();
    return 0;
}
