// SPDX-License-Identifier: MIT
#include "CsvExport.h"

#include "ReplaceFile.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <unistd.h>

namespace {

// The file is written in pieces of about this size.
constexpr int writeChunkBytes = 1 << 20;

bool needsQuotes(ushort c)
{
    return c == ',' || c == '"' || c == '\n' || c == '\r';
}

bool needsQuotes(const QString &text)
{
    for (const QChar c : text) {
        if (needsQuotes(c.unicode()))
            return true;
    }
    return false;
}

// Whether a text starting with `first` may need the guard: its other characters tell.
bool mayNeedGuard(ushort first)
{
    return first == '=' || first == '+' || first == '@' || first == '\t' || first == '\r' ||
           first == '-' || first == '\'';
}

// Of a text starting with '-': the characters that make a formula of it.
bool formulaAfterDash(ushort c)
{
    return c == '(' || c == '|' || c == '!';
}

} // namespace

bool CsvExport::needsGuard(const QString &text)
{
    int start = 0;
    while (start < text.size() && text.at(start) == QLatin1Char('\''))
        ++start; // an apostrophe before a guarded text is guarded too
    if (start == text.size())
        return false;
    switch (text.at(start).unicode()) {
    case '=':
    case '+':
    case '@':
    case '\t':
    case '\r':
        return true;
    case '-':
        for (int i = start + 1; i < text.size(); ++i) {
            if (formulaAfterDash(text.at(i).unicode()))
                return true;
        }
        return false;
    default:
        return false;
    }
}

QString CsvExport::unguarded(const QString &text)
{
    if (text.startsWith(QLatin1Char('\'')) && needsGuard(text.mid(1)))
        return text.mid(1);
    return text;
}

namespace {

// A field with the guard where it needs one.
QString guarded(const QString &text)
{
    return CsvExport::needsGuard(text) ? QLatin1Char('\'') + text : text;
}

} // namespace

void CsvLine::addField(const QString &text)
{
    // Nearly every field is short plain ASCII: copied byte by byte without a temporary, and
    // taken back for the encoder in the rare other case.
    const int used = m_used;
    const bool first = m_first;
    const int length = text.size();
    const QChar *in = text.constData();
    const bool dash = length > 0 && in[0] == QLatin1Char('-');
    char *out = fieldRoom(length);
    for (int i = 0; i < length; ++i) {
        const ushort c = in[i].unicode();
        if (c >= 0x80 || needsQuotes(c) || (i == 0 && c != '-' && mayNeedGuard(c)) ||
            (dash && formulaAfterDash(c))) {
            m_used = used;
            m_first = first;
            const QByteArray encoded = CsvExport::field(text).toUtf8();
            memcpy(fieldRoom(encoded.size()), encoded.constData(), size_t(encoded.size()));
            return;
        }
        out[i] = char(c);
    }
}

void CsvLine::addLatin1Field(const char *text, int length)
{
    // Copied while it is looked at, as addField does.
    const int used = m_used;
    const bool first = m_first;
    const bool dash = length > 0 && text[0] == '-';
    char *out = fieldRoom(length);
    for (int i = 0; i < length; ++i) {
        const uchar c = uchar(text[i]);
        if (c >= 0x80 || needsQuotes(c) || (i == 0 && c != '-' && mayNeedGuard(c)) ||
            (dash && formulaAfterDash(c))) {
            m_used = used;
            m_first = first;
            addField(QString::fromLatin1(text, length));
            return;
        }
        out[i] = char(c);
    }
}

QByteArray CsvLine::of(const QStringList &fields)
{
    QByteArray out(64, Qt::Uninitialized);
    int used = 0;
    CsvLine line(out, used);
    for (const QString &field : fields)
        line.addField(field);
    line.finish();
    out.truncate(used);
    return out;
}

