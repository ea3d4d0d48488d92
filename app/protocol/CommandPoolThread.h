// SPDX-License-Identifier: MIT
#pragma once

#include "AutoResetEvent.h"
#include "Command.h"

#include <QThread>

#include <atomic>

class CommandPool;

// Paces the requests to the meter: takes the next command from the once pool (first) or the
// loop pool, hands a copy of it to the GUI thread through nextCommand, waits for the reply and
// re-sends on time-out, and pauses between commands.
//
// One run per object: a stop requested before run() starts is kept and ends it at once.
class CommandPoolThread : public QThread
{
    Q_OBJECT
public:
    CommandPoolThread(CommandPool *oncePool, CommandPool *loopPool, QObject *parent = nullptr);
    // Stops the loop and waits for it however long it takes: destroying a running QThread
    // would abort the process.
    ~CommandPoolThread() override;

    // GUI thread: ends the loop, waiting up to stopTimeout(); true when the thread finished.
    bool stopThread();
    // GUI thread: the reply to the command in flight has arrived.
    void signalReply();
    bool isStopRequested() const { return m_stopRequested; }

    // Defaults as the meter needs them; tests shorten them before start().
    int replyTimeout() const { return m_replyTimeout; }
    void setReplyTimeout(int ms) { m_replyTimeout = ms; }
    int maxSends() const { return m_maxSends; }
    void setMaxSends(int sends) { m_maxSends = sends < 1 ? 1 : sends; }
    int pause() const { return m_pause; }
    void setPause(int ms) { m_pause = ms; }
    int stopTimeout() const { return m_stopTimeout; }
    void setStopTimeout(int ms) { m_stopTimeout = ms; }

signals:
    // Queued to the GUI thread, which writes the bytes to the meter. A copy, so it stays valid
    // after the once pool has deleted the command.
    void nextCommand(const Command &command);

protected:
    void run() override;

private:
    CommandPool *m_oncePool;
    CommandPool *m_loopPool;
    std::atomic<bool> m_stopRequested{false};
    AutoResetEvent m_stopEvent;
    AutoResetEvent m_replyEvent;
    int m_replyTimeout = 5000;
    int m_maxSends = 3;
    int m_pause = 100;
    int m_stopTimeout = 3000;
};
