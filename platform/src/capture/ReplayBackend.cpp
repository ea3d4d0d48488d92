// SPDX-License-Identifier: MIT
// The replay backend: presents the bridges of a capture file and plays each captured handle's
// events back to the program that opens it again.
//
// A handle's events fall into segments, each begun by a call of the program (a write, a
// set or a get of a report) and holding the reads that came after it in the capture. A
// segment's reads are given out once the program has made its call, at the captured distance
// from it (replay) or at once (replay-fast). Calls match the captured ones by kind and bytes;
// one that comes a place early is taken out of turn, since threads race as they did when the
// capture was made. Any other call is reported and the replay goes on from the next captured
// call it matches. Past the capture's end the device reads as unplugged. docs/capture.md has
// the rules as the user sees them.

#include "CaptureLayer.h"

#include "../QueuedMonitor.h"
#include "CaptureFormat.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace meterplatform {

using capture::Event;
using capture::Kind;
using Clock = std::chrono::steady_clock;

namespace {

// A file larger than this is no capture of a session with a meter.
constexpr size_t kMaxFileBytes = 256 * 1024 * 1024;
// A call may come this many places early without a report (the next one: a command that raced
// a poll), and a call it passed over may come this many calls late.
constexpr size_t kOutOfTurn = 2;
// How long after the last captured read the end of a capture that never closed the handle
// reads as an unplug.
constexpr std::chrono::milliseconds kEndOfCapture(100);

bool isCall(Kind kind)
{
    return capture::isOutgoing(kind) || kind == Kind::GetInput || kind == Kind::GetFeature;
}

// Reads that carry something to give back: data, an unplug or an error. Time-outs and
// cancellations come of themselves.
bool isAnswer(const Event &event)
{
    return event.kind == Kind::Read && event.result != MP_HID_TIMEOUT &&
           event.result != MP_HID_CANCELLED;
}

bool isGone(const std::vector<std::string> &gone, const char *path)
{
    return std::any_of(gone.begin(), gone.end(),
                       [path](const std::string &p) { return samePath(p, path); });
}

class ReplayMonitor;

// What the backend, its handles and monitors share: the capture and who is unplugged.
struct Session
{
    std::string file;
    bool fast = false;
    std::vector<Event> events;
    std::vector<mp_hid_info> presented; // every bridge the capture saw, in order
    std::vector<bool> openTaken;        // by event index: a captured open already replayed
    std::vector<std::string> gone;      // paths of the bridges unplugged
    std::vector<ReplayMonitor *> monitors;
    std::mutex mutex;

    void unplugged(const mp_hid_info &info); // lock held
};

class ReplayMonitor : public QueuedMonitor
{
public:
    explicit ReplayMonitor(std::shared_ptr<Session> session)
        : QueuedMonitor(session->mutex), m_session(std::move(session))
    {}
    ~ReplayMonitor() override
    {
        std::lock_guard<std::mutex> lock(m_session->mutex);
        auto &monitors = m_session->monitors;
        monitors.erase(std::remove(monitors.begin(), monitors.end(), this), monitors.end());
    }

private:
    std::shared_ptr<Session> m_session;
};

void Session::unplugged(const mp_hid_info &info)
{
    if (isGone(gone, info.path))
        return;
    gone.push_back(info.path);
    mp_hid_event event{};
    event.kind = MP_HID_REMOVAL;
    std::memcpy(event.path, info.path, sizeof event.path);
    event.info = info;
    for (ReplayMonitor *monitor : monitors)
        monitor->post(event);
}

class ReplayDevice : public HidDevice
{
public:
    ReplayDevice(std::shared_ptr<Session> session, const Event &opened)
        : m_session(std::move(session)), m_info(opened.info)
    {
        for (const Event &event : m_session->events)
            if (event.device == opened.device && &event != &opened)
                m_stream.push_back(&event);
        m_done.assign(m_stream.size(), false);
        int call = -1;
        for (size_t i = 0; i < m_stream.size(); ++i) {
            m_segment.push_back(call);
            if (isCall(m_stream[i]->kind))
                call = int(i);
        }
        m_closed = !m_stream.empty() && m_stream.back()->kind == Kind::Close;
        m_base = Clock::now() - std::chrono::microseconds(opened.time);
    }

