// SPDX-License-Identifier: MIT
#include "RecordImport.h"

#include "DmmData.h"
#include "MeasurementDecoder.h"
#include "ModeTables.h"
#include "RecordFormat.h"

#include <QDateTime>
#include <QFile>

#include <cstring>
#include <map>
#include <string>

namespace {

// One field of a line: a view into the file, or into `unquoted` when it was quoted with
// doubled quotes inside.
struct Field
{
    const char *data = nullptr;
    int size = 0;
    std::string unquoted;

    bool equals(const QByteArray &bytes) const
    {
        return bytes.size() == size && (size == 0 || memcmp(bytes.constData(), data, size) == 0);
    }
    QByteArray bytes() const { return QByteArray(data, size); }
    QString text() const { return QString::fromUtf8(data, size); }
};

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

// What one reading shares with the others of its function, range and unit; its texts stay
// with the prototype.
struct Combination
{
    std::unique_ptr<DmmData> prototype;
    RecordStore::Shared shared;
};

} // namespace

class RecordImport::Parser
{
public:
    Parser(const char *begin, const char *end) : m_at(begin), m_end(end) {}

    bool atEnd() const { return m_at >= m_end; }
    int line() const { return m_line; }
    qint64 offset(const char *begin) const { return m_at - begin; }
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

    int recordLine() const { return m_recordLine; }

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
    int m_line = 1;
    int m_recordLine = 1;
    QString m_error;
};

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

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_errorString = file.errorString();
        return Failed;
    }
    // Read whole (a million rows are some 45 MB): a mapping would crash the program if the file
    // were cut short meanwhile.
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_errorString = file.errorString();
        return Failed;
    }
    const char *begin = content.constData();
    const qint64 length = content.size();
    const char *end = begin + length;
    // A spreadsheet that saved the file again may have put a byte-order mark in front.
    const char *start = begin;
    if (length >= 3 && memcmp(start, "\xEF\xBB\xBF", 3) == 0)
        start += 3;

    Parser parser(start, end);
    std::vector<Field> fields;
    int count = 0;
    auto fail = [this](int line, const QString &error) {
        m_errorLine = line;
        m_errorString = error;
        m_records.clear();
        return Failed;
    };

    if (!parser.next(fields, count))
        return fail(parser.line(), parser.error());
    QStringList header;
    for (int i = 0; i < count; ++i)
        header << fields[std::size_t(i)].text();
    const QStringList sourceTitles = recordColumnSourceTitles();
    if (header != sourceTitles && (m_titles.isEmpty() || header != m_titles))
        return fail(1, tr("the header is not %1").arg(sourceTitles.join(QLatin1Char(','))));

    TimeParser times;
    std::map<QByteArray, Combination> combinations;
    const Combination *last = nullptr;
    QByteArray lastFunction;
    QByteArray lastRange;
    QByteArray lastUnit;
    RecordStore records;
    while (!parser.atEnd()) {
        if (!parser.next(fields, count))
            return fail(parser.line(), parser.error());
        const int line = parser.recordLine();
        if (count != recordColumnCount)
            return fail(line, tr("%1 fields instead of %2").arg(count).arg(recordColumnCount));

        const Field &number = fields[0];
        int rowNumber = 0;
        if (number.size == 0 || number.size > 9 || !digits(number.data, number.size, rowNumber) ||
            rowNumber == 0)
            return fail(line, tr("\"%1\" is not a row number").arg(number.text()));
        const qint64 time = times.parse(fields[1]);
        if (time == RecordStore::noTime)
            return fail(
                line,
                tr("\"%1\" is not a time as yyyy-MM-dd hh:mm:ss[.zzz]").arg(fields[1].text()));

        // Readings come in long runs of one combination.
        if (!last || !fields[2].equals(lastFunction) || !fields[3].equals(lastRange) ||
            !fields[5].equals(lastUnit)) {
            lastFunction = fields[2].bytes();
            lastRange = fields[3].bytes();
            lastUnit = fields[5].bytes();
            // Joined with a byte no text holds.
            const QByteArray key = lastFunction + '\0' + lastRange + '\0' + lastUnit;
            Combination &combination = combinations[key];
            if (!combination.prototype) {
                combination.prototype = std::make_unique<DmmData>();
                DmmData &p = *combination.prototype;
                p.setFunctionText(fields[2].text());
                p.setRangeText(fields[3].text());
                p.setUnitText(fields[5].text());
                if (m_tables)
                    identifyReading(p, *m_tables);
                combination.shared = RecordStore::Shared::of(p);
            }
            last = &combination;
        }

        const QString valueText = fields[4].text();
        RecordStore::Shared shared = last->shared;
        shared.wholeSeconds = fields[1].size == 19; // no ".zzz"
        const double value = readingValueOfText(shared.modeEntry, valueText, &shared.overload);
        records.append(time, value, valueText, shared);

        if (m_progress && records.size() % m_progressInterval == 0 &&
            !m_progress(parser.offset(begin), length))
            return Cancelled;
    }
    m_records = std::move(records);
    return Read;
}
