// SPDX-License-Identifier: MIT
#pragma once

#include "Command.h"

#include <QList>
#include <QMutex>
#include <QObject>

// An ordered list of owned commands, shared by the GUI thread and the pacing thread; every
// operation holds the pool's mutex for its duration.
class CommandPool : public QObject
{
    Q_OBJECT
public:
    explicit CommandPool(QObject *parent = nullptr) : QObject(parent) {}
    ~CommandPool() override;

    virtual void clear();
    // The command to send next, or null. The pointer stays valid until the pool deletes it
    // (removeFirst or clear); only the pacing thread uses it while the thread runs.
    virtual Command *next() = 0;
    virtual Command *current() = 0;

    // Takes ownership.
    void append(Command *command);
    QList<Command *> commands() const;
    void removeFirst();

protected:
    mutable QMutex m_mutex;
    QList<Command *> m_commands;
};

// Hands its commands out in turn, over and over.
class LoopCommandPool : public CommandPool
{
    Q_OBJECT
public:
    using CommandPool::CommandPool;

    void clear() override;
    Command *next() override;
    Command *current() override;
    int index() const;

private:
    int m_index = -1; // position of the command last handed out
};

// Hands out its first command until the pacing thread removes it after sending.
class OnceCommandPool : public CommandPool
{
    Q_OBJECT
public:
    using CommandPool::CommandPool;

    Command *next() override;
    Command *current() override;
};
