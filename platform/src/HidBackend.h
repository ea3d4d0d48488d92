// SPDX-License-Identifier: MIT
#pragma once

// The contract between the HID dispatcher (hid.cpp) and its backends. A backend only has to
// do device work; the dispatcher checks arguments, keeps handles alive while calls run, waits
// for them on close, and completes arrival and removal records.

#include "meterplatform/hid.h"

#include <memory>
#include <string>
#include <vector>

namespace meterplatform {

// One open handle. One reader and one writer may call at the same time; cancel may come
// from any thread. Buffers are checked by the dispatcher: capacity is at least 1 and data is
// never null. Report layout: byte 0 is the report ID (0 without IDs).
class HidDevice
{
public:
    virtual ~HidDevice() = default;

    virtual mp_hid_info info() const = 0;
    // Results as in hid.h; on MP_HID_OK *length is set, otherwise it is ignored.
    virtual int read(uint8_t *buffer, size_t capacity, int timeoutMs, size_t *length) = 0;
    // data is already padded to the output report length by the dispatcher.
    virtual int write(const uint8_t *data, size_t length, int timeoutMs) = 0;
    virtual void cancel() = 0;
    virtual int setOutputReport(const uint8_t *data, size_t length) = 0;
    virtual int getInputReport(uint8_t *buffer, size_t capacity, size_t *length) = 0;
    virtual int getFeatureReport(uint8_t *buffer, size_t capacity, size_t *length) = 0;
    virtual int setFeatureReport(const uint8_t *data, size_t length) = 0;
};

// Arrival and removal source. fd() polls readable while events wait.
class HidMonitor
{
public:
    virtual ~HidMonitor() = default;

    virtual int fd() const = 0;
    // 1 with *event filled, 0 when none waits, negative on error. A backend may leave
    // event->info zeroed: the dispatcher then fills an arrival from enumeration and a
    // removal from the record it saw last.
    virtual int next(mp_hid_event *event) = 0;
};

class HidBackend
{
public:
    virtual ~HidBackend() = default;

    virtual const char *name() const = 0;
    // Present interfaces this process can open.
    virtual std::vector<mp_hid_info> enumerate() = 0;
    // Nodes with these IDs that exist but may not be opened by this user.
    virtual std::vector<std::string> inaccessible(uint16_t vendorId, uint16_t productId) = 0;
    // Case-insensitive path match; nullptr with *status set on failure.
    virtual std::unique_ptr<HidDevice> open(const std::string &path, int *status) = 0;
    virtual std::unique_ptr<HidMonitor> openMonitor() = 0;
};

// Paths are compared without regard to ASCII letter case (callers upper-case them).
bool samePath(const std::string &a, const std::string &b);

// Copies text into a fixed field, always zero-terminated, cut at a UTF-8 character boundary.
void copyText(char *field, size_t size, const std::string &text);

// The Windows-form hardware ID "HID\VID_xxxx&PID_xxxx&REV_xxxx" in upper-case hex.
std::string hardwareIdText(uint16_t vendorId, uint16_t productId, uint16_t release);

// The backends. makeLinuxBackend is defined under src/linux/.
std::unique_ptr<HidBackend> makeLinuxBackend();
std::unique_ptr<HidBackend> makeVirtualBackend();

// The process's backend, chosen on first use from METERDESK_HID; nullptr when that names no
// known backend.
HidBackend *hidBackend();

} // namespace meterplatform
