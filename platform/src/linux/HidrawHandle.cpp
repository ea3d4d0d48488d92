// SPDX-License-Identifier: MIT
#include "HidrawHandle.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

// HIDIOCGINPUT and HIDIOCSOUTPUT are not defined in Linux kernel headers < 5.11.
#ifndef HIDIOCGINPUT
#define HIDIOCGINPUT(len) _IOC(_IOC_WRITE | _IOC_READ, 'H', 0x0A, len)
#endif
#ifndef HIDIOCSOUTPUT
#define HIDIOCSOUTPUT(len) _IOC(_IOC_WRITE | _IOC_READ, 'H', 0x0B, len)
#endif

namespace hidraw {

namespace {

// The ioctl size field has 14 bits.
constexpr size_t maxControlLength = (1u << 14) - 1;

void drain(int eventFd)
{
    uint64_t count;
    while (::read(eventFd, &count, sizeof count) > 0) {
    }
}

// hidraw answers EIO on read and ENODEV elsewhere once its device has gone.
HidrawHandle::Result failure(int error)
{
    return error == ENODEV || error == EIO || error == ESHUTDOWN ? HidrawHandle::Gone
                                                                 : HidrawHandle::Failed;
}

} // namespace

HidrawHandle::HidrawHandle(int fd, bool usesReportIds)
    : m_fd(fd), m_readCancel(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_writeCancel(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_usesReportIds(usesReportIds)
{}

HidrawHandle::~HidrawHandle()
{
    for (int descriptor : {m_fd, m_readCancel, m_writeCancel}) {
        if (descriptor >= 0)
            ::close(descriptor);
    }
}

void HidrawHandle::cancel()
{
    const uint64_t one = 1;
    for (int descriptor : {m_readCancel, m_writeCancel}) {
        if (descriptor >= 0) {
            ssize_t written = ::write(descriptor, &one, sizeof one);
            (void)written; // only fails when the counter is already signalled
        }
    }
}

HidrawHandle::Result HidrawHandle::waitFor(Direction direction, int timeoutMs)
{
    const int cancelFd = direction == Reading ? m_readCancel : m_writeCancel;
    pollfd fds[2] = {{m_fd, short(direction == Reading ? POLLIN : POLLOUT), 0},
                     {cancelFd, POLLIN, 0}};
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() < 0 ? 0 : int(left.count());
        }
        const int ready = ::poll(fds, 2, wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Failed;
        }
        if (fds[1].revents & POLLIN) {
            drain(cancelFd);
            return Cancelled;
        }
        // A vanished device reports hang-up or error; it must fail now, not at the time-out.
        if (fds[0].revents & (POLLHUP | POLLERR))
            return Gone;
        if (fds[0].revents & POLLNVAL)
            return Failed;
        if (fds[0].revents & fds[0].events)
            return Ok;
        if (ready == 0)
            return TimedOut;
    }
}

HidrawHandle::Result HidrawHandle::read(uint8_t *buffer, size_t capacity, size_t &length,
                                        int timeoutMs)
{
    length = 0;
    if (buffer == nullptr || capacity < 1)
        return BadArgument;
    if (!isValid())
        return Failed;
    // A cancel that came before this call is not meant for it.
    drain(m_readCancel);
    // Without report IDs hidraw delivers the data alone; the ID byte 0 is put in front.
    const size_t offset = m_usesReportIds ? 0 : 1;
    for (;;) {
        const Result waited = waitFor(Reading, timeoutMs);
        if (waited != Ok)
            return waited;
        const ssize_t got = ::read(m_fd, buffer + offset, capacity - offset);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue; // a spurious wake-up
        if (got < 0)
            return failure(errno);
        if (got == 0)
            return Gone;
        if (offset != 0)
            buffer[0] = 0;
        length = size_t(got) + offset;
        return Ok;
    }
}

HidrawHandle::Result HidrawHandle::write(const uint8_t *report, size_t length, int timeoutMs)
{
    if (report == nullptr || length < 1 || !reportIdFits(m_usesReportIds, report[0]))
        return BadArgument;
    if (!isValid())
        return Failed;
    drain(m_writeCancel);
    // hidraw takes the ID byte on writes in both cases and drops a 0 before sending.
    for (;;) {
        const Result waited = waitFor(Writing, timeoutMs);
        if (waited != Ok)
            return waited;
        const ssize_t sent = ::write(m_fd, report, length);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (sent < 0)
            return failure(errno);
        return sent == ssize_t(length) ? Ok : Failed;
    }
}

HidrawHandle::Result HidrawHandle::control(unsigned long request, uint8_t *buffer, size_t &length)
{
    if (buffer == nullptr || length < 1 || length > maxControlLength ||
        !reportIdFits(m_usesReportIds, buffer[0]))
        return BadArgument;
    if (!isValid())
        return Failed;
    int result;
    do {
        result = ::ioctl(m_fd, request, buffer);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return failure(errno);
    length = size_t(result);
    return Ok;
}

HidrawHandle::Result HidrawHandle::getFeature(uint8_t *buffer, size_t &length)
{
    return control(HIDIOCGFEATURE(length), buffer, length);
}

HidrawHandle::Result HidrawHandle::getInputReport(uint8_t *buffer, size_t &length)
{
    return control(HIDIOCGINPUT(length), buffer, length);
}

// The set ioctls take a writable buffer but leave it alone. Transports differ in the count
// they return, so any success counts.
HidrawHandle::Result HidrawHandle::setFeature(const uint8_t *report, size_t length)
{
    return control(HIDIOCSFEATURE(length), const_cast<uint8_t *>(report), length);
}

HidrawHandle::Result HidrawHandle::setOutputReport(const uint8_t *report, size_t length)
{
    return control(HIDIOCSOUTPUT(length), const_cast<uint8_t *>(report), length);
}

} // namespace hidraw
