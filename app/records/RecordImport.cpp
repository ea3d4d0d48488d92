// SPDX-License-Identifier: MIT
#include "RecordImport.h"

#include "AnalysisColumns.h"
#include "CsvExport.h"
#include "DmmData.h"
#include "MeasurementDecoder.h"
#include "ModeTables.h"
#include "ReadFile.h"
#include "ReadingKinds.h"
#include "RecordFormat.h"

#include <QDateTime>
#include <QFile>

#include <cstring>
#include <string>
#include <string_view>

namespace {

// One field of a line: a view into the file, or into `unquoted` when it was quoted with
// doubled quotes inside.
struct Field
{
    const char *data = nullptr;
    int size = 0;
    std::string unquoted;

    QString text() const { return QString::fromUtf8(data, size); }
};

// The longest line read (with the line breaks of its quoted fields): far more than any reading
// takes, and a file of other bytes is refused long before it fills the memory.
constexpr int maxLineBytes = 64 * 1024;

bool digits(const char *at, int count, int &value)
{
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (at[i] < '0' || at[i] > '9')
            return false;
        value = value * 10 + (at[i] - '0');
    }
    return true;
}

// Local times of a file, read without asking the time zone for each: that costs more than all
// the rest of a row (the C library looks at the zone file every time). Its offset from UTC is
// taken once for each hour of the file; the times carry that offset, so they give the same
// clock texts and the same instants as local times.
class TimeParser
{
public:
    // "yyyy-MM-dd hh:mm:ss" or "yyyy-MM-dd hh:mm:ss.zzz" in ms since the epoch;
    // RecordStore::noTime for anything else.
    qint64 parse(const Field &field)
    {
        constexpr qint64 invalid = RecordStore::noTime;
        const char *s = field.data;
        if (field.size != 19 && field.size != 23)
            return invalid;
        int y, mo, d, h, mi, sec, ms = 0;
        const bool shape = digits(s, 4, y) && s[4] == '-' && digits(s + 5, 2, mo) && s[7] == '-' &&
                           digits(s + 8, 2, d) && s[10] == ' ' && digits(s + 11, 2, h) &&
                           s[13] == ':' && digits(s + 14, 2, mi) && s[16] == ':' &&
                           digits(s + 17, 2, sec) &&
                           (field.size == 19 || (s[19] == '.' && digits(s + 20, 3, ms)));
        if (!shape)
            return invalid;
        const QDate date(y, mo, d);
        const QTime time(h, mi, sec, ms);
        if (!date.isValid() || !time.isValid())
            return invalid;
        if (date != m_date || h != m_hour) {
            m_date = date;
            m_hour = h;
            const QDateTime start(date, QTime(h, 0));
            // An hour that a change of the clocks cuts is left to the time zone, row by row.
            m_offsetKnown =
                start.isValid() && start.time() == QTime(h, 0) &&
                QDateTime(date, QTime(h, 59, 59, 999)).offsetFromUtc() == start.offsetFromUtc();
            m_offset = start.offsetFromUtc();
        }
        if (!m_offsetKnown) {
            const QDateTime local(date, time);
            return local.isValid() ? local.toMSecsSinceEpoch() : invalid;
        }
        constexpr qint64 dayMs = 24 * 3600 * 1000;
        constexpr qint64 julianDayOfEpoch = 2440588;
        return (date.toJulianDay() - julianDayOfEpoch) * dayMs + time.msecsSinceStartOfDay() -
               qint64(m_offset) * 1000;
    }

private:
    QDate m_date;
    int m_hour = -1;
    bool m_offsetKnown = false;
    int m_offset = 0;
};

bool isRowNumber(const Field &field)
{
    int number = 0;
    return field.size > 0 && field.size <= 9 && digits(field.data, field.size, number) &&
           number > 0;
}

// The analysis columns after the record columns: the ISO time, where a line has one, in place
// of the Date/Time, as it settles which of the two same-looking hours at the end of daylight
// saving a reading is from; the marks from the Flags. The base value and unit follow from the
// other columns.
class AnalysisFields
{
public:
    bool read(const std::vector<Field> &fields, qint64 &time, RecordStore::Shared &shared,
              QString &error)
    {
        const Field &iso = fields[std::size_t(recordColumnCount + int(AnalysisColumn::IsoTime))];
        if (iso.size > 0) {
            const QDateTime at = QDateTime::fromString(iso.text(), Qt::ISODateWithMs);
            if (!at.isValid()) {
                error = RecordImport::tr("\"%1\" is not an ISO 8601 time").arg(iso.text());
                return false;
            }
            time = at.toMSecsSinceEpoch();
            shared.wholeSeconds = false;
        }
        // A run of readings repeats its flags.
        const QString flags =
            fields[std::size_t(recordColumnCount + int(AnalysisColumn::Flags))].text();
        if (flags != m_lastFlags) {
            if (!ReadingMarks::fromText(flags, &m_lastMarks)) {
                error = RecordImport::tr("\"%1\" are not the flags of a reading").arg(flags);
                return false;
            }
            m_lastFlags = flags;
        }
        shared.marks = m_lastMarks;
        return true;
    }

private:
    QString m_lastFlags;
    ReadingMarks m_lastMarks;
};

} // namespace

