// SPDX-License-Identifier: MIT
#include "RecordJournal.h"

#include "AppFolders.h"
#include "DmmData.h"
#include "MeasurementDecoder.h"
#include "ReadFile.h"
#include "ReadingKinds.h"
#include "RecordFormat.h"
#include "RecordStore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char separator = '\t';
// After the time in ms since the epoch, a line holds the texts of these columns as the table
// shows them.
constexpr RecordColumn textColumns[] = {RecordColumn::Function, RecordColumn::Range,
                                        RecordColumn::Value, RecordColumn::Unit};
constexpr int textCount = int(std::size(textColumns));
// The first line of a journal; journals written before it have none and are read as version 0.
const QByteArray versionTag = QByteArrayLiteral("#meterdesk-journal ");
constexpr int formatVersion = 2;
// From this version on a line ends with the reading's marks (ReadingMarks::text) after the
// texts; before it the marks were not kept.
constexpr int firstMarkedVersion = 2;

// The fields of a line in a journal of `version`.
int fieldCount(int version)
{
    return 1 + textCount + (version >= firstMarkedVersion ? 1 : 0);
}
// Programs running at once, each with a journal of its own.
constexpr int maxJournals = 100;
// Readings kept while the journal cannot be written, a day's at ten a second; later ones are
// dropped.
constexpr std::size_t maxWaiting = 864000;

QString lockPath(const QString &path)
{
    return path + QStringLiteral(".lock");
}

QString withStem(const QString &path, const QString &tail)
{
    const QFileInfo info(path);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + tail +
           QLatin1Char('.') + info.suffix();
}

// The n-th journal of the family: recording.journal, recording-2.journal, ...
QString journalPath(const QString &base, int n)
{
    return n == 1 ? base : withStem(base, QLatin1Char('-') + QString::number(n));
}

// A name not taken yet, from the time now: recording.<what>-20261220-130405.journal.
QString freeName(const QString &base, const QString &what)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    for (int n = 1;; ++n) {
        QString tail = QLatin1Char('.') + what + QLatin1Char('-') + stamp;
        if (n > 1)
            tail += QLatin1Char('-') + QString::number(n);
        const QString name = withStem(base, tail);
        const QFileInfo info(name);
        if (!info.exists() && !info.isSymLink())
            return name;
    }
}

// Moves a journal whose lock the caller holds (or no one holds) out of the way of new runs.
bool setAside(const QString &path, const QString &base)
{
    return QFile::rename(path, freeName(base, QStringLiteral("left-over")));
}

QByteArray encode(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

// What a journal line is made of, taken from a reading. Copying these is cheap (shared data);
// making the line is not (the time's zone lookup above all), so the writer makes it.
struct JournalReading
{
    QDateTime time;
    QString texts[textCount];
    ReadingMarks marks;
};

// The text of one of textColumns as the table shows it; `Reading` is a DmmData or a RecordRow.
template <RecordColumn column, typename Reading> QString textOf(const Reading &record)
{
    constexpr const RecordColumnInfo &info = recordColumn(column);
    if constexpr (info.kind == RecordColumnKind::SharedText) {
        return record.texts().*info.text;
    } else {
        static_assert(info.kind == RecordColumnKind::ValueText, "a journal column without text");
        return record.valueText();
    }
}

// The texts copied straight into place: the GUI thread makes one of these for every reading.
template <typename Reading, std::size_t... Texts>
JournalReading journalReading(const Reading &record, const QDateTime &time, ReadingMarks marks,
                              std::index_sequence<Texts...>)
{
    return {time, {textOf<textColumns[Texts]>(record)...}, marks};
}

void appendLine(QByteArray *lines, const JournalReading &reading)
{
    *lines += QByteArray::number(reading.time.toMSecsSinceEpoch());
    for (const QString &text : reading.texts) {
        *lines += separator;
        *lines += encode(text);
    }
    *lines += separator;
    *lines += reading.marks.text().toLatin1();
    *lines += '\n';
}

QString decode(const QByteArray &field)
{
    return QUrl::fromPercentEncoding(field);
}

} // namespace

