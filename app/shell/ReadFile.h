// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QFile;

// Opens `path` for reading as `file`, only when it is a regular file. The open itself never
// waits (a FIFO in its place would block it until a writer comes), and the check is made on
// what was opened, so nothing swapped in meanwhile gets through. False, with the system's
// reason or "Not a regular file", for anything else.
bool openRegularFile(QFile &file, const QString &path, QString *reason = nullptr);
