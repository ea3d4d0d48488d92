// SPDX-License-Identifier: MIT
// The capture layer: passes every call through to the backend below and writes the call, its
// result and its reports to the capture file, one line each, as soon as the call returns.

#include "CaptureLayer.h"

#include "CaptureFormat.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace meterplatform {

using capture::Event;
using capture::Kind;

namespace {

// 0, or the errno of the write that failed.
int writeAll(int fd, const std::string &text)
{
    // One write may take only part of the text, so done tracks how far it got: of 100 bytes with
    // 60 taken, the next pass offers the remaining 40. Empty text returns 0 without a write.
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A signal that interrupted the call before any byte went out is no failure; done is
        // unchanged, so the same piece is offered again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // Zero bytes taken sets no errno, and looping on it might never end, so it counts as an
        // I/O error.
        if (n == 0)
            return EIO;
        done += size_t(n);
    }
    return 0;
}

// The version line, a comment for the reader and the backend's line.
std::string header(const char *backend)
{
    char started[64] = "";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // If the time can't be converted, started stays an empty string and the header is still
    // complete. gmtime_r fills the local utc rather than a buffer shared between threads.
    if (gmtime_r(&now, &utc))
        std::strftime(started, sizeof started, "%Y-%m-%d %H:%M:%S UTC", &utc);
    Event event;
    event.kind = Kind::Backend;
    event.text = backend;
    return std::string(capture::kHeader) + "\n# MeterDesk HID capture of " +
           program_invocation_short_name + ", started " + started +
           "; times in microseconds since then\n" + capture::formatEvent(event) + "\n";
}

// Owned jointly by the backend wrapper and every device and monitor wrapper made from it, so the
// file is closed only when the last of them is gone. The public methods and the destructor take
// m_mutex; the private helpers expect it to be held already.
class CaptureFile
{
public:
    // The file is made under a temporary name (mode 0600, never an existing file) and, once
    // its header is on disk, renamed over path, which replaces a link there instead of
    // following it. Until then the old file stays as it was, also when the disk is full.
    static std::unique_ptr<CaptureFile> create(const std::string &path, const char *backend)
    {
        // lstat looks at a link itself, not at its target. When it fails, for instance because
        // nothing is there yet, creation goes on and mkostemp reports any real problem with the
        // directory.
        struct stat existing = {};
        if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
            !S_ISLNK(existing.st_mode)) {
            report(path,
                   S_ISDIR(existing.st_mode) ? std::strerror(EISDIR) : "it is not a regular file");
            return nullptr;
        }
        // The temporary name is in the same directory as path because rename can't move a file
        // across file systems. mkostemp replaces the X characters in place, so it needs a writable
        // buffer.
        std::string temporary = path + ".XXXXXX";
        const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
        if (fd < 0) {
            report(path, std::strerror(errno));
            return nullptr;
        }
        // Each later step runs only while error is 0, so the first failure is the one reported.
        // Keeping it in a variable also protects it from the close and unlink below, which may
        // change errno.
        int error = writeAll(fd, header(backend));
        if (!error && ::fsync(fd) != 0)
            error = errno;
        if (!error && ::rename(temporary.c_str(), path.c_str()) != 0)
            error = errno;
        if (error) {
            ::close(fd);
            ::unlink(temporary.c_str());
            report(path, std::strerror(error));
            return nullptr;
        }
        // The descriptor refers to the file and not to its name, so it stays good after the
        // rename. The constructor is private, which rules out make_unique here.
        return std::unique_ptr<CaptureFile>(new CaptureFile(fd, path));
    }
    ~CaptureFile()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Runs of time-outs still held in memory would be lost without this. It has to come before
        // the sync so that their lines reach the disk too.
        flushTimeouts(0);
        sync();
        if (::close(m_fd) != 0 && !m_failed)
            stop(std::strerror(errno));
    }

    // Every line so far is in the file.
    bool intact()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_failed;
    }

    int newDevice()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Numbers start at 1, because 0 marks events without a handle and means all devices in
        // flushTimeouts. They aren't reused, so a path opened twice gives two separate handles in
        // the capture.
        return ++m_devices;
    }

    // Stamps the event and writes it; time-outs of a read wait until the device does
    // something else, so that a run of them takes one line.
    void record(Event event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The stamp is taken under the lock, so lines written directly are in time order. The
        // steady clock keeps a change of the system time from bending the distances between
        // events.
        event.time = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - m_start)
                                  .count());
        // The first time-out of a run is stored whole and later ones only update it. Time-outs at
        // 1000, 2000 and 3000 become one event with time 1000, count 3 and until 3000; a single
        // one keeps count 1 and until 0.
        if (event.kind == Kind::Read && event.result == MP_HID_TIMEOUT) {
            auto run = m_timeouts.find(event.device);
            if (run == m_timeouts.end()) {
                m_timeouts.emplace(event.device, event);
            } else {
                ++run->second.count;
                run->second.until = event.time;
            }
            return;
        }
        // The pending run goes out first, so it stands before the event that ended it. Events with
        // device 0, such as an arrival or an enumeration, leave the runs open.
        if (event.device != 0)
            flushTimeouts(event.device);
        writeLine(capture::formatEvent(event));
        if (event.kind == Kind::Close)
            sync();
    }

