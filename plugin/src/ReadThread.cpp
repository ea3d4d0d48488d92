// SPDX-License-Identifier: MIT
#include "ReadThread.h"

#include <QMetaObject>

#include <chrono>

// Posts readData to the owner, then sleeps for the interval or until a stop is requested, and
// repeats.
ReadThread::ReadThread(QObject *owner, int intervalMs) : m_owner(owner), m_intervalMs(intervalMs) {}

void ReadThread::requestStop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
}

void ReadThread::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopRequested) {
        // Posting without the mutex lets requestStop set its flag meanwhile; the wait below checks
        // it before sleeping.
        lock.unlock();
        QMetaObject::invokeMethod(m_owner, "readData", Qt::AutoConnection);
        lock.lock();
        m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs),
                        [this] { return m_stopRequested; });
    }
}
