// SPDX-License-Identifier: MIT
#include "CommandPoolThread.h"

#include "CommandPool.h"

#include <QDebug>

CommandPoolThread::CommandPoolThread(CommandPool *oncePool, CommandPool *loopPool, QObject *parent)
    : QThread(parent), m_oncePool(oncePool), m_loopPool(loopPool)
{
    qRegisterMetaType<Command>();
}

CommandPoolThread::~CommandPoolThread()
{
    m_stopRequested = true;
    m_stopEvent.set();
    wait();
}

bool CommandPoolThread::stopThread()
{
    m_stopRequested = true;
    m_stopEvent.set();
    if (wait(unsigned(qMax(0, m_stopTimeout))))
        return true;
    qWarning() << "Failed to stop the CommandPoolThread.";
    return false;
}

void CommandPoolThread::signalReply()
{
    m_replyEvent.set();
}

void CommandPoolThread::run()
{
    // The stop flag and event are left alone here, so a stop requested before run() began
    // still ends the loop. A reply event from before cannot answer anything sent by this run.
    m_replyEvent.reset();
    Command sent;
    bool haveCommand = false;
    bool fromLoop = false;
    int sends = 0;
    while (!m_stopRequested) {
        if (sends == 0) {
            // Chosen afresh every pass: a command deleted by an earlier pass is never reused.
            Command *chosen = nullptr;
            if (!m_oncePool->commands().isEmpty()) {
                fromLoop = false;
                chosen = m_oncePool->next();
            } else if (!m_loopPool->commands().isEmpty()) {
                fromLoop = true;
                chosen = m_loopPool->next();
            }
            haveCommand = chosen != nullptr;
            if (haveCommand)
                sent = *chosen;
        }
        if (haveCommand) {
            emit nextCommand(sent);
            if (sent.awaitsReply()) {
                const auto result = AutoResetEvent::waitAny(
                    m_stopEvent, m_replyEvent, std::chrono::milliseconds(m_replyTimeout));
                if (result == AutoResetEvent::First) {
                    m_stopRequested = true;
                    continue;
                }
                if (result == AutoResetEvent::TimedOut && ++sends < m_maxSends)
                    continue; // send the same command again, without the pause
                sends = 0;
            }
            if (!fromLoop)
                m_oncePool->removeFirst();
        }
        // The pause also ends at once on a stop request.
        if (m_stopEvent.wait(std::chrono::milliseconds(m_pause)))
            m_stopRequested = true;
    }
}