private:
    CaptureFile(int fd, std::string path)
        : m_fd(fd), m_path(std::move(path)), m_start(std::chrono::steady_clock::now())
    {}

    static void report(const std::string &path, const char *reason)
    {
        std::fprintf(stderr,
                     "MeterDesk: cannot write the HID capture \"%s\": %s; going on "
                     "without capture.\n",
                     path.c_str(), reason);
    }

    // Device 0: all of them.
    void flushTimeouts(int device)
    {
        for (auto run = m_timeouts.begin(); run != m_timeouts.end();) {
            if (device != 0 && run->first != device) {
                ++run;
                continue;
            }
            writeLine(capture::formatEvent(run->second));
            // erase returns the iterator after the removed entry; incrementing the erased one
            // would be undefined.
            run = m_timeouts.erase(run);
        }
    }

    // Straight to the file, so that a crash keeps every line before it.
    void writeLine(std::string line)
    {
        // After a failure nothing more is written, so the file has no gap with later lines behind
        // it. The program's own HID calls carry on unaffected.
        if (m_failed)
            return;
        if (const int error = writeAll(m_fd, line + '\n'))
            stop(std::strerror(error));
    }

    // What the file holds so far to disk: at each close of a handle and at the end.
    void sync()
    {
        if (!m_failed && ::fsync(m_fd) != 0)
            stop(std::strerror(errno));
    }

    // Callers check m_failed first, so this message appears once per capture.
    void stop(const char *reason)
    {
        std::fprintf(stderr, "MeterDesk: the HID capture \"%s\" stops here: %s.\n", m_path.c_str(),
                     reason);
        m_failed = true;
    }

    std::mutex m_mutex;
    const int m_fd;
    const std::string m_path;
    const std::chrono::steady_clock::time_point m_start;
    std::map<int, Event> m_timeouts; // by device
    int m_devices = 0;
    bool m_failed = false;
};

std::vector<uint8_t> bytes(const uint8_t *data, size_t length)
{
    return std::vector<uint8_t>(data, data + length);
}

class CaptureDevice : public HidDevice
{
public:
    // m_number is drawn through the member m_file, since the parameter file has been moved from by
    // then. This relies on m_file being declared before m_number.
    CaptureDevice(std::unique_ptr<HidDevice> inner, std::shared_ptr<CaptureFile> file)
        : m_inner(std::move(inner)), m_file(std::move(file)), m_number(m_file->newDevice())
    {}
    ~CaptureDevice() override
    {
        // The inner handle is closed first, so the Close line is stamped after the real close and
        // follows anything the closing lets finish.
        m_inner.reset();
        m_file->record(event(Kind::Close, MP_HID_OK));
    }

    int number() const { return m_number; }

    mp_hid_info info() const override { return m_inner->info(); }

    int read(uint8_t *buffer, size_t capacity, int timeoutMs, size_t *length) override
    {
        // The wait happens before record takes the file's lock, so a blocked read doesn't hold up
        // the recording of other threads.
        const int result = m_inner->read(buffer, capacity, timeoutMs, length);
        Event e = event(Kind::Read, result);
        // length is looked at only on success. The copy is capped at the buffer: with capacity 64
        // and a reported length of 65, 64 bytes are recorded.
        if (result == MP_HID_OK)
            e.report = bytes(buffer, *length < capacity ? *length : capacity);
        m_file->record(std::move(e));
        return result;
    }
    int write(const uint8_t *data, size_t length, int timeoutMs) override
    {
        const int result = m_inner->write(data, length, timeoutMs);
        m_file->record(event(Kind::Write, result, bytes(data, length)));
        return result;
    }
    // Not recorded itself; a read that it ends shows up as a Read with the cancelled result.
    void cancel() override { m_inner->cancel(); }
    int setOutputReport(const uint8_t *data, size_t length) override
    {
        const int result = m_inner->setOutputReport(data, length);
        m_file->record(event(Kind::SetOutput, result, bytes(data, length)));
        return result;
    }
    int getInputReport(uint8_t *buffer, size_t capacity, size_t *length) override
    {
        return get(Kind::GetInput, &HidDevice::getInputReport, buffer, capacity, length);
    }
    int getFeatureReport(uint8_t *buffer, size_t capacity, size_t *length) override
    {
        return get(Kind::GetFeature, &HidDevice::getFeatureReport, buffer, capacity, length);
    }
    int setFeatureReport(const uint8_t *data, size_t length) override
    {
        const int result = m_inner->setFeatureReport(data, length);
        m_file->record(event(Kind::SetFeature, result, bytes(data, length)));
        return result;
    }

private:
    Event event(Kind kind, int result, std::vector<uint8_t> report = {}) const
    {
        Event e;
        e.kind = kind;
        e.device = m_number;
        e.result = result;
        e.report = std::move(report);
        return e;
    }