    ~ReplayDevice() override
    {
        std::lock_guard<std::mutex> lock(m_session->mutex);
        dropStalePassed(true);
    }

    mp_hid_info info() const override { return m_info; }

    int read(uint8_t *buffer, size_t capacity, int timeoutMs, size_t *length) override
    {
        std::unique_lock<std::mutex> lock(m_session->mutex);
        const auto deadline = timeoutMs < 0 ? Clock::time_point::max()
                                            : Clock::now() + std::chrono::milliseconds(timeoutMs);
        const unsigned generation = m_cancelGeneration;
        for (;;) {
            if (m_gone)
                return MP_HID_ERROR_GONE;
            if (generation != m_cancelGeneration)
                return MP_HID_CANCELLED;
            const int next = nextAnswer();
            auto wake = deadline;
            if (next >= 0) {
                const Event &event = *m_stream[size_t(next)];
                // Even a fast replay keeps an unplug's distance from the last call, so the
                // program takes the data before it first, as it did.
                const bool atOnce = m_session->fast && event.result == MP_HID_OK;
                const auto due = atOnce ? Clock::now() : at(event.time);
                if (Clock::now() >= due) {
                    m_done[size_t(next)] = true;
                    m_lastAnswer = Clock::now();
                    if (event.result == MP_HID_OK) {
                        const size_t n = std::min(capacity, event.report.size());
                        std::copy(event.report.begin(), event.report.begin() + long(n), buffer);
                        *length = n;
                    } else if (event.result == MP_HID_ERROR_GONE) {
                        unplug();
                    }
                    return event.result;
                }
                wake = std::min(wake, due);
            } else if (!m_closed && nextCall(0) < 0) {
                // The capture ends here, without the program closing the device. The unplug
                // waits a little, so that the program takes the last data first.
                const auto due = m_lastAnswer + kEndOfCapture;
                if (Clock::now() >= due) {
                    unplug();
                    return MP_HID_ERROR_GONE;
                }
                wake = std::min(wake, due);
            }
            if (Clock::now() >= deadline)
                return MP_HID_TIMEOUT;
            if (wake == Clock::time_point::max())
                m_changed.wait(lock);
            else
                m_changed.wait_until(lock, wake);
        }
    }

    int write(const uint8_t *data, size_t length, int) override
    {
        return put(Kind::Write, data, length);
    }
    void cancel() override
    {
        std::lock_guard<std::mutex> lock(m_session->mutex);
        ++m_cancelGeneration;
        m_changed.notify_all();
    }
    int setOutputReport(const uint8_t *data, size_t length) override
    {
        return put(Kind::SetOutput, data, length);
    }
    int setFeatureReport(const uint8_t *data, size_t length) override
    {
        return put(Kind::SetFeature, data, length);
    }
    int getInputReport(uint8_t *buffer, size_t capacity, size_t *length) override
    {
        return get(Kind::GetInput, buffer, capacity, length);
    }
    int getFeatureReport(uint8_t *buffer, size_t capacity, size_t *length) override
    {
        return get(Kind::GetFeature, buffer, capacity, length);
    }

private:
    Clock::time_point at(uint64_t time) const { return m_base + std::chrono::microseconds(time); }

    // The first captured read still to give whose call the program has made; -1 if none.
    int nextAnswer()
    {
        for (size_t i = m_first; i < m_stream.size(); ++i) {
            if (m_done[i])
                continue;
            const int call = m_segment[i];
            if (call >= 0 && !m_done[size_t(call)])
                continue;
            if (isAnswer(*m_stream[i]))
                return int(i);
            if (!isCall(m_stream[i]->kind))
                m_done[i] = true; // a time-out or the close: nothing to give
        }
        return -1;
    }

