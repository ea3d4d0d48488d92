#include "MeterLogger.h"

#include "CsvExport.h"
#include "DmmData.h"
#include "MyDmm.h"
#include "RecordFormat.h"

#include <QTextStream>

#include <cstdio>

MeterLogger::MeterLogger(MyDmm *dmm, QFile *out, QObject *parent)
    : QObject(parent), m_dmm(dmm), m_out(out)
{
    connect(m_dmm, &Dmm::display, this, &MeterLogger::slotDisplay);
    connect(m_dmm, &Dmm::closed, this, &MeterLogger::slotClosed);
}

bool MeterLogger::writeHeader()
{
    return writeLine(csvLine(recordColumnSourceTitles()));
}

QString MeterLogger::csvLine(const QStringList &cells)
{
    // Quoted only where needed, as the record export writes its fields.
    QStringList fields;
    for (const QString &cell : cells)
        fields << CsvExport::field(cell);
    return fields.join(QLatin1Char(','));
}

bool MeterLogger::writeLine(const QString &line)
{
    // Line by line to the file system, so an interrupted log keeps every line written so far.
    const QByteArray bytes = line.toUtf8() + '\n';
    return m_out->write(bytes) == bytes.size() && m_out->flush();
}

void MeterLogger::slotDisplay(const DmmData *data)
{
    std::unique_ptr<const DmmData> record(data);
    if (m_finished || !record)
        return;
    if (m_skipRepeat && m_haveLastValue && record->valueText() == m_lastValueText)
        return;
    m_haveLastValue = true;
    m_lastValueText = record->valueText();

    QStringList cells;
    for (int column = 0; column < recordColumnCount; ++column)
        cells << recordCell(*record, m_written, column).toString();
    if (!writeLine(csvLine(cells))) {
        finish(DeviceError, tr("cannot write the output: %1").arg(m_out->errorString()));
        return;
    }
    ++m_written;
    if (m_count > 0 && m_written >= m_count)
        finish(Done);
}

void MeterLogger::slotClosed()
{
    // Our own close emits this too; only a bridge closing by itself ends the log here.
    if (!m_finished)
        finish(BridgeGone, tr("the bridge was removed; %1 lines written").arg(m_written));
}

void MeterLogger::finish(int status, const QString &message)
{
    if (m_finished)
        return;
    m_finished = true;
    m_dmm->close();
    m_out->flush();
    if (!message.isEmpty()) {
        QTextStream err(stderr);
        err << "meterlog: " << message << "\n";
    }
    emit finished(status);
}
