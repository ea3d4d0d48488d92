// SPDX-License-Identifier: MIT
#include "RecordJournal.h"

#include "AppFolders.h"
#include "CsvExport.h"
#include "DataModel.h"
#include "DmmData.h"
#include "RecordStore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

constexpr char separator = '\t';
constexpr int fieldCount = 5;
// The first line of a journal; journals written before it have none and are read as version 0.
const QByteArray versionTag = QByteArrayLiteral("#meterdesk-journal ");
constexpr int formatVersion = 1;
// Programs running at once, each with a journal of its own.
constexpr int maxJournals = 100;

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

QString decode(const QByteArray &field)
{
    return QUrl::fromPercentEncoding(field);
}

} // namespace

QString RecordJournal::defaultPath()
{
    return AppFolders::dataFolder() + QStringLiteral("/recording.journal");
}

RecordJournal::RecordJournal(const QString &path, QObject *parent)
    : QObject(parent), m_basePath(path), m_path(path)
{
    m_flushTimer.setInterval(1000);
    connect(&m_flushTimer, &QTimer::timeout, this, &RecordJournal::flush);
}

RecordJournal::~RecordJournal()
{
    flush();
}

bool RecordJournal::fail(const QString &reason)
{
    if (!m_failureReported) {
        m_failureReported = true;
        emit writeFailed(m_path, reason);
    }
    return false;
}

bool RecordJournal::openFile()
{
    if (m_file.isOpen())
        return true;
    const QString folder = QFileInfo(m_basePath).absolutePath();
    // Readings are the user's: a private folder.
    if (!AppFolders::makePrivateFolder(folder))
        return fail(tr("The folder %1 cannot be made.").arg(QDir::toNativeSeparators(folder)));
    for (int n = 1; !m_lock && n <= maxJournals; ++n) {
        const QString candidate = journalPath(m_basePath, n);
        auto lock = std::make_unique<QLockFile>(lockPath(candidate));
        lock->setStaleLockTime(0); // only a dead owner makes it stale, never its age
        if (lock->tryLock(0)) {
            m_lock = std::move(lock);
            m_path = candidate;
        } else if (lock->error() != QLockFile::LockFailedError) {
            return fail(qt_error_string(EACCES)); // the lock file cannot be made
        }
        // else: another running program records into that one
    }
    if (!m_lock)
        return fail(qt_error_string(EBUSY));
    // A left-over journal not moved aside yet: its readings are not this run's.
    const QFileInfo existing(m_path);
    if ((existing.exists() || existing.isSymLink()) && !setAside(m_path, m_basePath))
        return fail(tr("The journal left by an earlier run cannot be moved aside."));
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::NewOnly))
        return fail(m_file.errorString());
    AppFolders::makePrivate(&m_file);
    startFile();
    m_flushTimer.start();
    return true;
}

void RecordJournal::startFile()
{
    m_file.write(versionTag + QByteArray::number(formatVersion) + '\n');
    m_dirty = true;
}

void RecordJournal::append(const DmmData &record)
{
    if (!openFile())
        return;
    QByteArray line = QByteArray::number(record.time().toMSecsSinceEpoch());
    for (const QString &text :
         {record.functionText(), record.rangeText(), record.valueText(), record.unitText()}) {
        line += separator;
        line += encode(text);
    }
    line += '\n';
    if (m_file.write(line) != line.size())
        fail(m_file.errorString());
    m_dirty = true;
}

void RecordJournal::restart()
{
    if (!m_file.isOpen())
        return;
    if (!m_file.resize(0))
        fail(m_file.errorString());
    startFile();
    flush();
}

void RecordJournal::remove()
{
    m_flushTimer.stop();
    m_file.close();
    m_dirty = false;
    if (m_lock) {
        QFile::remove(m_path);
        m_lock->unlock();
        m_lock.reset();
    }
    m_path = m_basePath; // the next recording takes whichever journal is free then
}

