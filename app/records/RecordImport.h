// SPDX-License-Identifier: MIT
#pragma once

#include "RecordStore.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class ModeTables;

// Reads a recording back from a CSV file in the form the record export writes it (and the
// automatic save and meterlog): a header with the six column titles, the export's analysis
// columns after them or not, then one line per reading.
// Fields are quoted exactly as the export quotes them; anything else is refused with the
// number of the first line that is wrong, and nothing is read then.
class RecordImport
{
    Q_DECLARE_TR_FUNCTIONS(RecordImport)
public:
    enum Result
    {
        Read,
        Failed,
        Cancelled
    };

    // Told the bytes parsed so far and the file's size; returns false to cancel.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    // Each row's mode entry is looked up in these tables (the current one first); without
    // them the readings have none. The header may carry the source titles of the columns or
    // `titles` (the translated ones).
    explicit RecordImport(const ModeTables *tables = nullptr, const QStringList &titles = {});
    ~RecordImport();

    // Called every progressInterval rows (and never when unset).
    void setProgress(const Progress &progress, int interval = 4096);

    Result read(const QString &fileName);

    // After Read: the readings in file order, handed to the caller.
    RecordStore takeRecords();
    // After Failed: the line the fault is on (1 is the header; 0 when the file could not be
    // read at all) and what is wrong there.
    int errorLine() const { return m_errorLine; }
    QString errorString() const { return m_errorString; }

private:
    class Parser;

    const ModeTables *m_tables;
    QStringList m_titles;
    Progress m_progress;
    int m_progressInterval = 4096;
    RecordStore m_records;
    int m_errorLine = 0;
    QString m_errorString;
};