// The journal's file work, on a thread of its own. The GUI thread queues the steps in their
// order and waits for the disk only in flush().
class RecordJournal::Writer
{
public:
    struct Step
    {
        enum Kind
        {
            Readings,
            Restart,
            Remove,
        } kind;
        std::deque<JournalReading> readings; // grows without moving what it holds
    };

    Writer(RecordJournal *journal, const QString &basePath)
        : m_journal(journal), m_basePath(basePath), m_path(basePath), m_thread([this] { run(); })
    {}

    ~Writer()
    {
        {
            const std::lock_guard<std::mutex> hold(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // The GUI thread's side.

    void append(JournalReading reading)
    {
        bool idle = false;
        {
            const std::lock_guard<std::mutex> hold(m_mutex);
            idle = m_steps.empty();
            if (idle || m_steps.back().kind != Step::Readings)
                m_steps.push_back({Step::Readings, {}});
            m_steps.back().readings.push_back(std::move(reading));
        }
        // Once a round: the writer sleeps while it has nothing to do.
        if (idle)
            m_wake.notify_one();
    }

    // Truncations and removals are done at once rather than at the next round.
    void post(Step::Kind kind)
    {
        {
            const std::lock_guard<std::mutex> hold(m_mutex);
            m_steps.push_back({kind, {}});
            m_prompt = true;
        }
        m_wake.notify_one();
    }

    void flush()
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        const quint64 ticket = ++m_flushAsked;
        m_wake.notify_one();
        m_flushed.wait(hold, [&] { return m_flushDone >= ticket; });
    }

    QString path() const
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        return m_path;
    }

    int interval() const
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        return m_interval;
    }

    void setInterval(int ms)
    {
        {
            const std::lock_guard<std::mutex> hold(m_mutex);
            m_interval = qMax(1, ms);
        }
        m_wake.notify_one();
    }

    qint64 size() const { return m_size.load(std::memory_order_relaxed); }

    int waiting() const { return m_waitingCount.load(std::memory_order_relaxed); }

    // The first failure, the first time it is asked for.
    bool takeFailure(QString *fileName, QString *reason)
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        if (!m_failed || m_failureTaken)
            return false;
        m_failureTaken = true;
        *fileName = m_failedFile;
        *reason = m_failureReason;
        return true;
    }

    // Whether writing works again since a failure that was taken.
    bool takeResumed()
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        return std::exchange(m_resumeNews, false);
    }

