// SPDX-License-Identifier: MIT
#include "ConsoleMessages.h"

#include <QByteArray>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// systemd sets JOURNAL_STREAM to "device:inode" of the stream it connected; a child that
// inherited the variable but writes its standard error elsewhere must not get the prefixes.
bool stderrIsJournal()
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const int colon = stream.indexOf(':');
    if (colon <= 0)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = stream.left(colon).toULongLong(&deviceOk);
    const qulonglong inode = stream.mid(colon + 1).toULongLong(&inodeOk);
    struct stat info = {};
    return deviceOk && inodeOk && ::fstat(STDERR_FILENO, &info) == 0 &&
           qulonglong(info.st_dev) == device && qulonglong(info.st_ino) == inode;
}

} // namespace

void printMessage(MessagePriority priority, const QString &text)
{
    static const bool journal = stderrIsJournal();
    const QByteArray prefix =
        journal ? '<' + QByteArray::number(int(priority)) + '>' : QByteArray();
    // The journal takes each line of a text that has several as an entry of its own.
    QByteArray line = prefix + "meterlog: " + text.toUtf8() + '\n';
    if (journal)
        line.replace('\n', '\n' + prefix).chop(prefix.size());
    // One write per line, so that lines of several threads never interleave.
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
