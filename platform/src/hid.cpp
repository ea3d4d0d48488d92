// SPDX-License-Identifier: MIT
// The C interface of the HID layer: picks the backend once per process and keeps handles
// alive while calls on them run.

#include "HidBackend.h"
#include "HidTestHook.h"
#include "capture/CaptureLayer.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

using namespace meterplatform;

// Exposes HID devices as plain C calls on top of one backend object that the whole process shares.
// The first call that needs the backend chooses it; a capture path or a test backend must be set
// before then. Calls check their arguments, forward to the backend's device object and turn the
// outcome into a status and a bounded length. Calls that may block count themselves on the handle,
// and close cancels and waits until that count is zero. Monitors remember the details of the
// devices they have seen, so that a removal can still say what went away.
struct mp_hid_device
{
    std::unique_ptr<HidDevice> impl;
    // Copied once when the device is opened, so later queries and the length check in mp_hid_write
    // need no call into the device.
    mp_hid_info info{};
    std::mutex mutex;
    std::condition_variable idle;
    // Calls now running on the handle. Read and changed only under mutex; close may delete the
    // handle only at 0.
    int calls = 0;
};

// Pairs the backend's event source with a memory of devices, because a removed device can no
// longer be enumerated.
struct mp_hid_monitor
{
    std::unique_ptr<HidMonitor> impl;
    std::map<std::string, mp_hid_info> lastSeen; // by upper-cased path
};