private:
    using Clock = std::chrono::steady_clock;

    void run()
    {
        std::vector<Step> steps;
        Clock::time_point roundStart = Clock::now();
        for (;;) {
            quint64 flushAsked = 0;
            bool stopping = false;
            {
                std::unique_lock<std::mutex> hold(m_mutex);
                // Readings wait for the end of the interval, so that each round writes and
                // syncs a batch; the rest does not wait.
                for (;;) {
                    if (m_stopping || m_prompt || m_flushAsked > m_flushDone)
                        break;
                    if (m_steps.empty()) {
                        m_wake.wait(hold);
                        continue;
                    }
                    const Clock::time_point due =
                        roundStart + std::chrono::milliseconds(m_interval);
                    if (Clock::now() >= due)
                        break;
                    m_wake.wait_until(hold, due);
                }
                roundStart = Clock::now();
                steps.swap(m_steps);
                m_prompt = false;
                flushAsked = m_flushAsked;
                stopping = m_stopping;
            }
            m_roundFailed = false;
            m_roundWrote = false;
            for (const Step &step : steps)
                perform(step);
            steps.clear();
            // Readings that wait for a full disk are tried again every round.
            if (!m_waiting.empty() && !m_roundWrote)
                writeWaiting();
            sync();
            if (m_roundWrote && !m_roundFailed && m_waiting.empty())
                resumed();
            m_waitingCount.store(int(m_waiting.size()), std::memory_order_relaxed);
            {
                const std::lock_guard<std::mutex> hold(m_mutex);
                m_flushDone = flushAsked;
            }
            m_flushed.notify_all();
            tellJournal();
            if (stopping)
                break;
        }
        if (m_fd >= 0)
            ::close(m_fd);
        m_lock.reset(); // the journal stays unless it was removed, as after a crash
    }

    void perform(const Step &step)
    {
        switch (step.kind) {
        case Step::Readings:
            m_waiting.insert(m_waiting.end(), step.readings.begin(), step.readings.end());
            writeWaiting();
            break;
        case Step::Restart:
            m_waiting.clear(); // the table's readings before start again
            if (m_fd < 0)
                break; // nothing written since the last removal
            if (::ftruncate(m_fd, 0) == 0)
                m_size.store(0, std::memory_order_relaxed);
            else
                fail(qt_error_string(errno));
            startFile();
            break;
        case Step::Remove:
            m_waiting.clear();
            removeFile();
            break;
        }
    }

    // Writes the readings that wait, as whole lines: what a failure left of them waits on, up
    // to maxWaiting.
    void writeWaiting()
    {
        if (m_waiting.empty() || !openFile())
            return trimWaiting();
        QByteArray lines;
        // A failed write left a line cut short: the next starts on a line of its own.
        if (m_cutLine)
            lines += '\n';
        std::vector<int> ends;
        ends.reserve(m_waiting.size());
        for (const JournalReading &reading : m_waiting) {
            appendLine(&lines, reading);
            ends.push_back(lines.size());
        }
        const qint64 written = write(lines);
        const auto whole = std::upper_bound(ends.begin(), ends.end(), written) - ends.begin();
        m_waiting.erase(m_waiting.begin(), m_waiting.begin() + whole);
        trimWaiting();
    }

    void trimWaiting()
    {
        if (m_waiting.size() > maxWaiting)
            m_waiting.erase(m_waiting.begin() + std::ptrdiff_t(maxWaiting), m_waiting.end());
    }

    bool openFile()
    {
        if (m_fd >= 0)
            return true;
        const QString folder = QFileInfo(m_basePath).absolutePath();
        // Readings are the user's: a private folder, never one others may write through a link.
        QString refusal;
        if (!AppFolders::makePrivateFolder(folder, &refusal)) {
            return fail(refusal.isEmpty() ? RecordJournal::tr("The folder %1 cannot be made.")
                                                .arg(QDir::toNativeSeparators(folder))
                                          : refusal);
        }
        for (int n = 1; !m_lock && n <= maxJournals; ++n) {
            const QString candidate = journalPath(m_basePath, n);
            auto lock = std::make_unique<QLockFile>(lockPath(candidate));
            lock->setStaleLockTime(0); // only a dead owner makes it stale, never its age
            if (lock->tryLock(0)) {
                // A left-over journal that cannot be moved aside stays where it is, offered
                // there (leftOvers) and never written into.
                const QFileInfo existing(candidate);
                if ((existing.exists() || existing.isSymLink()) && !setAside(candidate, m_basePath))
                    continue;
                // It names our pid and host: as private as the journal, whatever the umask.
                QFile::setPermissions(lockPath(candidate), QFile::ReadOwner | QFile::WriteOwner);
                m_lock = std::move(lock);
                setPath(candidate);
            } else if (lock->error() != QLockFile::LockFailedError) {
                return fail(lockFailure(lockPath(candidate), lock->error()));
            }
            // else: another running program records into that one
        }
        if (!m_lock)
            return fail(qt_error_string(EBUSY));
        // A left-over journal not moved aside yet: its readings are not this run's.
        const QFileInfo existing(m_path);
        if ((existing.exists() || existing.isSymLink()) && !setAside(m_path, m_basePath))
            return fail(
                RecordJournal::tr("The journal left by an earlier run cannot be moved aside."));
        // O_EXCL: never through a link put in its place since.
        m_fd = ::open(QFile::encodeName(m_path).constData(),
                      O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return fail(qt_error_string(errno));
        ::fchmod(m_fd, 0600); // whatever the umask left of it
        startFile();
        return true;
    }

    // Why the lock file cannot be made: QLockFile does not say (a full disk is an "unknown
    // error" to it), so a file is made and written there the same way.
    static QString lockFailure(const QString &lockName, QLockFile::LockError error)
    {
        const QByteArray probe = QFile::encodeName(lockName + QStringLiteral(".probe"));
        int reason = 0;
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            reason = errno;
        } else {
            if (::write(fd, "0", 1) != 1)
                reason = errno;
            ::close(fd);
            ::unlink(probe.constData());
        }
        if (reason == 0)
            reason = error == QLockFile::PermissionError ? EACCES : EIO;
        return qt_error_string(reason);
    }

    void startFile()
    {
        m_cutLine = false;
        write(versionTag + QByteArray::number(formatVersion) + '\n');
    }

    // The bytes written before a failure, if any.
    qint64 write(const QByteArray &bytes)
    {
        const char *data = bytes.constData();
        std::size_t left = std::size_t(bytes.size());
        while (left > 0) {
            const ssize_t written = ::write(m_fd, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                fail(qt_error_string(errno));
                break;
            }
            data += written;
            left -= std::size_t(written);
            m_size.fetch_add(written, std::memory_order_relaxed);
            m_cutLine = data[-1] != '\n';
        }
        m_dirty = true;
        m_roundWrote = true;
        return bytes.size() - qint64(left);
    }

    void sync()
    {
        if (!m_dirty || m_fd < 0)
            return;
        m_dirty = false;
        // Past the page cache too: the journal is there for power cuts as well. A full disk may
        // show only here.
        if (::fdatasync(m_fd) != 0 && errno != EINVAL)
            fail(qt_error_string(errno));
    }

    void removeFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_dirty = false;
        if (m_lock) {
            QFile::remove(m_path);
            // Only now: a program taking the lock before would see our file as a left-over.
            m_lock->unlock();
            m_lock.reset();
        }
        setPath(m_basePath); // the next recording takes whichever journal is free then
        m_size.store(0, std::memory_order_relaxed);
    }

    void setPath(const QString &path)
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        m_path = path;
    }

    bool fail(const QString &reason)
    {
        m_roundFailed = true;
        const std::lock_guard<std::mutex> hold(m_mutex);
        if (!m_failed) {
            m_failed = true;
            m_failedFile = m_path;
            m_failureReason = reason;
        }
        return false;
    }

    // Everything written again after a failure: the next failure is reported again.
    void resumed()
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        if (!m_failed)
            return;
        m_failed = false;
        m_resumeNews = m_failureTaken || m_failureTold;
        m_failureTaken = false;
    }

    // Wakes the GUI thread only for news: a failure, writing resumed, or a size or a count of
    // waiting readings it was not told yet.
    void tellJournal()
    {
        const qint64 bytes = size();
        const int waitingNow = waiting();
        {
            const std::lock_guard<std::mutex> hold(m_mutex);
            const bool failureNews = (m_failed && !m_failureTold) || m_resumeNews;
            m_failureTold = m_failed;
            if (!failureNews && bytes == m_sizeTold && waitingNow == m_waitingTold)
                return;
        }
        m_sizeTold = bytes;
        m_waitingTold = waitingNow;
        // Dropped if the journal goes first: a QObject takes its pending calls with it.
        QMetaObject::invokeMethod(
            m_journal, [journal = m_journal] { journal->takeNews(); }, Qt::QueuedConnection);
    }

    RecordJournal *const m_journal;
    const QString m_basePath;

    // Shared with the GUI thread, under m_mutex (m_path is written by the writer only).
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;    // to the writer
    std::condition_variable m_flushed; // to flush()
    std::vector<Step> m_steps;
    bool m_prompt = false;
    bool m_stopping = false;
    quint64 m_flushAsked = 0;
    quint64 m_flushDone = 0;
    int m_interval = 1000;
    QString m_path;
    bool m_failed = false;
    bool m_failureTaken = false;
    bool m_resumeNews = false;
    QString m_failedFile;
    QString m_failureReason;
    std::atomic<qint64> m_size{0};
    std::atomic<int> m_waitingCount{0};

    // The writer's own.
    int m_fd = -1;
    std::unique_ptr<QLockFile> m_lock;
    bool m_dirty = false;
    bool m_failureTold = false;
    qint64 m_sizeTold = 0;
    int m_waitingTold = 0;
    // Readings not written yet for a failure, oldest first.
    std::deque<JournalReading> m_waiting;
    // The file does not end with a line feed: a write failed in the middle of a line.
    bool m_cutLine = false;
    bool m_roundFailed = false;
    bool m_roundWrote = false;

    std::thread m_thread; // last: it starts on all of the above
};

