// SPDX-License-Identifier: MIT
#include "ReadingSpool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps readings in a file, one per line, so that those not yet settled survive a restart. open()
// locks the file, hands back what is still pending and rewrites the file with just that; append()
// then adds readings and gives out their indexes, and settle() notes in memory which are done.
// Only sync() brings that progress to the disk, by emptying the file, compacting it or adding a
// line with the settled count. Indexes keep growing while the file shrinks, so a reading's
// position in the file is its index minus m_first.
const QByteArray SettledMark = QByteArrayLiteral("ack ");

// The readings of a spool file in order and how many from its start are settled. A last line
// without its line feed is what a crash cut off in the middle of a write.
void parse(const QByteArray &content, std::vector<QByteArray> *readings, qint64 *settled)
{
    *settled = 0;
    qint64 start = 0;
    while (start < content.size()) {
        const qint64 end = content.indexOf('\n', int(start));
        if (end < 0)
            break;
        const QByteArray line = content.mid(int(start), int(end - start));
        start = end + 1;
        // The first bytes tell the kinds of line apart, and other lines are skipped. A mark holds
        // a count from the start of the file, so the last one wins: three readings and then "ack
        // 2" leave one pending. The bound below keeps a damaged count within the readings found.
        if (line.startsWith('{'))
            readings->push_back(line);
        else if (line.startsWith(SettledMark))
            *settled = line.mid(SettledMark.size()).toLongLong();
    }
    *settled = qBound<qint64>(0, *settled, qint64(readings->size()));
}

// Reads errno, so it has to be called before anything else that may change it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool readAll(int fd, QByteArray *content)
{
    // Moving the offset does not disturb later writes, since O_APPEND sends them to the end
    // anyway.
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        content->append(buffer, int(n));
    }
}

} // namespace

ReadingSpool::ReadingSpool(const QString &path, int limit) : m_path(path), m_limit(qMax(1, limit))
{}

ReadingSpool::~ReadingSpool()
{
    if (m_fd < 0)
        return;
    // Records the last settled readings, so that the next run does not get them as pending again.
    sync();
    ::close(m_fd);
}

QString ReadingSpool::stateDirectory()
{
    // systemd gives one path per StateDirectory= entry, separated by colons.
    const QString state = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    // systemd's directory is used as it is; the other two are shared between programs and get a
    // subfolder.
    if (!state.isEmpty())
        return state;
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/meterdesk");
}

QString ReadingSpool::pathFor(const QString &directory, const QString &name)
{
    // The name goes in unchanged, so it must hold no '/', which is true of one made by
    // reading::topicId.
    return directory + QStringLiteral("/mqtt-") + name + QStringLiteral(".spool");
}

// Returns false so that callers can return its result. Call it before any cleanup, because closing
// or truncating may overwrite errno.
bool ReadingSpool::fail(const QString &what)
{
    m_error = QStringLiteral("%1 %2: %3").arg(what, m_path, systemError());
    return false;
}

bool ReadingSpool::open(std::vector<QByteArray> *pending, QString *error)
{
    const QString directory = QFileInfo(m_path).absolutePath();
    if (!QFileInfo::exists(directory)) {
        // Only the last folder is made with mode 0700. A failure of mkpath shows up in the mkdir
        // that follows, and EEXIST is accepted because another process may have created the folder
        // since the check.
        QDir().mkpath(QFileInfo(directory).absolutePath());
        if (::mkdir(QFile::encodeName(directory).constData(), 0700) != 0 && errno != EEXIST) {
            *error =
                QStringLiteral("cannot create the folder %1: %2").arg(directory, systemError());
            return false;
        }
    }
    m_fd = ::open(QFile::encodeName(m_path).constData(),
                  O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(m_path, systemError());
        return false;
    }
    // Taken before the content is read, so that two processes never take over the same pending
    // readings. It does not wait: a held lock is reported at once.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        *error = errno == EWOULDBLOCK
                     ? QStringLiteral("%1 is in use by another meterlog").arg(m_path)
                     : QStringLiteral("cannot lock %1: %2").arg(m_path, systemError());
        return false;
    }
    QByteArray content;
    if (!readAll(m_fd, &content)) {
        *error = QStringLiteral("cannot read %1: %2").arg(m_path, systemError());
        return false;
    }
    std::vector<QByteArray> readings;
    qint64 settled = 0;
    parse(content, &readings, &settled);
    // As the queue does: beyond the bound the oldest go.
    settled = qMax(settled, qint64(readings.size()) - m_limit);
    // With 120 readings, a limit of 100 and 5 settled, the first 20 are skipped and 100 stay
    // pending. Below the limit the difference is negative and the settled count stands.
    pending->assign(readings.begin() + settled, readings.end());
    QByteArray rest;
    for (const QByteArray &reading : *pending)
        rest += reading + '\n';
    // The pending readings thereby own the indexes 0 to size - 1, in the order handed back, and
    // the first new one follows them.
    m_next = qint64(pending->size());
    if (!replaceWith(rest)) {
        *error = m_error;
        return false;
    }
    return true;
}