namespace {

// Changes ASCII letters only, whatever the locale; bytes of multi-byte characters pass through
// unchanged.
std::string upper(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

// Unset, empty and "linux" all give the Linux backend. An unknown value gives null, which the
// entry points must cope with: they then list nothing, and open reports MP_HID_ERROR_NO_BACKEND.
std::unique_ptr<HidBackend> backendOfEnvironment()
{
    const char *choice = std::getenv("METERDESK_HID");
    if (!choice || !*choice || std::strcmp(choice, "linux") == 0)
        return makeLinuxBackend();
    if (std::strcmp(choice, "virtual") == 0)
        return makeVirtualBackend();
    struct Replay
    {
        const char *prefix;
        bool fast;
    };
    // The colon keeps the two prefixes apart: "replay-fast:a" differs from "replay:" at its
    // seventh character. A prefix with no file name after it matches neither and ends in the
    // message below.
    for (const Replay &replay : {Replay{"replay:", false}, Replay{"replay-fast:", true}}) {
        const size_t n = std::strlen(replay.prefix);
        if (std::strncmp(choice, replay.prefix, n) == 0 && choice[n])
            return makeReplayBackend(choice + n, replay.fast);
    }
    std::fprintf(stderr,
                 "MeterDesk: METERDESK_HID=\"%s\" names no HID backend; use \"linux\", "
                 "\"virtual\", \"replay:FILE\" or \"replay-fast:FILE\". No devices are shown.\n",
                 choice);
    return nullptr;
}

// The capture asked for by mp_hid_capture_to, a test's backend, and whether it is too late
// for either.
std::mutex captureMutex;
std::string capturePath;
std::unique_ptr<HidBackend> testBackend;
bool backendChosen = false;
// Does not own the backend. It stays null when capture was not asked for or the layer was not put
// in place.
HidBackend *captureLayer = nullptr; // the process's backend when it captures

// Runs once, from hidBackend. The pointer it returns is released from its owner, so the backend is
// not destroyed before the process ends.
HidBackend *chooseBackend()
{
    std::string capture;
    {
        std::lock_guard<std::mutex> lock(captureMutex);
        // Set before anything is built, so a capture or test backend that arrives while the choice
        // is under way is refused rather than silently ignored.
        backendChosen = true;
        // A test backend wins over both environment variables and is never wrapped for capture.
        if (testBackend)
            return testBackend.release();
        capture = capturePath;
    }
    // A path given through mp_hid_capture_to takes precedence over the environment.
    if (capture.empty())
        if (const char *path = std::getenv("METERDESK_CAPTURE"))
            capture = path;
    std::unique_ptr<HidBackend> backend = backendOfEnvironment();
    if (backend && !capture.empty()) {
        HidBackend *bare = backend.get();
        backend = makeCaptureLayer(std::move(backend), capture);
        std::lock_guard<std::mutex> lock(captureMutex);
        // Getting the same pointer back means that no layer was added, so mp_hid_capturing must go
        // on answering 0.
        if (backend.get() != bare)
            captureLayer = backend.get();
    }
    return backend.release();
}

// Counts a call on a handle so that close can wait for it.
class Call
{
public:
    explicit Call(mp_hid_device *device) : m_device(device)
    {
        std::lock_guard<std::mutex> lock(m_device->mutex);
        ++m_device->calls;
    }
    ~Call()
    {
        std::lock_guard<std::mutex> lock(m_device->mutex);
        // Notifies while still holding the mutex. After an unlock, close could see 0 and delete
        // the handle, condition variable included, before the notification.
        if (--m_device->calls == 0)
            m_device->idle.notify_all();
    }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

private:
    mp_hid_device *m_device;
};

bool isEmpty(const mp_hid_info &info)
{
    return info.path[0] == '\0';
}

} // namespace

namespace meterplatform {

// Compares without regard to ASCII case. The cheap size test comes first, since upper never
// changes the length.
bool samePath(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && upper(a) == upper(b);
}

// Always ends the field with a zero byte unless size is 0, cutting the text if needed.
void copyText(char *field, size_t size, const std::string &text)
{
    if (size == 0)
        return;
    // With size 4 and the UTF-8 bytes 61 62 C3 A9, n starts at 3. Byte 3 is a continuation byte,
    // so n drops to 2 and only "ab" is copied.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    // Do not leave half of a multi-byte character behind.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Pads each number to four upper-case hex digits: 0x1A2B, 0x3C and 0x100 give
// HID\VID_1A2B&PID_003C&REV_0100.
std::string hardwareIdText(uint16_t vendorId, uint16_t productId, uint16_t release)
{
    char text[64];
    std::snprintf(text, sizeof text, "HID\\VID_%04X&PID_%04X&REV_%04X", vendorId, productId,
                  release);
    return text;
}

bool installTestBackend(std::unique_ptr<HidBackend> backend)
{
    std::lock_guard<std::mutex> lock(captureMutex);
    if (backendChosen || !backend) {
        std::fprintf(stderr, "MeterDesk: a test backend must be installed before the first use "
                             "of the HID layer.\n");
        return false;
    }
    testBackend = std::move(backend);
    return true;
}

HidBackend *hidBackend()
{
    // The language runs this initialiser once, and other threads making a first call wait for it.
    // A null result is kept too, so changing the environment later has no effect.
    static HidBackend *const backend = chooseBackend();
    return backend;
}

} // namespace meterplatform

extern "C" {

int mp_hid_capture_to(const char *path)
{
    if (!path || !*path)
        return MP_HID_ERROR_ARGUMENT;
    std::lock_guard<std::mutex> lock(captureMutex);
    if (backendChosen) {
        std::fprintf(stderr,
                     "MeterDesk: the HID capture \"%s\" must be asked for before the "
                     "first use of the HID layer; going on without capture.\n",
                     path);
        return MP_HID_ERROR;
    }
    // Repeated calls before the first use replace the path; the last one counts.
    capturePath = path;
    return MP_HID_OK;
}

int mp_hid_capturing(void)
{
    // Forces the choice so that captureLayer is settled. This must come before the lock, because
    // chooseBackend takes the same non-recursive mutex.
    hidBackend();
    std::lock_guard<std::mutex> lock(captureMutex);
    return captureLayer && captureIntact(*captureLayer) ? 1 : 0;
}

const char *mp_hid_backend_name(void)
{
    HidBackend *backend = hidBackend();
    return backend ? backend->name() : "none";
}

mp_hid_info *mp_hid_enumerate(size_t *count)
{
    if (count)
        *count = 0;
    HidBackend *backend = hidBackend();
    if (!backend || !count)
        return nullptr;
    const std::vector<mp_hid_info> infos = backend->enumerate();
    if (infos.empty())
        return nullptr;
    // Allocated with malloc to match the free in mp_hid_free_enumeration. No devices and no memory
    // look alike to the caller: null with a count of 0.
    auto *result = static_cast<mp_hid_info *>(std::malloc(infos.size() * sizeof(mp_hid_info)));
    if (!result)
        return nullptr;
    std::memcpy(result, infos.data(), infos.size() * sizeof(mp_hid_info));
    *count = infos.size();
    return result;
}

void mp_hid_free_enumeration(mp_hid_info *infos)
{
    std::free(infos);
}

size_t mp_hid_find_inaccessible(uint16_t vendor_id, uint16_t product_id,
                                char (*paths)[MP_HID_PATH_MAX], size_t capacity)
{
    HidBackend *backend = hidBackend();
    if (!backend)
        return 0;
    const std::vector<std::string> found = backend->inaccessible(vendor_id, product_id);
    for (size_t i = 0; paths && i < found.size() && i < capacity; ++i)
        copyText(paths[i], MP_HID_PATH_MAX, found[i]);
    // The total found, not the number copied: with 5 found and a capacity of 2, two paths are
    // filled and 5 is returned. Null paths just ask for the count.
    return found.size();
}

mp_hid_device *mp_hid_open(const char *path, int *status)
{
    int dummy = 0;
    int &result = status ? *status : dummy;
    HidBackend *backend = hidBackend();
    if (!backend) {
        result = MP_HID_ERROR_NO_BACKEND;
        return nullptr;
    }
    if (!path || !*path) {
        result = MP_HID_ERROR_ARGUMENT;
        return nullptr;
    }
    // Preset so that a backend which returns no device and leaves the status alone still reports a
    // failure.
    result = MP_HID_ERROR;
    std::unique_ptr<HidDevice> impl = backend->open(path, &result);
    if (!impl) {
        if (result == MP_HID_OK)
            result = MP_HID_ERROR;
        return nullptr;
    }
    auto *device = new mp_hid_device;
    device->info = impl->info();
    device->impl = std::move(impl);
    result = MP_HID_OK;
    return device;
}

// Waits only for calls already counted, so the caller must start no new ones on this handle.
void mp_hid_close(mp_hid_device *device)
{
    if (!device)
        return;
    // Cancel again while waiting: a read may start waiting just after a cancel.
    std::unique_lock<std::mutex> lock(device->mutex);
    while (device->calls > 0) {
        // The mutex must be free here: finishing calls need it to lower the count.
        lock.unlock();
        device->impl->cancel();
        lock.lock();
        device->idle.wait_for(lock, std::chrono::milliseconds(10),
                              [device] { return device->calls == 0; });
    }
    lock.unlock();
    delete device;
}

int mp_hid_get_info(mp_hid_device *device, mp_hid_info *info)
{
    if (!device || !info)
        return MP_HID_ERROR_ARGUMENT;
    *info = device->info;
    return MP_HID_OK;
}

int mp_hid_read(mp_hid_device *device, uint8_t *buffer, size_t capacity, int timeout_ms,
                size_t *length)
{
    if (length)
        *length = 0;
    if (!device || !buffer || capacity == 0 || !length)
        return MP_HID_ERROR_ARGUMENT;
    Call call(device);
    size_t got = 0;
    const int result = device->impl->read(buffer, capacity, timeout_ms, &got);
    // Length stays 0 on any failure, and a reported size above the capacity is cut to it.
    if (result == MP_HID_OK)
        *length = got < capacity ? got : capacity;
    return result;
}

int mp_hid_write(mp_hid_device *device, const uint8_t *data, size_t length, int timeout_ms)
{
    if (!device || !data || length == 0)
        return MP_HID_ERROR_ARGUMENT;
    const size_t reportLength = device->info.output_report_length;
    if (reportLength == 0 || length > reportLength)
        return MP_HID_ERROR_ARGUMENT;
    Call call(device);
    if (length == reportLength)
        return device->impl->write(data, length, timeout_ms);
    // Short reports are filled with zeros to the full length: 3 bytes for a 65-byte report gain 62
    // zeros, while 66 bytes were refused above.
    std::vector<uint8_t> padded(reportLength, 0);
    std::memcpy(padded.data(), data, length);
    return device->impl->write(padded.data(), padded.size(), timeout_ms);
}

void mp_hid_cancel(mp_hid_device *device)
{
    if (device)
        device->impl->cancel();
}

// Unlike mp_hid_write, passes the data on at the length given, without padding.
int mp_hid_set_output_report(mp_hid_device *device, const uint8_t *data, size_t length)
{
    if (!device || !data || length == 0)
        return MP_HID_ERROR_ARGUMENT;
    Call call(device);
    return device->impl->setOutputReport(data, length);
}

namespace {
// Both control-pipe reads: arguments checked, the length never above the caller's capacity.
int getReport(mp_hid_device *device, uint8_t *buffer, size_t capacity, size_t *length,
              int (HidDevice::*get)(uint8_t *, size_t, size_t *))
{
    if (length)
        *length = 0;
    if (!device || !buffer || capacity == 0 || !length)
        return MP_HID_ERROR_ARGUMENT;
    Call call(device);
    size_t got = 0;
    // unique_ptr has no ->* operator, hence the raw pointer.
    const int result = (device->impl.get()->*get)(buffer, capacity, &got);
    if (result == MP_HID_OK)
        *length = got < capacity ? got : capacity;
    return result;
}
} // namespace

int mp_hid_get_input_report(mp_hid_device *device, uint8_t *buffer, size_t capacity, size_t *length)
{
    return getReport(device, buffer, capacity, length, &HidDevice::getInputReport);
}

int mp_hid_get_feature_report(mp_hid_device *device, uint8_t *buffer, size_t capacity,
                              size_t *length)
{
    return getReport(device, buffer, capacity, length, &HidDevice::getFeatureReport);
}

int mp_hid_set_feature_report(mp_hid_device *device, const uint8_t *data, size_t length)
{
    if (!device || !data || length == 0)
        return MP_HID_ERROR_ARGUMENT;
    Call call(device);
    return device->impl->setFeatureReport(data, length);
}

mp_hid_monitor *mp_hid_monitor_open(void)
{
    HidBackend *backend = hidBackend();
    if (!backend)
        return nullptr;
    std::unique_ptr<HidMonitor> impl = backend->openMonitor();
    if (!impl)
        return nullptr;
    auto *monitor = new mp_hid_monitor;
    monitor->impl = std::move(impl);
    // Enumerates after the monitor is open. In the other order, a device arriving between the two
    // steps could be missed by both.
    for (const mp_hid_info &info : backend->enumerate())
        monitor->lastSeen[upper(info.path)] = info;
    return monitor;
}

void mp_hid_monitor_close(mp_hid_monitor *monitor)
{
    delete monitor;
}

int mp_hid_monitor_fd(mp_hid_monitor *monitor)
{
    return monitor ? monitor->impl->fd() : -1;
}

int mp_hid_monitor_next(mp_hid_monitor *monitor, mp_hid_event *event)
{
    if (!monitor || !event)
        return MP_HID_ERROR_ARGUMENT;
    // Clears the event so that an info the backend leaves unfilled has an empty path, which is
    // what isEmpty tests for.
    std::memset(event, 0, sizeof *event);
    const int taken = monitor->impl->next(event);
    if (taken != 1)
        return taken;
    const std::string key = upper(event->path);
    if (event->kind == MP_HID_ARRIVAL) {
        // Looks the device up when the event came without details. If it is not listed, the event
        // still goes out, with info left empty, and nothing is remembered.
        if (isEmpty(event->info)) {
            if (HidBackend *backend = hidBackend())
                for (const mp_hid_info &info : backend->enumerate())
                    if (samePath(info.path, event->path))
                        event->info = info;
        }
        if (!isEmpty(event->info))
            monitor->lastSeen[key] = event->info;
    } else if (event->kind == MP_HID_REMOVAL) {
        auto seen = monitor->lastSeen.find(key);
        if (isEmpty(event->info) && seen != monitor->lastSeen.end())
            event->info = seen->second;
        // Erased only after its info was copied, so a later device on the same path does not
        // inherit old details.
        if (seen != monitor->lastSeen.end())
            monitor->lastSeen.erase(seen);
    }
    return 1;
}

} // extern "C"
