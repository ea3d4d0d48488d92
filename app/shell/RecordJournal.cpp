/*
 * Keeps readings as lines of text in a file that outlives the program, and turns such a file back
 * into readings or a CSV table. The first append() takes the lock and opens the file; from then on
 * readings go into a buffer that a timer pushes to the disk, once a second by default. remove()
 * gives up file and lock, and a later append() starts over. The static functions need no journal
 * object and derive the same lock name from the path.
 */
#include "RecordJournal.h"

#include "CsvExport.h"
#include "DataModel.h"
#include "DmmData.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <unistd.h>

namespace {

constexpr char separator = '\t';
constexpr int fieldCount = 5;

QString lockPath(const QString &path)
{
    return path + QStringLiteral(".lock");
}

// Percent-encoding turns a tab into %09 and a line feed into %0A, so neither can break the line
// format; "DC V" becomes "DC%20V".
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
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/recording.journal");
}

RecordJournal::RecordJournal(const QString &path, QObject *parent)
    : QObject(parent), m_path(path), m_file(path)
{
    m_flushTimer.setInterval(1000);
    connect(&m_flushTimer, &QTimer::timeout, this, &RecordJournal::flush);
}

RecordJournal::~RecordJournal()
{
    flush();
}

// The lock comes before the file, so a second program does not append to the same journal. If
// opening the file fails, the lock is kept and the next append() tries again.
bool RecordJournal::openFile()
{
    if (m_file.isOpen())
        return true;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (!m_lock) {
        m_lock = std::make_unique<QLockFile>(lockPath(m_path));
        m_lock->setStaleLockTime(0); // only a dead owner makes it stale, never its age
        if (!m_lock->tryLock(0)) {
            // Another running program records into this journal; this one keeps none.
            m_lock.reset();
            return false;
        }
    }
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    m_flushTimer.start();
    return true;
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
    m_file.write(line);
    m_dirty = true;
}

void RecordJournal::restart()
{
    if (!m_file.isOpen())
        return;
    m_file.resize(0);
    m_dirty = true;
    flush();
}

void RecordJournal::remove()
{
    m_flushTimer.stop();
    m_file.close();
    m_dirty = false;
    QFile::remove(m_path);
    if (m_lock) {
        // Released last: earlier, another program could start a journal here and lose it to the
        // removal above.
        m_lock->unlock();
        m_lock.reset();
    }
}

void RecordJournal::flush()
{
    if (!m_dirty || !m_file.isOpen())
        return;
    // Hands Qt's buffer to the system first, since fdatasync() covers only what has arrived there.
    m_file.flush();
    // Past the page cache too: the journal is there for power cuts as well.
    ::fdatasync(m_file.handle());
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

QList<DmmData *> RecordJournal::load(const QString &path)
{
    QList<DmmData *> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return records;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (!line.endsWith('\n'))
            break; // cut short by the end of the run
        line.chop(1);
        const QList<QByteArray> fields = line.split(separator);
        bool ok = false;
        const qint64 ms = fields.value(0).toLongLong(&ok);
        // A complete line with a wrong field count or time is skipped and reading goes on. The
        // count also makes fields[1] to fields[4] valid below.
        if (fields.size() != fieldCount || !ok)
            continue;
        auto *record = new DmmData;
        record->setTime(QDateTime::fromMSecsSinceEpoch(ms));
        record->setFunctionText(decode(fields[1]));
        record->setRangeText(decode(fields[2]));
        record->setValueText(decode(fields[3]));
        record->setUnitText(decode(fields[4]));
        records.append(record);
    }
    return records;
}

bool RecordJournal::exportCsv(const QString &csvFile, const QList<TableColumn> &columns,
                              const QString &path, QString *reason)
{
    DataModel model(columns);
    for (DmmData *record : load(path))
        model.appendRecord(record);
    // The leading :: picks the free function, which this member's name hides. A journal that
    // cannot be opened adds no records, and the export still runs.
    return ::exportCsv(&model, csvFile, reason);
}
