// SPDX-License-Identifier: MIT
#pragma once

// Capture and replay of the HID traffic, as layers of the dispatcher: the capture wraps any
// backend and writes what crosses it to a file; the replay is a backend that plays such a file.

#include "../HidBackend.h"

#include <memory>
#include <string>

namespace meterplatform {

// The backend wrapped so that every call is recorded into the file at path. When the file
// cannot be made, says so on stderr and returns inner unchanged.
std::unique_ptr<HidBackend> makeCaptureLayer(std::unique_ptr<HidBackend> inner,
                                             const std::string &path);
// True while the file of a layer made by makeCaptureLayer has taken every line (and every sync
// to disk); once one fails the capture stops there, with the reason on stderr.
bool captureIntact(const HidBackend &layer);

// The bridges of a capture file, answering each write with the reads that followed it there:
// at the captured pace, or at once when fast. nullptr, with the reason on stderr, for a file
// that cannot be read or holds no capture.
std::unique_ptr<HidBackend> makeReplayBackend(const std::string &path, bool fast);

} // namespace meterplatform
