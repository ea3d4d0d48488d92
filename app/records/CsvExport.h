#pragma once

#include <QString>

#include <functional>

class QAbstractItemModel;
class QTextStream;

// Writes a table model as CSV: UTF-8 without a byte-order mark, a comma between fields, a line
// feed after every line, the horizontal header first and then every row as displayed. Fields
// holding a separator, a double quote or a line break are quoted as RFC 4180 does.
class CsvExport
{
public:
    enum Result
    {
        Written,
        Failed,
        Cancelled
    };

    // Told the rows written so far and the row count at that moment; returns false to cancel.
    using Progress = std::function<bool(int done, int total)>;

    explicit CsvExport(const QAbstractItemModel *model);

    // Called every progressInterval rows (and never when unset).
    void setProgress(const Progress &progress, int interval = 4096);

    // Replaces the file's content. A cancelled export removes what it wrote; a failed one
    // (cannot open, write error such as a full disk, the table cleared meanwhile) is
    // reported as such and never as written.
    Result write(const QString &fileName) const;

    // The field as it goes into a line: unchanged unless it needs quoting.
    static QString field(const QString &text);

private:
    static void writeField(QTextStream &stream, const QString &text);

    const QAbstractItemModel *m_model;
    Progress m_progress;
    int m_progressInterval = 4096;
};

// The CSV writer of the record export: true only when the whole table reached the file.
bool exportCsv(const QAbstractItemModel *model, const QString &fileName);
