// SPDX-License-Identifier: MIT
#pragma once

#include "HidBackend.h"

#include <deque>
#include <mutex>

namespace meterplatform {

// A monitor that its backend feeds: events wait in a queue and an eventfd counts them, so
// fd() polls readable while any wait. The backend's lock guards the queue.
class QueuedMonitor : public HidMonitor
{
public:
    explicit QueuedMonitor(std::mutex &mutex);
    ~QueuedMonitor() override;
    QueuedMonitor(const QueuedMonitor &) = delete;
    QueuedMonitor &operator=(const QueuedMonitor &) = delete;

    bool valid() const { return m_fd >= 0; }
    // With the lock held.
    void post(const mp_hid_event &event);

    int fd() const override { return m_fd; }
    int next(mp_hid_event *event) override;

private:
    std::mutex &m_mutex;
    int m_fd;
    std::deque<mp_hid_event> m_events;
};

} // namespace meterplatform