    // The index of the next captured call not yet made, counting `skip` of them first.
    int nextCall(size_t skip) const
    {
        for (size_t i = m_first; i < m_stream.size(); ++i) {
            if (m_done[i] || !isCall(m_stream[i]->kind))
                continue;
            if (skip-- == 0)
                return int(i);
        }
        return -1;
    }

    bool matches(const Event &event, Kind kind, const std::vector<uint8_t> &report) const
    {
        if (event.kind != kind)
            return false;
        if (kind == Kind::GetInput || kind == Kind::GetFeature)
            return !event.report.empty() && event.report[0] == report[0];
        return event.report == report;
    }

    void take(size_t index)
    {
        m_done[index] = true;
        m_base = Clock::now() - std::chrono::microseconds(m_stream[index]->time);
        while (m_first < m_stream.size() && m_done[m_first])
            ++m_first;
        m_changed.notify_all();
    }

    // The captured call that answers this one, or nullptr (reported) when there is none.
    const Event *match(Kind kind, const std::vector<uint8_t> &report)
    {
        dropStalePassed();
        const int first = nextCall(0);
        if (first < 0) {
            unplug();
            return nullptr;
        }
        for (size_t ahead = 0; ahead < kOutOfTurn; ++ahead) {
            const int candidate = nextCall(ahead);
            if (candidate < 0 || !matches(*m_stream[size_t(candidate)], kind, report))
                continue;
            // The calls passed over must come soon, or they are reported as differing.
            for (size_t skipped = 0; skipped < ahead; ++skipped) {
                const size_t index = size_t(nextCall(skipped));
                if (std::none_of(m_passed.begin(), m_passed.end(),
                                 [&](const Passed &p) { return p.index == index; }))
                    m_passed.push_back({index, kind, report, 0});
            }
            take(size_t(candidate));
            return m_stream[size_t(candidate)];
        }
        std::string message = differs(*m_stream[size_t(first)], kind, report);
        for (size_t later = size_t(first) + 1; later < m_stream.size(); ++later) {
            if (m_done[later] || !matches(*m_stream[later], kind, report))
                continue;
            // What lies before the next point that matches is passed over.
            for (size_t i = m_first; i < later; ++i)
                m_done[i] = true;
            message +=
                "  the replay goes on from line " + std::to_string(m_stream[later]->line) + ".\n";
            std::fputs(message.c_str(), stderr);
            take(later);
            return m_stream[later];
        }
        message += "  no later call of the capture matches; this one gets no answer.\n";
        std::fputs(message.c_str(), stderr);
        return nullptr;
    }

    std::string differs(const Event &expected, Kind kind, const std::vector<uint8_t> &report) const
    {
        return "MeterDesk: replay of " + m_session->file + ": the program's " + callName(kind) +
               " to " + m_info.path + " differs from the capture's " + callName(expected.kind) +
               " at line " + std::to_string(expected.line) + ":\n  captured " +
               capture::formatReport(expected.report) + "\n  written  " +
               capture::formatReport(report) + "\n";
    }

    // A call passed over for one that came early is dropped, with its reads, once the program
    // has made kOutOfTurn more calls without it (or at once with `all`, when the replay ends).
    void dropStalePassed(bool all = false)
    {
        for (auto p = m_passed.begin(); p != m_passed.end();) {
            if (m_done[p->index]) {
                p = m_passed.erase(p);
                continue;
            }
            if (++p->age <= kOutOfTurn && !all) {
                ++p;
                continue;
            }
            std::string message = differs(*m_stream[p->index], p->kind, p->written);
            message += "  the replay goes on without it.\n";
            std::fputs(message.c_str(), stderr);
            m_done[p->index] = true;
            for (size_t i = p->index + 1; i < m_stream.size() && !isCall(m_stream[i]->kind); ++i)
                m_done[i] = true;
            p = m_passed.erase(p);
        }
        while (m_first < m_stream.size() && m_done[m_first])
            ++m_first;
    }