QString RecordJournal::defaultPath()
{
    return AppFolders::dataFolder() + QStringLiteral("/recording.journal");
}

RecordJournal::RecordJournal(const QString &path, QObject *parent)
    : QObject(parent), m_basePath(path), m_writer(std::make_unique<Writer>(this, path))
{}

RecordJournal::~RecordJournal() = default; // the writer finishes what was queued

QString RecordJournal::path() const
{
    return m_writer->path();
}

int RecordJournal::flushInterval() const
{
    return m_writer->interval();
}

void RecordJournal::setFlushInterval(int ms)
{
    m_writer->setInterval(ms);
}

qint64 RecordJournal::size() const
{
    return m_writer->size();
}

int RecordJournal::waiting() const
{
    return m_writer->waiting();
}

void RecordJournal::append(const DmmData &record)
{
    m_writer->append(journalReading(record, record.time(), ReadingMarks::of(record),
                                    std::make_index_sequence<textCount>()));
}

void RecordJournal::append(const RecordRow &row)
{
    // A time with its offset fixed at UTC: no time zone is asked on this thread.
    const QDateTime time = row.msecs() == RecordStore::noTime
                               ? QDateTime()
                               : QDateTime::fromMSecsSinceEpoch(row.msecs(), Qt::UTC);
    m_writer->append(journalReading(row, time, row.marks(), std::make_index_sequence<textCount>()));
}

