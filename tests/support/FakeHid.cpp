// SPDX-License-Identifier: MIT
#include "FakeHid.h"

#include "HidTestHook.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace meterplatform;

namespace {

// Plays a fuzz input back as the behaviour of one fake HID device. begin() installs the backend
// and sets the script and device description, so it has to run before a device is opened. Each
// read, write or report request then consumes bytes from the front of the shared script, so the
// order of calls decides what each one gets. Once the script is used up, these calls time out.
const uint8_t *s_data = nullptr;
size_t s_size = 0;
mp_hid_info s_info;
int s_openHandles = 0;
constexpr int maxHandles = 4;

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
    // Tested before takeByte(), whose 0 for an empty script could not be told from a scripted 0.
    if (s_size == 0)
        return MP_HID_TIMEOUT;
    // Only the low four bits count, so 0x12 gives MP_HID_ERROR_GONE and twelve of the sixteen
    // values succeed.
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
    size_t length = std::min<size_t>(takeByte(), capacity);
    length = std::max(length, from);
    // A script shorter than the report is padded with zeros. With capacity 64, from 1, a length
    // byte of 10 and 4 bytes left, bytes 1 to 4 are copied, 5 to 9 are zeroed and 10 is returned.
    const size_t n = std::min(length - from, s_size);
    std::memcpy(buffer + from, s_data, n);
    std::memset(buffer + from + n, 0, length - from - n);
    s_data += n;
    s_size -= n;
    return length;
}

// The dispatcher has checked the arguments and pads writes to the output report length.
class ScriptedDevice : public HidDevice
{
public:
    // Copies the description, so a later begin() does not change a device already open.
    ScriptedDevice() : m_info(s_info) { ++s_openHandles; }
    ~ScriptedDevice() override { --s_openHandles; }

    mp_hid_info info() const override { return m_info; }
    int read(uint8_t *buffer, size_t capacity, int, size_t *length) override
    {
        return takeReportOutcome(buffer, capacity, 0, length);
    }
    int write(const uint8_t *, size_t, int) override { return takeOutcome(); }
    void cancel() override {}
    int setOutputReport(const uint8_t *, size_t) override { return takeOutcome(); }
    int getInputReport(uint8_t *buffer, size_t capacity, size_t *length) override
    {
        return takeReportOutcome(buffer, capacity, 1, length);
    }
    int getFeatureReport(uint8_t *buffer, size_t capacity, size_t *length) override
    {
        return takeReportOutcome(buffer, capacity, 1, length); // byte 0 stays the ID asked for
    }
    int setFeatureReport(const uint8_t *, size_t) override { return takeOutcome(); }

private:
    // Takes the outcome byte first, then the length byte and payload only on success; on failure
    // *length and the buffer stay untouched.
    static int takeReportOutcome(uint8_t *buffer, size_t capacity, size_t from, size_t *length)
    {
        const int outcome = takeOutcome();
        if (outcome == MP_HID_OK)
            *length = takeReport(buffer, capacity, from);
        return outcome;
    }

    const mp_hid_info m_info;
};

class ScriptedBackend : public HidBackend
{
public:
    const char *name() const override { return "fuzz"; }
    std::vector<mp_hid_info> enumerate() override { return {s_info}; }
    std::vector<std::string> inaccessible(uint16_t, uint16_t) override { return {}; }
    std::unique_ptr<HidDevice> open(const std::string &path, int *status) override
    {
        // Checked before the path, so with four devices open even an unknown path gives
        // MP_HID_ERROR.
        if (s_openHandles >= maxHandles) {
            *status = MP_HID_ERROR;
            return nullptr;
        }
        if (!samePath(path, s_info.path)) {
            *status = MP_HID_ERROR_NOT_FOUND;
            return nullptr;
        }
        *status = MP_HID_OK;
        return std::make_unique<ScriptedDevice>();
    }
    std::unique_ptr<HidMonitor> openMonitor() override { return nullptr; }
};

} // namespace

namespace fakehid {

void begin(const uint8_t *data, size_t size, uint16_t vendorId, uint16_t productId,
           uint16_t inputLength, uint16_t outputLength, uint16_t featureLength)
{
    // The static makes installation happen on the first call only; later calls just replace the
    // script and description. The open handle count is not reset, so devices still open carry
    // over.
    static const bool installed = installTestBackend(std::make_unique<ScriptedBackend>());
    if (!installed)
        std::abort(); // the layer was used before: the run would not be scripted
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

// Script bytes not yet consumed.
size_t remaining()
{
    return s_size;
}

int openHandles()
{
    return s_openHandles;
}

} // namespace fakehid
