// SPDX-License-Identifier: MIT
#pragma once

// A HID backend whose device answers from the fuzzer's input, so the bridge libraries' report
// handling can be fed any report at all. The first begin() installs it under the HID layer
// through the test hook, so it must come before the layer's first use.

#include <meterplatform/hid.h>

#include <cstddef>
#include <cstdint>

namespace fakehid {

// Starts a run: one present device with these IDs and report lengths; every report the
// libraries ask for is taken from data. Nothing is copied: data must outlive the run.
void begin(const uint8_t *data, size_t size, uint16_t vendorId, uint16_t productId,
           uint16_t inputLength, uint16_t outputLength, uint16_t featureLength);
// Bytes of the input not yet served.
size_t remaining();
// Handles still open; a harness checks it is 0 after closing everything.
int openHandles();

} // namespace fakehid
