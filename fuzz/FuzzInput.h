// SPDX-License-Identifier: MIT
#pragma once

// The fuzzer's input as the file the reader under test opens: one file in a folder of the
// harness's own, replaced for each input.

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

inline QString fuzzInputPath(const QString &name)
{
    static QTemporaryDir dir;
    return dir.filePath(name);
}

inline void writeFuzzInput(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort();
}