void CsvLine::addNumber(qint64 number)
{
    // Written backwards into a scratch buffer in one pass, then copied.
    char digits[20];
    char *end = digits + sizeof digits;
    char *at = end;
    quint64 rest = number < 0 ? 0 - quint64(number) : quint64(number);
    do {
        *--at = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    const int sign = number < 0 ? 1 : 0;
    const int length = int(end - at);
    char *out = fieldRoom(sign + length);
    if (sign)
        *out++ = '-';
    memcpy(out, at, size_t(length));
}

CsvExport::CsvExport(const QAbstractItemModel *model) : m_model(model) {}

void CsvExport::setProgress(const Progress &progress, int interval)
{
    m_progress = progress;
    m_progressInterval = qMax(1, interval);
}

QString CsvExport::field(const QString &text)
{
    if (!needsQuotes(text))
        return guarded(text);
    QString quoted = guarded(text);
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

CsvExport::Result CsvExport::write(const QString &fileName, QString *reason) const
{
    const auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return Failed;
    };
    if (!m_model)
        return fail(QString());
    // The new content goes to a temporary file that replaces the old one only when complete.
    // A device or a pipe has no content to replace and is written in place, unbuffered so that
    // every write is checked; a link is never followed.
    const QFileInfo target(fileName);
    if (target.exists() && !target.isFile() && !target.isDir() && !target.isSymLink()) {
        // Non-blocking, so that a FIFO nobody reads is refused instead of freezing the window.
        const int fd = ::open(QFile::encodeName(fileName).constData(),
                              O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            return fail(errno == ENXIO
                            ? QCoreApplication::translate("CsvExport", "No program reads the FIFO.")
                            : qt_error_string(errno));
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        QFile device;
        if (!device.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                         QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return fail(device.errorString());
        }
        return write(&device, reason);
    }
    ReplaceFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const Result result = write(&file, reason);
    if (result != Written)
        return result; // the old file stays
    if (!file.commit())
        return fail(file.errorString());
    return Written;
}

CsvExport::Result CsvExport::write(QIODevice *device, QString *reason) const
{
    const auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return Failed;
    };
    if (!m_model || !device)
        return fail(QString());
    if (!device->isWritable())
        return fail(device->errorString());

    // Only while the progress callback lets events run can the table change under us; rows
    // removed then would leave a file that matches no table.
    bool tableCleared = false;
    const auto cleared = [&tableCleared] { tableCleared = true; };
    const QMetaObject::Connection removedConnection =
        QObject::connect(m_model, &QAbstractItemModel::rowsRemoved, cleared);
    const QMetaObject::Connection resetConnection =
        QObject::connect(m_model, &QAbstractItemModel::modelReset, cleared);

    // The lines are built in UTF-8 here and reach the device in large pieces. A full piece is
    // written on another thread while the next one is built: writing costs about as much.
    QByteArray buffer(writeChunkBytes + 4096, Qt::Uninitialized);
    QByteArray inFlight(buffer.size(), Qt::Uninitialized);
    int used = 0;
    bool written = true;
    std::future<bool> pieceWritten;
    auto waitForPiece = [&] {
        if (pieceWritten.valid() && !pieceWritten.get())
            written = false;
        return written;
    };
    auto writeBuffer = [&] {
        if (waitForPiece() && used > 0) {
            buffer.swap(inFlight);
            const int bytes = used;
            // Run here instead when no thread can be started.
            pieceWritten =
                std::async(std::launch::async | std::launch::deferred, [device, &inFlight, bytes] {
                    return device->write(inFlight.constData(), bytes) == bytes;
                });
        }
        used = 0;
        return written;
    };

    // Models that can give their texts directly spare a QVariant per cell.
    const auto *source = dynamic_cast<const CsvRowSource *>(m_model);
    const QStringList extraTitles = source ? source->extraCsvTitles() : QStringList();
    const int columns = m_model->columnCount();
    {
        CsvLine line(buffer, used);
        for (int c = 0; c < columns; ++c)
            line.addField(m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        for (const QString &title : extraTitles)
            line.addField(title);
        line.finish();
    }

    Result result = Written;
    // The counts are read afresh for every row: rows recorded meanwhile are written too.
    for (int r = 0; r < m_model->rowCount() && !tableCleared; ++r) {
        const int rowColumns = m_model->columnCount();
        CsvLine line(buffer, used);
        if (source) {
            source->addCsvFields(r, rowColumns, line);
            if (!extraTitles.isEmpty())
                source->addExtraCsvFields(r, line);
        } else {
            for (int c = 0; c < rowColumns; ++c)
                line.addField(m_model->data(m_model->index(r, c), Qt::DisplayRole).toString());
        }
        line.finish();
        if (used >= writeChunkBytes && !writeBuffer())
            break;
        if (m_progress && (r + 1) % m_progressInterval == 0 &&
            !m_progress(r + 1, m_model->rowCount())) {
            result = Cancelled;
            break;
        }
    }
    QObject::disconnect(removedConnection);
    QObject::disconnect(resetConnection);

    // The piece in flight first; the rest is written here, as nothing is left to build.
    const bool bufferWritten =
        waitForPiece() && (used == 0 || device->write(buffer.constData(), used) == used);

    if (result == Cancelled)
        return Cancelled;
    if (tableCleared)
        return fail(QCoreApplication::translate("CsvExport", "The table was cleared meanwhile."));
    if (!bufferWritten)
        return fail(device->errorString());
    return Written;
}

bool exportCsv(const QAbstractItemModel *model, const QString &fileName, QString *reason)
{
    return CsvExport(model).write(fileName, reason) == CsvExport::Written;
}