void RecordJournal::restart()
{
    m_writer->post(Writer::Step::Restart);
}

void RecordJournal::remove()
{
    m_writer->post(Writer::Step::Remove);
}

void RecordJournal::flush()
{
    m_writer->flush();
    takeNews();
}

void RecordJournal::takeNews()
{
    QString fileName;
    QString reason;
    if (m_writer->takeFailure(&fileName, &reason))
        emit writeFailed(fileName, reason);
    if (m_writer->takeResumed())
        emit writeResumed();
    const int readings = m_writer->waiting();
    if (readings != m_waitingTold) {
        m_waitingTold = readings;
        emit waitingChanged(readings);
    }
    const qint64 bytes = size();
    if (bytes != m_sizeTold) {
        m_sizeTold = bytes;
        emit sizeChanged(bytes);
    }
}

namespace {

// Calls `use` with each journal of the family that is there and that no running program records
// into, while holding its lock.
void forEachUnheldJournal(const QString &path, const std::function<void(const QString &)> &use)
{
    for (int n = 1; n <= maxJournals; ++n) {
        const QString candidate = journalPath(path, n);
        const QFileInfo info(candidate);
        if (!info.exists() && !info.isSymLink())
            continue;
        QLockFile lock(lockPath(candidate));
        lock.setStaleLockTime(0);
        if (lock.tryLock(0))
            use(candidate);
    }
}

} // namespace

void RecordJournal::setAsideLeftOvers(const QString &path)
{
    if (!AppFolders::isTrustedFolder(QFileInfo(path).absolutePath()))
        return; // nothing there is ours: no lock is made there, nothing renamed
    forEachUnheldJournal(path, [&path](const QString &journal) { setAside(journal, path); });
}

