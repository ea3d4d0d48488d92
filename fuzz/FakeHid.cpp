/*
 * Stands in for the HID layer with a device whose behaviour is read from a fuzzer's input. begin
 * sets the input and the one device description; after that, reads, writes and report requests
 * with valid arguments draw from the same cursor, first an outcome and then, for a successful
 * read, a length and the contents. The order of calls therefore decides what each byte means. Once
 * the input is used up, such calls report a timeout. The state is static and has no lock, so calls
 * must not overlap.
 */
#include "FakeHid.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

struct mp_hid_device
{
    // Copied at open, so a later begin does not change a device that is already open.
    mp_hid_info info;
    bool open;
};

namespace {

const uint8_t *s_data = nullptr;
size_t s_size = 0;
mp_hid_info s_info;
mp_hid_device s_devices[4];
int s_openHandles = 0;

uint8_t takeByte()
{
    if (s_size == 0)
        return 0;
    const uint8_t b = *s_data++;
    --s_size;
    return b;
}

// An outcome for one call: mostly success, sometimes each of the failures a device can give.
int takeOutcome()
{
    if (s_size == 0)
        return MP_HID_TIMEOUT;
    // Only the low four bits count: 0x13 gives 3, a cancelled call, and 0x47 gives 7, a success.
    // Twelve of the sixteen values succeed.
    switch (takeByte() & 0x0F) {
    case 0:
        return MP_HID_TIMEOUT;
    case 1:
        return MP_HID_ERROR;
    case 2:
        return MP_HID_ERROR_GONE;
    case 3:
        return MP_HID_CANCELLED;
    default:
        return MP_HID_OK;
    }
}

// Fills buffer from byte `from` on with a report of fuzzed length; returns the report length.
size_t takeReport(uint8_t *buffer, size_t capacity, size_t from)
{
    // With a length byte of 200, a capacity of 65 and 10 input bytes left, the report is 65 bytes
    // long when from is 0: 10 from the input and 55 zeros.
    size_t length = std::min<size_t>(takeByte(), capacity);
    // Keeps the subtractions below from wrapping round when the length byte is smaller than from.
    // The callers refuse a zero capacity, so from still fits the buffer.
    length = std::max(length, from);
    const size_t n = std::min(length - from, s_size);
    std::memcpy(buffer + from, s_data, n);
    std::memset(buffer + from + n, 0, length - from - n);
    s_data += n;
    s_size -= n;
    return length;
}

} // namespace

namespace fakehid {

void begin(const uint8_t *data, size_t size, uint16_t vendorId, uint16_t productId,
           uint16_t inputLength, uint16_t outputLength, uint16_t featureLength)
{
    // The input is not copied, so it must outlive the calls that draw from it. The device table
    // and the open count are left as they are.
    s_data = data;
    s_size = size;
    std::memset(&s_info, 0, sizeof s_info);
    std::strcpy(s_info.path, "/dev/fake/hidraw0");
    std::strcpy(s_info.product, "fuzzed bridge");
    std::strcpy(s_info.hardware_id, "HID\\VID_0000&PID_0000&REV_0100");
    s_info.vendor_id = vendorId;
    s_info.product_id = productId;
    s_info.release_number = 0x0100;
    s_info.input_report_length = inputLength;
    s_info.output_report_length = outputLength;
    s_info.feature_report_length = featureLength;
}

size_t remaining()
{
    return s_size;
}

// Back at zero once every successful open has been matched by a close.
int openHandles()
{
    return s_openHandles;
}

} // namespace fakehid