    static const char *callName(Kind kind)
    {
        switch (kind) {
        case Kind::Write:
            return "write";
        case Kind::SetOutput:
            return "output report";
        case Kind::SetFeature:
            return "feature report";
        case Kind::GetInput:
            return "input report request";
        case Kind::GetFeature:
            return "feature report request";
        default:
            return "call";
        }
    }

    int put(Kind kind, const uint8_t *data, size_t length)
    {
        std::lock_guard<std::mutex> lock(m_session->mutex);
        if (m_gone)
            return MP_HID_ERROR_GONE;
        const Event *captured = match(kind, std::vector<uint8_t>(data, data + length));
        if (m_gone)
            return MP_HID_ERROR_GONE;
        if (!captured)
            return MP_HID_OK;
        if (captured->result == MP_HID_ERROR_GONE)
            unplug();
        return captured->result;
    }

    int get(Kind kind, uint8_t *buffer, size_t capacity, size_t *length)
    {
        std::lock_guard<std::mutex> lock(m_session->mutex);
        if (m_gone)
            return MP_HID_ERROR_GONE;
        const Event *captured = match(kind, {buffer[0]});
        if (m_gone)
            return MP_HID_ERROR_GONE;
        if (!captured)
            return MP_HID_ERROR;
        if (captured->result == MP_HID_OK) {
            const size_t n = std::min(capacity, captured->report.size());
            std::copy(captured->report.begin(), captured->report.begin() + long(n), buffer);
            *length = n;
        } else if (captured->result == MP_HID_ERROR_GONE) {
            unplug();
        }
        return captured->result;
    }

    void unplug()
    {
        dropStalePassed(true);
        m_gone = true;
        m_changed.notify_all();
        m_session->unplugged(m_info);
    }

    std::shared_ptr<Session> m_session;
    mp_hid_info m_info;
    std::vector<const Event *> m_stream; // this handle's events after its open
    std::vector<int> m_segment;          // by stream index: the call it follows, -1 none
    std::vector<bool> m_done;            // given out, made or passed over
    struct Passed
    {
        size_t index;                 // a captured call not yet made
        Kind kind;                    // the call made in its place
        std::vector<uint8_t> written; // and its report
        size_t age;                   // calls made since
    };
    std::vector<Passed> m_passed;
    size_t m_first = 0;    // everything before is done
    bool m_closed = false; // the capture closed the handle at its end
    bool m_gone = false;
    unsigned m_cancelGeneration = 0;
    Clock::time_point m_base; // when captured time 0 is in this replay
    Clock::time_point m_lastAnswer;
    std::condition_variable m_changed;
};

class ReplayBackend : public HidBackend
{
public:
    explicit ReplayBackend(std::shared_ptr<Session> session) : m_session(std::move(session)) {}

    const char *name() const override { return "replay"; }

    std::vector<mp_hid_info> enumerate() override
    {
        std::lock_guard<std::mutex> lock(m_session->mutex);
        std::vector<mp_hid_info> infos;
        for (const mp_hid_info &info : m_session->presented)
            if (!isGone(m_session->gone, info.path))
                infos.push_back(info);
        return infos;
    }

    std::vector<std::string> inaccessible(uint16_t, uint16_t) override { return {}; }

    std::unique_ptr<HidDevice> open(const std::string &path, int *status) override
    {
        std::lock_guard<std::mutex> lock(m_session->mutex);
        const std::vector<Event> &events = m_session->events;
        for (size_t i = 0; i < events.size(); ++i) {
            const Event &event = events[i];
            if (event.kind != Kind::Open || m_session->openTaken[i] ||
                !samePath(event.info.path, path))
                continue;
            m_session->openTaken[i] = true;
            if (event.result != MP_HID_OK) {
                *status = event.result;
                return nullptr;
            }
            auto &gone = m_session->gone;
            gone.erase(
                std::remove_if(gone.begin(), gone.end(),
                               [&](const std::string &p) { return samePath(p, event.info.path); }),
                gone.end());
            *status = MP_HID_OK;
            return std::make_unique<ReplayDevice>(m_session, event);
        }
        *status = MP_HID_ERROR_NOT_FOUND;
        return nullptr;
    }