void RecordJournal::flush()
{
    if (!m_dirty || !m_file.isOpen())
        return;
    if (!m_file.flush())
        fail(m_file.errorString());
    // Past the page cache too: the journal is there for power cuts as well. A full disk may
    // show only here.
    else if (::fdatasync(m_file.handle()) != 0 && errno != EINVAL)
        fail(qt_error_string(errno));
    m_dirty = false;
}

bool RecordJournal::isLeftOver(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    QLockFile lock(lockPath(path));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
        return false;
    lock.unlock();
    return true;
}

void RecordJournal::setAsideLeftOvers(const QString &path)
{
    for (int n = 1; n <= maxJournals; ++n) {
        const QString candidate = journalPath(path, n);
        const QFileInfo info(candidate);
        if (!info.exists() && !info.isSymLink())
            continue;
        QLockFile lock(lockPath(candidate));
        lock.setStaleLockTime(0);
        if (lock.tryLock(0)) // else a running program records into it
            setAside(candidate, path);
    }
}

QStringList RecordJournal::leftOvers(const QString &path)
{
    const QFileInfo base(path);
    const QRegularExpression name(QStringLiteral("^%1\\.left-over-[-0-9]+\\.%2$")
                                      .arg(QRegularExpression::escape(base.completeBaseName()),
                                           QRegularExpression::escape(base.suffix())));
    QStringList found;
    const QDir folder = base.absoluteDir();
    for (const QString &entry : folder.entryList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (name.match(entry).hasMatch())
            found << folder.filePath(entry);
    }
    return found;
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
// cannot be opened, is of a newer format or holds lines of which none is a reading.
// Lines read between two reports of the progress.
constexpr int progressLines = 4096;

bool readJournal(const QString &path, RecordStore *records, QString *reason,
                 const RecordJournal::Progress &progress = {})
{
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (QFileInfo(path).isDir())
        return refuse(qt_error_string(EISDIR));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    int version = 0;
    int rows = 0;
    int otherLines = 0;
    bool first = true;
    // The texts of each function, range and unit, looked up once; rows come in long runs of
    // one of them.
    std::map<QByteArray, std::unique_ptr<DmmData>> kinds;
    const DmmData *kind = nullptr;
    QByteArray kindKey;
    for (int lines = 0; !file.atEnd(); ++lines) {
        if (progress && lines % progressLines == 0 && !progress(file.pos(), file.size())) {
            if (records)
                records->clear();
            return refuse(QString());
        }
        QByteArray line = file.readLine();
        if (!line.endsWith('\n'))
            break; // cut short by the end of the run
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
        bool ok = false;
        const qint64 ms = fields.value(0).toLongLong(&ok);
        if (fields.size() != fieldCount || !ok) {
            ++otherLines;
            continue;
        }
        ++rows;
        if (!records)
            continue;
        // Joined with a byte no field holds.
        const QByteArray key = fields[1] + '\t' + fields[2] + '\t' + fields[4];
        if (!kind || key != kindKey) {
            std::unique_ptr<DmmData> &known = kinds[key];
            if (!known) {
                known = std::make_unique<DmmData>();
                known->setFunctionText(decode(fields[1]));
                known->setRangeText(decode(fields[2]));
                known->setUnitText(decode(fields[4]));
            }
            kind = known.get();
            kindKey = key;
        }
        records->append(ms, 0.0, decode(fields[3]), RecordStore::Shared::of(*kind));
    }
    if (rows == 0 && (otherLines > 0 || (version == 0 && file.size() > 0)))
        return refuse(RecordJournal::tr("It holds no readings."));
    return true;
}

} // namespace

bool RecordJournal::isReadable(const QString &path, QString *reason)
{
    return readJournal(path, nullptr, reason);
}

RecordStore RecordJournal::load(const QString &path)
{
    RecordStore records;
    readJournal(path, &records, nullptr);
    return records;
}

bool RecordJournal::load(const QString &path, RecordStore *records, const Progress &progress)
{
    return readJournal(path, records, nullptr, progress);
}

bool RecordJournal::exportCsv(const QString &csvFile, const QList<TableColumn> &columns,
                              const QString &path, QString *reason)
{
    DataModel model(columns);
    model.appendRecords(load(path));
    return ::exportCsv(&model, csvFile, reason);
}