class RecordImport::Parser
{
public:
    // One line of the file, numbered `line`.
    Parser(const char *begin, const char *end, int line)
        : m_at(begin), m_end(end), m_line(line), m_recordLine(line)
    {}

    bool atEnd() const { return m_at >= m_end; }
    int line() const { return m_line; }
    const QString &error() const { return m_error; }

    // The fields of the next line; false with error() set when it is not well formed.
    bool next(std::vector<Field> &fields, int &count)
    {
        count = 0;
        m_recordLine = m_line;
        for (;;) {
            if (std::size_t(count) == fields.size())
                fields.emplace_back();
            Field &field = fields[std::size_t(count++)];
            if (!(m_at < m_end && *m_at == '"' ? quoted(field) : plain(field)))
                return false;
            if (m_at >= m_end)
                return true;
            const char c = *m_at++;
            if (c == ',')
                continue;
            if (c == '\r' && m_at < m_end && *m_at == '\n')
                ++m_at;
            ++m_line;
            return true;
        }
    }

private:
    bool plain(Field &field)
    {
        field.data = m_at;
        while (m_at < m_end && *m_at != ',' && *m_at != '\n') {
            if (*m_at == '"')
                return fail(RecordImport::tr("a quote inside a field that is not quoted"));
            if (*m_at == '\r' && !(m_at + 1 < m_end && m_at[1] == '\n'))
                return fail(RecordImport::tr("a line break inside a field that is not quoted"));
            if (*m_at == '\r')
                break;
            ++m_at;
        }
        field.size = int(m_at - field.data);
        return true;
    }

    bool quoted(Field &field)
    {
        const char *start = ++m_at;
        bool escaped = false;
        for (;;) {
            const char *quote = static_cast<const char *>(memchr(m_at, '"', size_t(m_end - m_at)));
            if (!quote) {
                m_line = m_recordLine;
                return fail(RecordImport::tr("a quote that is never closed"));
            }
            for (const char *p = m_at; p < quote; ++p)
                m_line += *p == '\n';
            m_at = quote + 1;
            if (m_at < m_end && *m_at == '"') {
                escaped = true;
                ++m_at;
                continue;
            }
            break;
        }
        const char *stop = m_at - 1;
        if (m_at < m_end && *m_at != ',' && *m_at != '\n' && *m_at != '\r')
            return fail(RecordImport::tr("text after a closing quote"));
        if (!escaped) {
            field.data = start;
            field.size = int(stop - start);
            return true;
        }
        field.unquoted.clear();
        for (const char *p = start; p < stop; ++p) {
            field.unquoted.push_back(*p);
            if (*p == '"')
                ++p; // the second of a doubled quote
        }
        field.data = field.unquoted.data();
        field.size = int(field.unquoted.size());
        return true;
    }

    bool fail(const QString &error)
    {
        m_error = error;
        return false;
    }

    const char *m_at;
    const char *m_end;
    int m_line;
    int m_recordLine;
    QString m_error;
};

namespace {

// A file read one line at a time: a line of the file, or several where a quoted field holds
// line breaks.
class LineReader
{
public:
    explicit LineReader(QFile &file) : m_file(file) {}

