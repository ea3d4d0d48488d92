// SPDX-License-Identifier: MIT
// The options.xml reader, which every settings reader of the program goes through, on any file.
#include "OptionsFile.h"

#include "FuzzInput.h"

#include <QCoreApplication>

#include <cstdlib>

namespace {
QString s_path;
volatile int g_sink; // keeps the conversions
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    s_path = fuzzInputPath(QStringLiteral("options.xml"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writeFuzzInput(s_path, data, size);
    const QList<OptionsFile::Entry> entries = OptionsFile::read(s_path);
    for (const OptionsFile::Entry &entry : entries) {
        // A key is an element name, never the root's, and a text is never blank.
        if (entry.key.isEmpty() || entry.key == QLatin1String("options"))
            std::abort();
        bool blank = true;
        for (const QChar c : entry.text)
            blank = blank && (c == QLatin1Char(' ') || c == QLatin1Char('\t') ||
                              c == QLatin1Char('\r') || c == QLatin1Char('\n'));
        if (blank)
            std::abort();
        // What the readers do with the texts.
        g_sink = entry.text.toInt() + QByteArray::fromHex(entry.text.toLatin1()).size();
    }
    return 0;
}