QStringList RecordJournal::leftOvers(const QString &path)
{
    const QFileInfo base(path);
    const QRegularExpression name(QStringLiteral("^%1\\.left-over-[-0-9]+\\.%2$")
                                      .arg(QRegularExpression::escape(base.completeBaseName()),
                                           QRegularExpression::escape(base.suffix())));
    QStringList found;
    // What others may have planted is not offered as the user's readings.
    if (!AppFolders::isTrustedFolder(base.absolutePath()))
        return found;
    const QDir folder = base.absoluteDir();
    for (const QString &entry : folder.entryList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (name.match(entry).hasMatch())
            found << folder.filePath(entry);
    }
    // Those that could not be moved aside, where they are.
    forEachUnheldJournal(path, [&found](const QString &journal) { found << journal; });
    return found;
}

bool RecordJournal::isInPlace(const QString &path)
{
    const QString base = QFileInfo(path).completeBaseName();
    return !base.contains(QLatin1Char('.'));
}

QString RecordJournal::keepUnreadable(const QString &path)
{
    // The family's first name, from recording.left-over-<time>.journal.
    const QFileInfo info(path);
    const QString base = info.absolutePath() + QLatin1Char('/') +
                         info.completeBaseName().section(QLatin1Char('.'), 0, 0) +
                         QLatin1Char('.') + info.suffix();
    const QString kept = freeName(base, QStringLiteral("unreadable"));
    return QFile::rename(path, kept) ? kept : path;
}

