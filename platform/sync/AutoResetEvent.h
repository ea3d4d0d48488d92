// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

// An auto-reset event: set() releases exactly one wait; a set while nobody waits stays set
// and satisfies the next wait at once.
class AutoResetEvent
{
public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent &) = delete;
    AutoResetEvent &operator=(const AutoResetEvent &) = delete;

    void set();
    void reset();
    bool isSet() const;

    // Result of waitAny: which event ended the wait, or the time-out.
    enum WaitResult { First = 0, Second = 1, TimedOut = -1 };

    // Waits until either event is set (the first one wins when both are) and consumes it.
    static WaitResult waitAny(AutoResetEvent &first, AutoResetEvent &second,
                              std::chrono::milliseconds timeout);
    // Waits for this event alone; true when it was set within the time-out.
    bool wait(std::chrono::milliseconds timeout);

private:
    bool m_signalled = false;
};
