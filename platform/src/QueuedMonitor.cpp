// SPDX-License-Identifier: MIT
#include "QueuedMonitor.h"

#include <cerrno>
#include <cstdio>
#include <sys/eventfd.h>
#include <unistd.h>

namespace meterplatform {

// In semaphore mode each read takes 1 from the counter, matching the 1 that post adds per event,
// so one call of next does not clear the signal for events still queued.
QueuedMonitor::QueuedMonitor(std::mutex &mutex)
    : m_mutex(mutex), m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC | EFD_SEMAPHORE))
{}

QueuedMonitor::~QueuedMonitor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void QueuedMonitor::post(const mp_hid_event &event)
{
    m_events.push_back(event);
    const uint64_t one = 1;
    if (::write(m_fd, &one, sizeof one) < 0)
        std::perror("MeterDesk: HID monitor");
}

int QueuedMonitor::next(mp_hid_event *event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_events.empty())
        return 0;
    *event = m_events.front();
    m_events.pop_front();
    uint64_t count = 0;
    // EAGAIN means the counter was already 0, as after a failed write in post; the event is still
    // delivered.
    if (::read(m_fd, &count, sizeof count) < 0 && errno != EAGAIN)
        return MP_HID_ERROR;
    return 1;
}

} // namespace meterplatform