    int get(Kind kind, int (HidDevice::*call)(uint8_t *, size_t, size_t *), uint8_t *buffer,
            size_t capacity, size_t *length)
    {
        // The caller puts the report ID in byte 0, so the buffer must hold at least one byte. It
        // is saved now because the call may overwrite it, and a failed request is recorded with
        // just this ID.
        const uint8_t id = buffer[0];
        const int result = (m_inner.get()->*call)(buffer, capacity, length);
        m_file->record(event(kind, result,
                             result == MP_HID_OK
                                 ? bytes(buffer, *length < capacity ? *length : capacity)
                                 : std::vector<uint8_t>{id}));
        return result;
    }

    std::unique_ptr<HidDevice> m_inner;
    std::shared_ptr<CaptureFile> m_file;
    const int m_number;
};

class CaptureMonitor : public HidMonitor
{
public:
    CaptureMonitor(std::unique_ptr<HidMonitor> inner, std::shared_ptr<CaptureFile> file)
        : m_inner(std::move(inner)), m_file(std::move(file))
    {}

    int fd() const override { return m_inner->fd(); }
    int next(mp_hid_event *event) override
    {
        const int taken = m_inner->next(event);
        // Other return values and other kinds of event reach the caller unchanged but leave no
        // line.
        if (taken == 1 && (event->kind == MP_HID_ARRIVAL || event->kind == MP_HID_REMOVAL)) {
            Event e;
            e.kind = event->kind == MP_HID_ARRIVAL ? Kind::Arrival : Kind::Removal;
            e.info = event->info;
            // A backend may leave the record to the dispatcher; the path is always there.
            std::memcpy(e.info.path, event->path, sizeof e.info.path);
            m_file->record(std::move(e));
        }
        return taken;
    }

private:
    std::unique_ptr<HidMonitor> m_inner;
    std::shared_ptr<CaptureFile> m_file;
};

class CaptureBackend : public HidBackend
{
public:
    CaptureBackend(std::unique_ptr<HidBackend> inner, std::shared_ptr<CaptureFile> file)
        : m_inner(std::move(inner)), m_file(std::move(file))
    {}

    const char *name() const override { return m_inner->name(); }

    std::vector<mp_hid_info> enumerate() override
    {
        std::vector<mp_hid_info> infos = m_inner->enumerate();
        Event listed;
        listed.kind = Kind::Enumerate;
        listed.count = infos.size();
        // The count goes out before the Device lines it announces. An empty list is recorded as
        // well, with count 0.
        m_file->record(listed);
        for (const mp_hid_info &info : infos) {
            Event device;
            device.kind = Kind::Device;
            device.info = info;
            m_file->record(std::move(device));
        }
        return infos;
    }

    std::vector<std::string> inaccessible(uint16_t vendorId, uint16_t productId) override
    {
        // Passed through without a line in the capture.
        return m_inner->inaccessible(vendorId, productId);
    }

    std::unique_ptr<HidDevice> open(const std::string &path, int *status) override
    {
        std::unique_ptr<HidDevice> inner = m_inner->open(path, status);
        Event opened;
        opened.kind = Kind::Open;
        if (!inner) {
            // No handle together with an OK status would read in the file as a successful open, so
            // it is recorded as a general error. The caller's status is left as the backend set
            // it.
            opened.result = *status == MP_HID_OK ? MP_HID_ERROR : *status;
            copyText(opened.info.path, sizeof opened.info.path, path);
            m_file->record(std::move(opened));
            return nullptr;
        }
        // The info has to be fetched before inner is moved into the wrapper.
        opened.info = inner->info();
        auto device = std::make_unique<CaptureDevice>(std::move(inner), m_file);
        opened.device = device->number();
        // The Open line is written before the caller gets the device, so it precedes every use of
        // that handle number, as the parser demands.
        m_file->record(std::move(opened));
        return device;
    }

    std::unique_ptr<HidMonitor> openMonitor() override
    {
        std::unique_ptr<HidMonitor> inner = m_inner->openMonitor();
        // The wrapper calls its inner monitor without checking it, so a missing one must not be
        // wrapped.
        if (!inner)
            return nullptr;
        return std::make_unique<CaptureMonitor>(std::move(inner), m_file);
    }

    bool intact() const { return m_file->intact(); }

private:
    std::unique_ptr<HidBackend> m_inner;
    std::shared_ptr<CaptureFile> m_file;
};

} // namespace

std::unique_ptr<HidBackend> makeCaptureLayer(std::unique_ptr<HidBackend> inner,
                                             const std::string &path)
{
    std::shared_ptr<CaptureFile> file = CaptureFile::create(path, inner->name());
    // inner has only lent its name so far and is still owned here, so it can be handed back as it
    // came.
    if (!file)
        return inner;
    return std::make_unique<CaptureBackend>(std::move(inner), std::move(file));
}

bool captureIntact(const HidBackend &layer)
{
    // A backend that isn't a capture layer gives false, and so does the inner backend that
    // makeCaptureLayer returns when the file can't be made.
    const auto *capture = dynamic_cast<const CaptureBackend *>(&layer);
    return capture && capture->intact();
}

} // namespace meterplatform
