// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstring>
#include <functional>

class QAbstractItemModel;
class QIODevice;

// One CSV line as it is being written, in UTF-8: fields in order with a comma between them,
// each quoted when it holds a separator, a double quote or a line break.
class CsvLine
{
public:
    // One line of these fields with its line feed, as the export writes its lines.
    static QByteArray of(const QStringList &fields);

    void addField(const QString &text);
    // The same of a Latin-1 text.
    void addLatin1Field(const char *text, int length);
    // A decimal integer; needs no quoting.
    void addNumber(qint64 number);
    // Text known to be plain ASCII without anything that needs quoting.
    void addPlainAscii(const char *text, int length)
    {
        memcpy(fieldRoom(length), text, size_t(length));
    }
    // A field already in the form it takes in the line (UTF-8, quoted where due), as
    // CsvExport::field(text).toUtf8() gives it.
    void addEncoded(const QByteArray &field) { addPlainAscii(field.constData(), field.size()); }

private:
    friend class CsvExport;
    // Writes after the first `used` bytes of `out`, whose size is the room there is; `used`
    // grows with the line.
    CsvLine(QByteArray &out, int &used) : m_out(out), m_used(used) {}
    // Ends the line with its line feed.
    void finish() { *fieldRoom(0, false) = '\n', ++m_used; }
    // Writable room for `bytes` more bytes after a separator where one is due.
    char *fieldRoom(int bytes, bool field = true)
    {
        const int separator = field && !m_first ? 1 : 0;
        if (m_used + separator + bytes + 1 > m_out.size())
            m_out.resize(qMax(m_used + separator + bytes + 1, 2 * m_out.size()));
        char *at = m_out.data() + m_used;
        if (separator)
            *at++ = ',';
        m_first = false;
        m_used += separator + bytes;
        return at;
    }

    QByteArray &m_out;
    int &m_used;
    bool m_first = true;
};

// A model that hands the CSV writer its rows' cell texts directly, without a QVariant per
// cell. The texts must be exactly those data() gives for Qt::DisplayRole as strings.
class CsvRowSource
{
public:
    // Adds the texts of the row's cells for columns 0 .. columnCount - 1.
    virtual void addCsvFields(int row, int columnCount, CsvLine &line) const = 0;
    // The titles of the columns a file carries after the model's: none unless a source says
    // so. Asked once for each file.
    virtual QStringList extraCsvTitles() const { return {}; }
    // Adds the row's fields of those columns.
    virtual void addExtraCsvFields(int row, CsvLine &line) const = 0;

protected:
    ~CsvRowSource() = default;
};

// Writes a table model as CSV: UTF-8 without a byte-order mark, a comma between fields, a line
// feed after every line, the horizontal header first and then every row as displayed. Fields
// holding a separator, a double quote or a line break are quoted as RFC 4180 does; fields that
// a spreadsheet would run as a formula get an apostrophe in front (needsGuard).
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

    // Replaces the file once the whole table is written and synced (see ReplaceFile); a
    // cancelled or failed export leaves it as it was and no partial file. A failure (cannot
    // open, write error such as a full disk, the table cleared meanwhile, a symbolic link,
    // another user's file) is never reported as written; its reason goes to *reason. A device
    // or a pipe is written in place.
    Result write(const QString &fileName, QString *reason = nullptr) const;
    // Writes the whole table to a device open for writing, which stays open; what a failed or
    // cancelled export wrote stays there. The device is written from a second thread too, one
    // piece at a time while the next is built.
    Result write(QIODevice *device, QString *reason = nullptr) const;

    // The field as it goes into a line: unchanged unless it needs quoting or a guard.
    static QString field(const QString &text);
    // Whether a spreadsheet could take the text for a formula: it starts with '=', '+', '@', a
    // tab or a carriage return, or with '-' and holds '(', '|' or '!'. Such a text is written
    // behind an apostrophe, as is one that is an apostrophe before such a text, so that
    // unguarded() gives back every text. The meter's own texts ("-", "-OL", "-1.234") never
    // need it.
    static bool needsGuard(const QString &text);
    // A field's text as it was before the guard.
    static QString unguarded(const QString &text);

private:
    const QAbstractItemModel *m_model;
    Progress m_progress;
    int m_progressInterval = 4096;
};

// The CSV writer of the record export: true only when the whole table reached the file.
bool exportCsv(const QAbstractItemModel *model, const QString &fileName, QString *reason = nullptr);