    std::unique_ptr<HidMonitor> openMonitor() override
    {
        auto monitor = std::make_unique<ReplayMonitor>(m_session);
        if (!monitor->valid())
            return nullptr;
        std::lock_guard<std::mutex> lock(m_session->mutex);
        m_session->monitors.push_back(monitor.get());
        return monitor;
    }

private:
    std::shared_ptr<Session> m_session;
};

void refuseFile(const std::string &path, const std::string &reason)
{
    std::fprintf(stderr, "MeterDesk: the replay file \"%s\" %s; no devices are shown.\n",
                 path.c_str(), reason.c_str());
}

// The file's bytes into text, or false with the reason on stderr. The open cannot block: a
// FIFO would otherwise wait for a writer for ever before anything could be said.
bool readCapture(const std::string &path, std::string *text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info = {};
    int error = (fd < 0 || ::fstat(fd, &info) != 0) ? errno : 0;
    const char *refusal = nullptr; // what the file is, when it is no capture at all
    if (!error) {
        if (S_ISDIR(info.st_mode))
            refusal = "is a directory";
        else if (!S_ISREG(info.st_mode))
            refusal = "is not a regular file";
        else if (uint64_t(info.st_size) > kMaxFileBytes)
            refusal = "is no capture (too large)";
        else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
            error = errno;
    }
    char buffer[65536];
    while (!error && !refusal) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno != EINTR)
                error = errno;
        } else if (text->size() + size_t(n) > kMaxFileBytes) {
            refusal = "is no capture (too large)";
        } else {
            text->append(buffer, size_t(n));
        }
    }
    if (fd >= 0)
        ::close(fd);
    if (refusal)
        refuseFile(path, refusal);
    else if (error)
        std::fprintf(stderr,
                     "MeterDesk: cannot read the replay file \"%s\": %s; no devices are "
                     "shown.\n",
                     path.c_str(), std::strerror(error));
    return !refusal && !error;
}

} // namespace

std::unique_ptr<HidBackend> makeReplayBackend(const std::string &path, bool fast)
{
    std::string text;
    if (!readCapture(path, &text))
        return nullptr;
    capture::Parsed parsed = capture::parseCapture(text);
    if (parsed.newerFormat) {
        refuseFile(path, "was written by a newer version (format " +
                             std::to_string(parsed.newerFormat) + ")");
        return nullptr;
    }
    if (!parsed.usable) {
        std::fprintf(stderr,
                     "MeterDesk: the replay file \"%s\" is no capture: %s; no devices "
                     "are shown.\n",
                     path.c_str(), parsed.error.c_str());
        return nullptr;
    }
    if (!parsed.error.empty())
        std::fprintf(stderr,
                     "MeterDesk: the replay file \"%s\" is damaged at %s; the replay "
                     "stops there.\n",
                     path.c_str(), parsed.error.c_str());

    auto session = std::make_shared<Session>();
    session->file = path;
    session->fast = fast;
    session->events = std::move(parsed.events);
    session->openTaken.assign(session->events.size(), false);
    for (const Event &event : session->events) {
        const bool listed = event.kind == Kind::Device || event.kind == Kind::Arrival ||
                            (event.kind == Kind::Open && event.result == MP_HID_OK);
        if (!listed)
            continue;
        const bool known = std::any_of(
            session->presented.begin(), session->presented.end(),
            [&](const mp_hid_info &info) { return samePath(info.path, event.info.path); });
        if (!known)
            session->presented.push_back(event.info);
    }
    return std::make_unique<ReplayBackend>(std::move(session));
}

} // namespace meterplatform
