// SPDX-License-Identifier: MIT
#include "AutoResetEvent.h"

#include <condition_variable>
#include <mutex>

namespace {
// One lock for every event keeps waiting on two events free of lock-order problems; the
// events are touched a few times per command, so sharing it costs nothing measurable.
std::mutex &eventMutex()
{
    // Built on first use, so an event touched during static initialisation finds it ready.
    static std::mutex m;
    return m;
}
std::condition_variable &eventChanged()
{
    static std::condition_variable cv;
    return cv;
}
} // namespace

void AutoResetEvent::set()
{
    {
        std::lock_guard<std::mutex> lock(eventMutex());
        m_signalled = true;
    }
    // Waits on different events share this condition variable. Waking just one thread could pick a
    // wait for another event, which would go back to sleep while the right one slept on.
    eventChanged().notify_all();
}

void AutoResetEvent::reset()
{
    std::lock_guard<std::mutex> lock(eventMutex());
    m_signalled = false;
}

bool AutoResetEvent::isSet() const
{
    std::lock_guard<std::mutex> lock(eventMutex());
    return m_signalled;
}

AutoResetEvent::WaitResult AutoResetEvent::waitAny(AutoResetEvent &first, AutoResetEvent &second,
                                                   std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(eventMutex());
    // A fixed deadline keeps wake-ups meant for other events from stretching the time-out.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!eventChanged().wait_until(lock, deadline,
                                   [&] { return first.m_signalled || second.m_signalled; }))
        return TimedOut;
    if (first.m_signalled) {
        // Consumed under the lock that the check held, so no other wait can take the same signal.
        // If both were set, the second stays set for a later wait.
        first.m_signalled = false;
        return First;
    }
    second.m_signalled = false;
    return Second;
}

bool AutoResetEvent::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(eventMutex());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!eventChanged().wait_until(lock, deadline, [&] { return m_signalled; }))
        return false;
    m_signalled = false;
    return true;
}
