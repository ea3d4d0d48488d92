#include "CsvExport.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QTextStream>

namespace {

bool needsQuotes(const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r'))
            return true;
    }
    return false;
}

} // namespace

CsvExport::CsvExport(const QAbstractItemModel *model) : m_model(model) {}

void CsvExport::setProgress(const Progress &progress, int interval)
{
    m_progress = progress;
    m_progressInterval = qMax(1, interval);
}

QString CsvExport::field(const QString &text)
{
    if (!needsQuotes(text))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void CsvExport::writeField(QTextStream &stream, const QString &text)
{
    // Most fields need no quotes and go to the stream as they are, without a copy.
    if (needsQuotes(text))
        stream << field(text);
    else
        stream << text;
}

CsvExport::Result CsvExport::write(const QString &fileName) const
{
    if (!m_model)
        return Failed;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return Failed;

    // Only while the progress callback lets events run can the table change under us; rows
    // removed then would leave a file that matches no table.
    bool tableCleared = false;
    const auto cleared = [&tableCleared] { tableCleared = true; };
    const QMetaObject::Connection removedConnection =
        QObject::connect(m_model, &QAbstractItemModel::rowsRemoved, cleared);
    const QMetaObject::Connection resetConnection =
        QObject::connect(m_model, &QAbstractItemModel::modelReset, cleared);

    QTextStream stream(&file);
    stream.setCodec(QTextCodec::codecForName("UTF-8"));
    stream.setGenerateByteOrderMark(false);

    const int columns = m_model->columnCount();
    for (int c = 0; c < columns; ++c) {
        if (c > 0)
            stream << QLatin1Char(',');
        writeField(stream, m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    }
    stream << QLatin1Char('\n');

    Result result = Written;
    // The counts are read afresh for every row: rows recorded meanwhile are written too.
    for (int r = 0; r < m_model->rowCount() && !tableCleared; ++r) {
        const int rowColumns = m_model->columnCount();
        for (int c = 0; c < rowColumns; ++c) {
            if (c > 0)
                stream << QLatin1Char(',');
            writeField(stream, m_model->data(m_model->index(r, c), Qt::DisplayRole).toString());
        }
        stream << QLatin1Char('\n');
        if (m_progress && (r + 1) % m_progressInterval == 0 &&
            !m_progress(r + 1, m_model->rowCount())) {
            result = Cancelled;
            break;
        }
        if (stream.status() != QTextStream::Ok)
            break;
    }
    QObject::disconnect(removedConnection);
    QObject::disconnect(resetConnection);

    stream.flush();
    const bool streamOk = stream.status() == QTextStream::Ok;
    const bool flushed = file.flush();
    file.close();
    const bool fileOk = file.error() == QFileDevice::NoError;

    if (result == Cancelled) {
        // Never a device or anything else the user picked that is not a plain file.
        if (QFileInfo(fileName).isFile())
            QFile::remove(fileName);
        return Cancelled;
    }
    if (tableCleared || !streamOk || !flushed || !fileOk)
        return Failed;
    return Written;
}

bool exportCsv(const QAbstractItemModel *model, const QString &fileName)
{
    return CsvExport(model).write(fileName) == CsvExport::Written;
}
