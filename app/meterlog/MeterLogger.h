#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class DmmData;
class MyDmm;

// Writes one CSV line per measurement the meter connection emits, the record table's columns
// in the export's format, and decides when logging ends.
class MeterLogger : public QObject
{
    Q_OBJECT
public:
    // Exit statuses of the program.
    enum Status
    {
        Done = 0,
        Usage = 1,
        DeviceError = 2,
        BridgeGone = 3
    };

    // `out` must be open for writing; the logger does not own either object.
    MeterLogger(MyDmm *dmm, QFile *out, QObject *parent = nullptr);

    // 0: no limit.
    void setCount(int count) { m_count = count; }
    // Equal value texts in a row are written once.
    void setSkipRepeat(bool skip) { m_skipRepeat = skip; }

    // The header line; false when it could not be written.
    bool writeHeader();
    int linesWritten() const { return m_written; }
    bool isFinished() const { return m_finished; }

    // The export's line format: fields joined by commas, each quoted when it needs it.
    static QString csvLine(const QStringList &cells);

public slots:
    // Closes the meter, flushes the output and reports `status` through finished().
    void finish(int status, const QString &message = QString());

signals:
    void finished(int status);

private slots:
    void slotDisplay(const DmmData *data);
    void slotClosed();

private:
    bool writeLine(const QString &line);

    MyDmm *m_dmm;
    QFile *m_out;
    int m_count = 0;
    bool m_skipRepeat = false;
    bool m_haveLastValue = false;
    QString m_lastValueText;
    int m_written = 0;
    bool m_finished = false;
};
