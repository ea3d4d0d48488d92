// SPDX-License-Identifier: MIT
#include "CommandPool.h"

#include <QMutexLocker>

// Hands out raw pointers to the commands it owns, under one mutex. The loop pool advances an index
// and wraps round, while the once pool keeps returning its head until removeFirst() deletes it.
// The lock covers the list, not later use of a returned pointer.
CommandPool::~CommandPool()
{
    qDeleteAll(m_commands);
}

void CommandPool::clear()
{
    QMutexLocker lock(&m_mutex);
    qDeleteAll(m_commands);
    m_commands.clear();
}

void CommandPool::append(Command *command)
{
    if (!command)
        return;
    QMutexLocker lock(&m_mutex);
    m_commands.append(command);
}

QList<Command *> CommandPool::commands() const
{
    QMutexLocker lock(&m_mutex);
    return m_commands;
}

void CommandPool::removeFirst()
{
    QMutexLocker lock(&m_mutex);
    if (!m_commands.isEmpty())
        delete m_commands.takeFirst();
}

void LoopCommandPool::clear()
{
    QMutexLocker lock(&m_mutex);
    qDeleteAll(m_commands);
    m_commands.clear();
    // Reset under the same lock that empties the list, so next() starts again at position 0.
    m_index = -1;
}

Command *LoopCommandPool::next()
{
    QMutexLocker lock(&m_mutex);
    if (m_commands.isEmpty()) {
        m_index = -1;
        return nullptr;
    }
    // With three commands the index goes from -1 to 0, 1, 2, then 3 wraps to 0.
    ++m_index;
    if (m_index >= m_commands.size())
        m_index = 0;
    return m_commands.at(m_index);
}

Command *LoopCommandPool::current()
{
    QMutexLocker lock(&m_mutex);
    if (m_index < 0 || m_index >= m_commands.size())
        return nullptr;
    return m_commands.at(m_index);
}

int LoopCommandPool::index() const
{
    QMutexLocker lock(&m_mutex);
    return m_index;
}

Command *OnceCommandPool::next()
{
    QMutexLocker lock(&m_mutex);
    return m_commands.isEmpty() ? nullptr : m_commands.first();
}

Command *OnceCommandPool::current()
{
    // Takes no lock here: next() locks the mutex, which is not recursive.
    return next();
}