namespace {

// Reads a journal: the readings to `records` when given. False, with the reason, for one that
// cannot be opened, is no regular file, is of a newer format or holds lines of which none is a
// reading.
// Lines read between two reports of the progress.
constexpr int progressLines = 4096;
// The longest line read: far more than any reading takes. A longer one is damaged, and skipped
// without being held.
constexpr int maxLineBytes = 64 * 1024;
// Times before 2000-01-01 or more than a day after the journal was last written are not the
// clock's: a damaged line.
constexpr qint64 earliestTime = Q_INT64_C(946684800000);
constexpr qint64 dayMs = 24 * 3600 * 1000;

class TimeWindow
{
public:
    explicit TimeWindow(const QDateTime &written)
        : m_latest(
              (written.isValid() ? written : QDateTime::currentDateTimeUtc()).toMSecsSinceEpoch() +
              dayMs)
    {}
    bool contains(qint64 ms) const { return ms >= earliestTime && ms <= m_latest; }

private:
    qint64 m_latest;
};

bool isControl(uint c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// Whether a field decodes to a text without control characters (a NUL above all).
bool isCleanField(const QByteArray &field)
{
    bool encoded = false;
    for (const char c : field) {
        if (isControl(uchar(c)))
            return false;
        encoded = encoded || c == '%';
    }
    if (!encoded)
        return true;
    const QString text = decode(field);
    for (const QChar c : text) {
        if (isControl(c.unicode()))
            return false;
    }
    return true;
}

bool allDigits(const QByteArray &text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The time of a whole reading glued behind a line cut short by a failed write, as in
// "1798660919347\tD" + "1798660922481\tDCV\t...": the reading's fields are the line's last
// `count` - 1, and its time is the last 13 digits (the times from 2001-09-09 on) of the field
// before them, which holds what was left of the cut line in front. A field of 13 digits or
// fewer and nothing else is a time of its own, no glued pair. -1 when there is none.
qint64 gluedTime(const QList<QByteArray> &fields, int count, const TimeWindow &window)
{
    constexpr int digits = 13;
    if (fields.size() < count)
        return -1;
    const QByteArray &glued = fields.at(fields.size() - count);
    if (glued.size() <= digits)
        return -1;
    const QByteArray time = glued.right(digits);
    if (time.at(0) == '0' || !allDigits(time))
        return -1;
    const qint64 ms = time.toLongLong();
    return window.contains(ms) ? ms : -1;
}

// Skips the rest of a line longer than maxLineBytes.
void skipLine(QFile &file)
{
    while (!file.atEnd() && !file.readLine(maxLineBytes + 2).endsWith('\n')) {
    }
}

bool readJournal(const QString &path, RecordStore *records, QString *reason,
                 const RecordJournal::Progress &progress = {}, const ModeTables *tables = nullptr)
{
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    // Never waits for a FIFO in the journal's place; anything but a file is unreadable.
    QFile file;
    QString why;
    if (!openRegularFile(file, path, &why))
        return refuse(why);
    const TimeWindow window(file.fileTime(QFileDevice::FileModificationTime));
    int version = 0;
    int rows = 0;
    int otherLines = 0;
    bool cut = false;
    bool first = true;
    ReadingKinds kinds(
        [](std::string_view field) {
            return decode(QByteArray::fromRawData(field.data(), int(field.size())));
        },
        [tables](DmmData &reading) {
            if (tables)
                identifyReading(reading, *tables);
        });
    ReadingKinds::Fields kindFields;
    // The fields last found clean: a run of one kind repeats them.
    QByteArray cleanFields[textCount];
    QByteArray cleanMarksField;
    ReadingMarks cleanMarks;
    for (int lines = 0; !file.atEnd(); ++lines) {
        if (progress && lines % progressLines == 0 && !progress(file.pos(), file.size())) {
            if (records)
                records->clear();
            return refuse(QString());
        }
        QByteArray line = file.readLine(maxLineBytes + 2);
        if (!line.endsWith('\n')) {
            if (file.atEnd()) {
                cut = true; // cut short by the end of the run
                break;
            }
            skipLine(file);
            ++otherLines;
            continue;
        }
        line.chop(1);
        if (first && line.startsWith(versionTag)) {
            bool ok = false;
            version = line.mid(versionTag.size()).toInt(&ok);
            if (!ok || version > formatVersion) {
                return refuse(RecordJournal::tr("It was written in a newer format (%1).")
                                  .arg(QString::fromLatin1(line.mid(versionTag.size()))));
            }
            first = false;
            continue;
        }
        first = false;
        const QList<QByteArray> fields = line.split(separator);
        const int count = fieldCount(version);
        const bool marked = version >= firstMarkedVersion;
        bool ok = false;
        qint64 ms = fields.value(0).toLongLong(&ok);
        if (fields.size() != count || !ok || !window.contains(ms))
            ms = gluedTime(fields, count, window);
        const int textsAt = fields.size() - count + 1;
        bool clean = ms >= 0;
        if (clean && marked && fields.last() != cleanMarksField) {
            clean = ReadingMarks::fromText(QString::fromLatin1(fields.last()), &cleanMarks);
            if (clean)
                cleanMarksField = fields.last();
        }
        for (int i = 0; clean && i < textCount; ++i) {
            const QByteArray &field = fields.at(textsAt + i);
            if (field != cleanFields[i]) {
                clean = isCleanField(field);
                if (clean)
                    cleanFields[i] = field;
            }
        }
        if (!clean) {
            ++otherLines;
            continue;
        }
        ++rows;
        if (!records)
            continue;
        QString valueText;
        for (int i = 0; i < textCount; ++i) {
            const QByteArray &field = fields.at(textsAt + i);
            const RecordColumnInfo &column = recordColumn(textColumns[i]);
            if (column.kind == RecordColumnKind::SharedText)
                kindFields[std::size_t(column.id)] =
                    std::string_view(field.constData(), field.size());
            else if (column.kind == RecordColumnKind::ValueText)
                valueText = decode(field);
        }
        RecordStore::Shared shared = kinds.of(kindFields);
        if (marked)
            shared.marks = cleanMarks;
        int overload = 0;
        const double value = readingValueOfText(shared.modeEntry, valueText, &overload);
        shared.marks.setOverload(overload);
        records->append(ms, value, valueText, shared);
    }
    if (rows == 0 && (otherLines > 0 || cut || (version == 0 && file.size() > 0)))
        return refuse(RecordJournal::tr("It holds no readings."));
    return true;
}

} // namespace

bool RecordJournal::isReadable(const QString &path, QString *reason)
{
    return readJournal(path, nullptr, reason);
}

bool RecordJournal::load(const QString &path, RecordStore *records, const Progress &progress,
                         const ModeTables *tables)
{
    return readJournal(path, records, nullptr, progress, tables);
}
