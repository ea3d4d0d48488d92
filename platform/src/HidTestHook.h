// SPDX-License-Identifier: MIT
#pragma once

// For tests and fuzzers only. No program calls this and it is no part of the HID layer's
// interface (meterplatform/hid.h): it lets a test put a scripted or recording backend under
// the layer, behind the same dispatcher the programs use.

#include "HidBackend.h"

#include <memory>

namespace meterplatform {

// Makes backend the process's backend in place of the one METERDESK_HID names (no capture
// layer above it). Only before the first call of the layer: later it writes why to stderr,
// drops backend and returns false.
bool installTestBackend(std::unique_ptr<HidBackend> backend);

} // namespace meterplatform
