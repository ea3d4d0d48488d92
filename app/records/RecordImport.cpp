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
#include <QtAlgorithms>
#include <QtEndian>

#include <algorithm>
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

// Eight bytes of a line at a time, the first of them in the lowest bits.
constexpr quint64 everyByte = 0x0101010101010101ull;
constexpr quint64 topBits = 0x8080808080808080ull;

quint64 eightBytes(const char *at)
{
    return qFromLittleEndian<quint64>(at);
}

// The bytes equal to `byte`, each marked by its top bit.
quint64 equalBytes(quint64 bytes, char byte)
{
    constexpr quint64 lowBits = ~topBits;
    const quint64 differ = bytes ^ (uchar(byte) * everyByte);
    return ~(((differ & lowBits) + lowBits) | differ | lowBits);
}

// The first byte from `at` that is a comma, a quote or a line break, or, where fewer than
// eight bytes are left, the first of those, which the field's own loop then reads.
const char *skipPlainBytes(const char *at, const char *end)
{
    for (; end - at >= 8; at += 8) {
        const quint64 bytes = eightBytes(at);
        const quint64 found = equalBytes(bytes, ',') | equalBytes(bytes, '"') |
                              equalBytes(bytes, '\n') | equalBytes(bytes, '\r');
        if (found)
            return at + qCountTrailingZeroBits(found) / 8;
    }
    return at;
}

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
// clock texts and the same instants as local times. The rows of an hour share their date and
// hour, which are then checked once.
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
        if (memcmp(s, m_hourText, sizeof m_hourText) != 0 && !startHour(s))
            return invalid;
        int mi, sec, ms = 0;
        const bool shape = m_hourValid && s[13] == ':' && digits(s + 14, 2, mi) && s[16] == ':' &&
                           digits(s + 17, 2, sec) &&
                           (field.size == 19 || (s[19] == '.' && digits(s + 20, 3, ms)));
        if (!shape || mi > 59 || sec > 59)
            return invalid;
        if (!m_offsetKnown) {
            const QDateTime local(m_date, QTime(m_hour, mi, sec, ms));
            return local.isValid() ? local.toMSecsSinceEpoch() : invalid;
        }
        return m_hourStart + (qint64(mi) * 60 + sec) * 1000 + ms;
    }

private:
    // Takes the date and hour the text begins with; false when they are not digits where
    // they belong.
    bool startHour(const char *s)
    {
        int y, mo, d, h;
        if (!(digits(s, 4, y) && s[4] == '-' && digits(s + 5, 2, mo) && s[7] == '-' &&
              digits(s + 8, 2, d) && s[10] == ' ' && digits(s + 11, 2, h)))
            return false;
        memcpy(m_hourText, s, sizeof m_hourText);
        m_date = QDate(y, mo, d);
        m_hour = h;
        m_hourValid = m_date.isValid() && h < 24;
        if (!m_hourValid)
            return true;
        const QDateTime start(m_date, QTime(h, 0));
        // An hour that a change of the clocks cuts is left to the time zone, row by row.
        m_offsetKnown =
            start.isValid() && start.time() == QTime(h, 0) &&
            QDateTime(m_date, QTime(h, 59, 59, 999)).offsetFromUtc() == start.offsetFromUtc();
        constexpr qint64 dayMs = 24 * 3600 * 1000;
        constexpr qint64 julianDayOfEpoch = 2440588;
        m_hourStart = (m_date.toJulianDay() - julianDayOfEpoch) * dayMs + qint64(h) * 3600 * 1000 -
                      qint64(start.offsetFromUtc()) * 1000;
        return true;
    }

    // "yyyy-MM-dd hh" of the hour the last time was in; no time begins with a zero byte.
    char m_hourText[13] = {};
    QDate m_date;
    int m_hour = 0;
    bool m_hourValid = false;
    bool m_offsetKnown = false;
    // The hour's first instant, in ms since the epoch.
    qint64 m_hourStart = 0;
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

    // The same for a line without quotes and carriage returns, whose fields are what lies
    // between its commas: found eight bytes at a time.
    void nextPlain(std::vector<Field> &fields, int &count)
    {
        count = 0;
        const char *end = m_end;
        if (end > m_at && end[-1] == '\n') {
            --end;
            ++m_line;
        }
        const char *start = m_at;
        const auto add = [&](const char *stop) {
            if (std::size_t(count) == fields.size())
                fields.emplace_back();
            Field &field = fields[std::size_t(count++)];
            field.data = start;
            field.size = int(stop - start);
            start = stop + 1;
        };
        const char *at = m_at;
        for (; end - at >= 8; at += 8) {
            for (quint64 commas = equalBytes(eightBytes(at), ','); commas; commas &= commas - 1)
                add(at + qCountTrailingZeroBits(commas) / 8);
        }
        for (; at < end; ++at) {
            if (*at == ',')
                add(at);
        }
        add(end);
        m_at = m_end;
    }