    bool atEnd() const { return m_file.atEnd(); }
    // The number of the line that next() read last begins on.
    int lineNumber() const { return m_number; }
    // The next line with its line feed; false with the reason when it is too long or the file
    // cannot be read.
    bool next(QByteArray &line, QString *error)
    {
        m_number = m_nextNumber;
        line.clear();
        int quotes = 0;
        do {
            const QByteArray part = m_file.readLine(maxLineBytes + 2 - line.size());
            if (m_file.error() != QFileDevice::NoError) {
                *error = m_file.errorString();
                return false;
            }
            line += part;
            // A part without its line feed before the end of the file was cut at the limit.
            if (line.size() > maxLineBytes || (!part.endsWith('\n') && !m_file.atEnd())) {
                *error = RecordImport::tr("a line longer than %1 bytes").arg(maxLineBytes);
                return false;
            }
            m_nextNumber += part.endsWith('\n') ? 1 : 0;
            quotes += part.count('"');
        } while (quotes % 2 != 0 && !m_file.atEnd());
        return true;
    }

private:
    QFile &m_file;
    int m_number = 1;
    int m_nextNumber = 1;
};

// What a line holds that no field of a recording may: a control character other than a tab
// or a line break, or bytes that are not UTF-8. Empty when there is none.
QString badBytes(const QByteArray &line)
{
    bool ascii = true;
    for (const char c : line) {
        const uchar byte = uchar(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
            return RecordImport::tr("a control character (0x%1)")
                .arg(byte, 2, 16, QLatin1Char('0'));
        ascii = ascii && byte < 0x80;
    }
    // Bytes that are not UTF-8 become U+FFFD, which does not encode back to them.
    if (!ascii && QString::fromUtf8(line).toUtf8() != line)
        return RecordImport::tr("bytes that are not UTF-8");
    return QString();
}

} // namespace

RecordImport::RecordImport(const ModeTables *tables, const QStringList &titles)
    : m_tables(tables), m_titles(titles)
{}

RecordImport::~RecordImport() = default;

void RecordImport::setProgress(const Progress &progress, int interval)
{
    m_progress = progress;
    m_progressInterval = qMax(1, interval);
}

RecordStore RecordImport::takeRecords()
{
    return std::move(m_records);
}

RecordImport::Result RecordImport::read(const QString &fileName)
{
    m_records.clear();
    m_errorLine = 0;
    m_errorString.clear();

    // Streamed line by line: a file of any size costs no more memory than its readings.
    QFile file;
    if (!openRegularFile(file, fileName, &m_errorString))
        return Failed;
    const qint64 length = file.size();
    std::vector<Field> fields;
    int count = 0;
    auto fail = [this](int line, const QString &error) {
        m_errorLine = line;
        m_errorString = error;
        m_records.clear();
        return Failed;
    };
    LineReader lines(file);
    QByteArray text;
    QString error;
    int errorLine = 0;
    // The fields of the next line into `fields`; false with the fault in `error` and
    // `errorLine`.
    const auto nextLine = [&](bool first) {
        const bool got = lines.next(text, &error);
        errorLine = lines.lineNumber();
        if (!got)
            return false;
        // A spreadsheet that saved the file again may have put a byte-order mark in front.
        if (first && text.startsWith("\xEF\xBB\xBF"))
            text.remove(0, 3);
        error = badBytes(text);
        if (!error.isEmpty())
            return false;
        Parser parser(text.constData(), text.constData() + text.size(), lines.lineNumber());
        const bool read = parser.next(fields, count);
        errorLine = parser.line();
        if (read && parser.atEnd())
            return true;
        // else the quotes paired up across the end of a line, leaving the last one open
        error = read ? tr("a quote that is never closed") : parser.error();
        return false;
    };

    if (!nextLine(true))
        return fail(errorLine, error);
    QStringList header;
    for (int i = 0; i < count; ++i)
        header << fields[std::size_t(i)].text();
    // The export's analysis columns may follow the record columns.
    const bool analysis = header.size() == recordColumnCount + analysisColumnCount &&
                          header.mid(recordColumnCount) == analysisColumnTitles();
    if (analysis)
        header = header.mid(0, recordColumnCount);
    const int fieldCount = analysis ? recordColumnCount + analysisColumnCount : recordColumnCount;
    const QStringList sourceTitles = recordColumnSourceTitles();
    if (header != sourceTitles && (m_titles.isEmpty() || header != m_titles))
        return fail(1, tr("the header is not %1").arg(sourceTitles.join(QLatin1Char(','))));

    TimeParser times;
    ReadingKinds kinds(
        [](std::string_view field) {
            return CsvExport::unguarded(QString::fromUtf8(field.data(), int(field.size())));
        },
        [this](DmmData &reading) {
            if (m_tables)
                identifyReading(reading, *m_tables);
        });
    ReadingKinds::Fields kindFields;
    AnalysisFields analysisFields;
    RecordStore records;
    while (!lines.atEnd()) {
        if (!nextLine(false))
            return fail(errorLine, error);
        const int line = lines.lineNumber();
        if (count != fieldCount)
            return fail(line, tr("%1 fields instead of %2").arg(count).arg(fieldCount));

        qint64 time = RecordStore::noTime;
        QString valueText;
        const bool wellFormed = everyRecordColumn([&](auto id) {
            constexpr const RecordColumnInfo &column = recordColumn(decltype(id)::value);
            const Field &field = fields[std::size_t(column.id)];
            if constexpr (column.kind == RecordColumnKind::RowNumber) {
                if (!isRowNumber(field)) {
                    error = tr("\"%1\" is not a row number").arg(field.text());
                    return false;
                }
            } else if constexpr (column.kind == RecordColumnKind::Time) {
                time = times.parse(field);
                if (time == RecordStore::noTime) {
                    error =
                        tr("\"%1\" is not a time as yyyy-MM-dd hh:mm:ss[.zzz]").arg(field.text());
                    return false;
                }
            } else if constexpr (column.kind == RecordColumnKind::SharedText) {
                kindFields[std::size_t(column.id)] = std::string_view(field.data, field.size);
            } else {
                static_assert(column.kind == RecordColumnKind::ValueText, "a kind not read");
                valueText = CsvExport::unguarded(field.text());
            }
            return true;
        });
        if (!wellFormed)
            return fail(line, error);

        RecordStore::Shared shared = kinds.of(kindFields);
        shared.wholeSeconds = fields[std::size_t(RecordColumn::Time)].size == 19; // no ".zzz"
        if (analysis && !analysisFields.read(fields, time, shared, error))
            return fail(line, error);
        int overload = 0;
        const double value = readingValueOfText(shared.modeEntry, valueText, &overload);
        shared.marks.setOverload(overload);
        records.append(time, value, valueText, shared);

        if (m_progress && records.size() % m_progressInterval == 0 &&
            !m_progress(file.pos(), length))
            return Cancelled;
    }
    m_records = std::move(records);
    return Read;
}
