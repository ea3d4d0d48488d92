// SPDX-License-Identifier: MIT
#pragma once

#include <QThread>

#include <condition_variable>
#include <mutex>

// Asks its owner to read every interval by a queued call, so that every vendor-library call
// stays in the owner's thread. The thread itself only waits.
class ReadThread : public QThread
{
    Q_OBJECT
public:
    explicit ReadThread(QObject *owner, int intervalMs = 100);

    // Ends the wait at once; run returns before it asks again.
    void requestStop();

protected:
    void run() override;

private:
    QObject *m_owner;
    const int m_intervalMs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Set before start, never cleared by run: a stop asked for before the thread got going
    // must still end it.
    bool m_stopRequested = false;
};