private:
    bool plain(Field &field)
    {
        field.data = m_at;
        m_at = skipPlainBytes(m_at, m_end);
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
// line breaks. The lines are found in a buffer read in large blocks.
class LineReader
{
public:
    explicit LineReader(QFile &file)
        : m_file(file), m_buffer(blockBytes + maxLineBytes + 1), m_at(m_buffer.data()), m_end(m_at)
    {}

    // Whether every byte of the file has been read as a line; false when reading failed,
    // which next() then tells.
    bool atEnd()
    {
        if (m_at == m_end && !m_readAll)
            fill();
        return m_at == m_end && m_readAll;
    }
    // The number of the line that next() read last begins on.
    int lineNumber() const { return m_number; }
    // The bytes of the file read as lines so far.
    qint64 position() const { return m_position; }
    // A line with its line feed, valid until the next call, and what it holds that no field of
    // a recording may hold as it is.
    struct Line
    {
        const char *begin = nullptr;
        const char *end = nullptr;
        // The first control character other than a tab or a line break; -1 when none is.
        int control = -1;
        // The first byte that is not ASCII; null when none is.
        const char *nonAscii = nullptr;
        // Without quotes and carriage returns, as nearly every line of a recording.
        bool plain = true;
    };

    // The next line; false with the reason when it is too long or the file cannot be read.
    bool next(Line &line, QString *error)
    {
        m_number = m_nextNumber;
        line = Line();
        std::size_t scanned = 0;
        int quotes = 0;
        for (;;) {
            const bool feed = scan(m_at + scanned, line, quotes);
            scanned = std::size_t(m_scanStop - m_at);
            if (scanned > std::size_t(maxLineBytes)) {
                *error = RecordImport::tr("a line longer than %1 bytes").arg(maxLineBytes);
                return false;
            }
            if (feed) {
                ++m_nextNumber;
                if (quotes % 2 == 0)
                    break;
            } else if (m_readAll) {
                break;
            } else {
                // The line read so far moves to the buffer's start, and what points into it too.
                const char *const was = m_at;
                if (!fill()) {
                    *error = m_file.errorString();
                    return false;
                }
                if (line.nonAscii)
                    line.nonAscii -= was - m_at;
            }
        }
        line.begin = m_at;
        line.end = m_at + scanned;
        m_at += scanned;
        m_position += qint64(scanned);
        return true;
    }

private:
    static constexpr int blockBytes = 256 * 1024;

    // Reads from `at` to the next line feed (then true) or to the end of the buffer, leaving
    // m_scanStop behind what it read.
    bool scan(const char *at, Line &line, int &quotes)
    {
        const char *const end = m_end;
        for (;;) {
            // Runs of printable ASCII without a quote, nearly all of a recording, pass eight
            // bytes at a time; the lowest bit set is exactly the first byte that is not plain.
            while (end - at >= 8) {
                const quint64 bytes = eightBytes(at);
                const quint64 special =
                    ((bytes - 0x20 * everyByte) | bytes | equalBytes(bytes, '"')) & topBits;
                if (special) {
                    at += qCountTrailingZeroBits(special) / 8;
                    break;
                }
                at += 8;
            }
            if (at == end) {
                m_scanStop = end;
                return false;
            }
            const uchar byte = uchar(*at++);
            if (byte == '\n') {
                m_scanStop = at;
                return true;
            }
            quotes += byte == '"';
            line.plain = line.plain && byte != '"' && byte != '\r';
            if (byte >= 0x80 && !line.nonAscii)
                line.nonAscii = at - 1;
            if (byte < 0x20 && byte != '\t' && byte != '\r' && line.control < 0)
                line.control = byte;
        }
    }

    // Reads the next block behind the bytes not yet taken; false when the file cannot be read.
    bool fill()
    {
        const std::size_t kept = std::size_t(m_end - m_at);
        char *start = m_buffer.data();
        memmove(start, m_at, kept);
        m_at = start;
        m_end = start + kept;
        const qint64 got = m_file.read(start + kept, qint64(m_buffer.size() - kept));
        if (got < 0)
            return false;
        m_end += got;
        m_readAll = got == 0;
        return true;
    }

    QFile &m_file;
    std::vector<char> m_buffer;
    const char *m_at;
    const char *m_end;
    const char *m_scanStop = nullptr;
    bool m_readAll = false;
    qint64 m_position = 0;
    int m_number = 1;
    int m_nextNumber = 1;
};

// Whether the bytes are UTF-8 of the plainest kind: every sequence well formed, none a
// surrogate, a noncharacter or a byte-order mark. Any such text decodes and encodes back to
// the same bytes.
bool plainUtf8(const uchar *at, const uchar *end)
{
    while (at < end) {
        const uchar lead = *at;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (length == 0 || lead > 0xF4 || end - at < length)
            return false;
        char32_t code = lead & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            if ((at[i] & 0xC0) != 0x80)
                return false;
            code = code << 6 | (at[i] & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
            (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE || code == 0xFEFF)
            return false;
        at += length;
    }
    return true;
}

// Whether a line holds what no field of a recording may, and what: a control character other
// than a tab or a line break, or bytes that are not UTF-8.
bool badBytes(const LineReader::Line &line, QString *what)
{
    if (line.control >= 0) {
        *what = RecordImport::tr("a control character (0x%1)")
                    .arg(line.control, 2, 16, QLatin1Char('0'));
        return true;
    }
    // A byte-order mark taken off the first line leaves `nonAscii` before the line; such a
    // line is no plain UTF-8 and is decoded.
    if (!line.nonAscii ||
        (line.nonAscii >= line.begin && plainUtf8(reinterpret_cast<const uchar *>(line.nonAscii),
                                                  reinterpret_cast<const uchar *>(line.end))))
        return false;
    // Bytes that are not UTF-8 become U+FFFD, which does not encode back to them.
    const QByteArray bytes = QByteArray::fromRawData(line.begin, int(line.end - line.begin));
    if (QString::fromUtf8(bytes).toUtf8() == bytes)
        return false;
    *what = RecordImport::tr("bytes that are not UTF-8");
    return true;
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
    LineReader::Line bytes;
    QString error;
    int errorLine = 0;
    // The fields of the next line into `fields`; false with the fault in `error` and
    // `errorLine`.
    const auto nextLine = [&](bool first) {
        const bool got = lines.next(bytes, &error);
        errorLine = lines.lineNumber();
        if (!got)
            return false;
        // A spreadsheet that saved the file again may have put a byte-order mark in front.
        if (first &&
            std::string_view(bytes.begin, std::size_t(bytes.end - bytes.begin)).substr(0, 3) ==
                "\xEF\xBB\xBF")
            bytes.begin += 3;
        if (badBytes(bytes, &error))
            return false;
        Parser parser(bytes.begin, bytes.end, lines.lineNumber());
        if (bytes.plain) {
            parser.nextPlain(fields, count);
            return true;
        }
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
    // What the plain numbers of the last mode entry seen are multiplied by.
    const ModeEntry *factorEntry = nullptr;
    double factor = chartUnitFactor(nullptr);
    int untilProgress = m_progressInterval;
    RecordStore records;
    while (!lines.atEnd()) {
        if (!nextLine(false))
            return fail(errorLine, error);
        const int line = lines.lineNumber();
        if (count != fieldCount)
            return fail(line, tr("%1 fields instead of %2").arg(count).arg(fieldCount));

        qint64 time = RecordStore::noTime;
        std::string_view valueText;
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
                valueText = std::string_view(field.data, std::size_t(field.size));
            }
            return true;
        });
        if (!wellFormed)
            return fail(line, error);

        RecordStore::Shared shared = kinds.of(kindFields);
        shared.wholeSeconds = fields[std::size_t(RecordColumn::Time)].size == 19; // no ".zzz"
        if (analysis && !analysisFields.read(fields, time, shared, error))
            return fail(line, error);
        double number = 0;
        // Nearly every value is a plain number, read from the bytes; a guarded text (behind an
        // apostrophe), an overload or anything else takes the general way.
        if (!valueText.empty() && valueText.front() != '\'' &&
            plainReadingNumber(valueText, &number)) {
            if (shared.modeEntry != factorEntry) {
                factorEntry = shared.modeEntry;
                factor = chartUnitFactor(factorEntry);
            }
            shared.marks.setOverload(0);
            records.append(time, number * factor, valueText, shared);
        } else {
            const QString text =
                CsvExport::unguarded(QString::fromUtf8(valueText.data(), int(valueText.size())));
            int overload = 0;
            const double value = readingValueOfText(shared.modeEntry, text, &overload);
            shared.marks.setOverload(overload);
            records.append(time, value, text, shared);
        }

        if (m_progress && --untilProgress == 0) {
            untilProgress = m_progressInterval;
            if (!m_progress(lines.position(), length))
                return Cancelled;
        }
    }
    m_records = std::move(records);
    return Read;
}
