// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// How urgent a line on standard error is; the values are the journal's priorities.
enum class MessagePriority
{
    Error = 3,
    Warning = 4,
    Status = 6
};

// Writes "meterlog: <text>" and a line feed to standard error. When standard error is the
// journal (JOURNAL_STREAM names its device and inode), the line starts with the priority as
// "<3>", "<4>" or "<6>" so that the journal files it as such.
void printMessage(MessagePriority priority, const QString &text);
