// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

namespace hidraw {

// What a HID report descriptor says about a device's reports, in the form Windows gives its
// capabilities: the longest report of each kind plus one byte for the report ID, also when the
// device uses no report IDs (64 data bytes give 65); 0 for a kind the device has no report of.
struct ReportDescriptor
{
    bool valid = false; // false for an empty, truncated or inconsistent descriptor
    bool usesReportIds = false;
    uint16_t inputLength = 0;
    uint16_t outputLength = 0;
    uint16_t featureLength = 0;

    // Never reads outside [data, data + size).
    static ReportDescriptor parse(const uint8_t *data, size_t size);
};

} // namespace hidraw