bool ReadingSpool::writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure too, or the loop might never end.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The payload must start with '{' and hold no line feed, or parse() will not find it again as one
// reading. The result is -1 when the file is not open or the write fails. The data is only sure to
// be on the disk after the next sync().
qint64 ReadingSpool::append(const QByteArray &payload)
{
    if (m_fd < 0)
        return -1;
    if (!writeAll(m_fd, payload + '\n')) {
        fail(QStringLiteral("cannot write"));
        // No half line for the next one to be glued to.
        [[maybe_unused]] const int undone = ::ftruncate(m_fd, m_size);
        return -1;
    }
    m_size += payload.size() + 1;
    m_unsynced = true;
    return m_next++;
}

void ReadingSpool::settle(qint64 index)
{
    // Also drops the -1 of a reading that append() could not store, and repeats of one already
    // counted.
    if (index < m_settled || index >= m_next)
        return;
    // Readings may be settled out of order, but the file can only record a count from its start.
    // With m_settled at 4, settling 6 and 5 changes nothing yet; settling 4 then moves it to 7.
    m_settledAhead.insert(index);
    while (!m_settledAhead.empty() && *m_settledAhead.begin() == m_settled) {
        m_settledAhead.erase(m_settledAhead.begin());
        ++m_settled;
    }
}

bool ReadingSpool::sync()
{
    if (m_fd < 0)
        return true;
    if (m_settled == m_next && m_size > 0) {
        // Everything is settled: nothing to keep.
        if (::ftruncate(m_fd, 0) != 0)
            return fail(QStringLiteral("cannot empty"));
        m_size = 0;
        // The next reading will be the first in the file: after indexes 0 to 9 are settled, index
        // 10 stands at position 0.
        m_first = m_next;
        m_settledRecorded = m_settled;
        m_unsynced = true;
    } else if (m_settled - m_first > m_limit) {
        // More settled readings than the limit lie at the front of the file, so it is rewritten to
        // keep it from growing without end.
        if (!compact())
            return false;
    } else if (m_settled != m_settledRecorded) {
        // Counted from the start of the file, as parse() reads it: m_settled 25 with m_first 10
        // gives "ack 15".
        const QByteArray mark = SettledMark + QByteArray::number(m_settled - m_first) + '\n';
        if (!writeAll(m_fd, mark)) {
            fail(QStringLiteral("cannot write"));
            [[maybe_unused]] const int undone = ::ftruncate(m_fd, m_size);
            return false;
        }
        m_size += mark.size();
        m_settledRecorded = m_settled;
        m_unsynced = true;
    }
    // On failure m_unsynced stays set, so the next call tries again.
    if (m_unsynced && ::fdatasync(m_fd) != 0)
        return fail(QStringLiteral("cannot sync"));
    m_unsynced = false;
    return true;
}

bool ReadingSpool::compact()
{
    QByteArray content;
    if (!readAll(m_fd, &content))
        return fail(QStringLiteral("cannot read"));
    std::vector<QByteArray> readings;
    qint64 settled = 0;
    parse(content, &readings, &settled);
    QByteArray rest;
    // With m_first 10, m_settled 25 and 20 readings in the file, positions 15 to 19 are kept. The
    // old marks are not copied.
    for (qint64 index = qMax(m_settled, m_first); index - m_first < qint64(readings.size());
         ++index)
        rest += readings[size_t(index - m_first)] + '\n';
    const qint64 first = m_settled;
    if (!replaceWith(rest))
        return false;
    // Moved only once the new file is in place; after a failure the old file still starts at the
    // old index.
    m_first = first;
    return true;
}

bool ReadingSpool::replaceWith(const QByteArray &content)
{
    // A new file beside the old one, locked before it takes the old one's place.
    const QByteArray temporary = QFile::encodeName(m_path + QStringLiteral(".new"));
    const int fd = ::open(temporary.constData(),
                          O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail(QStringLiteral("cannot write"));
    // The order matters: the content is on the disk before the rename, so a crash leaves either
    // the old file or the complete new one, and the lock is held before others can open the new
    // file under its final name.
    const bool written =
        writeAll(fd, content) && ::fsync(fd) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::rename(temporary.constData(), QFile::encodeName(m_path).constData()) == 0;
    if (!written) {
        fail(QStringLiteral("cannot replace"));
        ::close(fd);
        ::unlink(temporary.constData());
        return false;
    }
    // The rename itself is an entry in the folder, which needs its own sync to outlast a power
    // failure.
    const int directory = ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(),
                                 O_RDONLY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    ::close(m_fd);
    m_fd = fd;
    m_size = content.size();
    // The new file starts at the first unsettled reading, so it needs no mark.
    m_settledRecorded = m_settled;
    m_unsynced = false;
    return true;
}
