// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QMetaType>

// One complete request frame and whether the pacing thread waits for a reply after sending it.
// A value type: the pacing thread hands the GUI thread a copy, so the GUI never holds a pointer
// into a pool whose commands the pacing thread deletes.
class Command
{
public:
    Command() = default;
    Command(const QByteArray &bytes, bool awaitsReply) : m_bytes(bytes), m_awaitsReply(awaitsReply)
    {}

    QByteArray bytes() const { return m_bytes; }
    bool awaitsReply() const { return m_awaitsReply; }

private:
    QByteArray m_bytes;
    bool m_awaitsReply = false;
};

Q_DECLARE_METATYPE(Command)