extern "C" {

const char *mp_hid_backend_name(void)
{
    return "fuzz";
}

mp_hid_info *mp_hid_enumerate(size_t *count)
{
    // The caller owns this array and gives it back through mp_hid_free_enumeration, whose delete[]
    // matches the new[] here.
    auto *infos = new mp_hid_info[1];
    infos[0] = s_info;
    if (count)
        *count = 1;
    return infos;
}

void mp_hid_free_enumeration(mp_hid_info *infos)
{
    delete[] infos;
}

size_t mp_hid_find_inaccessible(uint16_t, uint16_t, char (*)[MP_HID_PATH_MAX], size_t)
{
    return 0;
}

mp_hid_device *mp_hid_open(const char *path, int *status)
{
    for (mp_hid_device &device : s_devices) {
        if (device.open)
            continue;
        // Case is ignored because ZarnikGetDevicePath hands out the path in capitals, and that
        // form must open the device too.
        if (!path || strcasecmp(path, s_info.path) != 0) {
            if (status)
                *status = MP_HID_ERROR_NOT_FOUND;
            return nullptr;
        }
        device.info = s_info;
        device.open = true;
        ++s_openHandles;
        if (status)
            *status = MP_HID_OK;
        return &device;
    }
    // Reached only when all four entries are open; the path is not looked at then.
    if (status)
        *status = MP_HID_ERROR;
    return nullptr;
}

void mp_hid_close(mp_hid_device *device)
{
    // A null pointer or a second close of the same entry is ignored, so the count drops only once
    // per open.
    if (device && device->open) {
        device->open = false;
        --s_openHandles;
    }
}

int mp_hid_get_info(mp_hid_device *device, mp_hid_info *info)
{
    if (!device || !info)
        return MP_HID_ERROR_ARGUMENT;
    *info = device->info;
    return MP_HID_OK;
}

// The time limit is ignored and the call never waits. Input bytes 04 03 00 01 AA give a success
// with the three-byte report 00 01 AA, from which readReport hands out the single byte AA.
int mp_hid_read(mp_hid_device *device, uint8_t *buffer, size_t capacity, int, size_t *length)
{
    *length = 0;
    if (!device || !buffer || capacity == 0)
        return MP_HID_ERROR_ARGUMENT;
    const int outcome = takeOutcome();
    if (outcome == MP_HID_OK)
        *length = takeReport(buffer, capacity, 0);
    return outcome;
}

int mp_hid_write(mp_hid_device *device, const uint8_t *data, size_t length, int)
{
    // Refused arguments use up no input. A report longer than the declared output length counts as
    // one of them; the data itself is not looked at.
    if (!device || !data || length == 0 || length > device->info.output_report_length)
        return MP_HID_ERROR_ARGUMENT;
    return takeOutcome();
}

// Reads return at once, so there is never a wait to end.
void mp_hid_cancel(mp_hid_device *) {}

int mp_hid_set_output_report(mp_hid_device *device, const uint8_t *data, size_t length)
{
    if (!device || !data || length == 0)
        return MP_HID_ERROR_ARGUMENT;
    return takeOutcome();
}

int mp_hid_get_input_report(mp_hid_device *device, uint8_t *buffer, size_t capacity, size_t *length)
{
    *length = 0;
    if (!device || !buffer || capacity == 0)
        return MP_HID_ERROR_ARGUMENT;
    const int outcome = takeOutcome();
    // Filling starts at byte 1, so the caller's byte 0 is kept and a successful length is at least
    // 1.
    if (outcome == MP_HID_OK)
        *length = takeReport(buffer, capacity, 1);
    return outcome;
}

int mp_hid_get_feature_report(mp_hid_device *device, uint8_t *buffer, size_t capacity,
                              size_t *length)
{
    *length = 0;
    if (!device || !buffer || capacity == 0)
        return MP_HID_ERROR_ARGUMENT;
    const int outcome = takeOutcome();
    if (outcome == MP_HID_OK)
        *length = takeReport(buffer, capacity, 1); // byte 0 stays the ID asked for
    return outcome;
}

int mp_hid_set_feature_report(mp_hid_device *device, const uint8_t *data, size_t length)
{
    if (!device || !data || length == 0)
        return MP_HID_ERROR_ARGUMENT;
    return takeOutcome();
}

// There is no monitor to open, so the calls below only have fixed answers that signal nothing
// available.
mp_hid_monitor *mp_hid_monitor_open(void)
{
    return nullptr;
}

void mp_hid_monitor_close(mp_hid_monitor *) {}

int mp_hid_monitor_fd(mp_hid_monitor *)
{
    return -1;
}

int mp_hid_monitor_next(mp_hid_monitor *, mp_hid_event *)
{
    return -1;
}

} // extern "C"
