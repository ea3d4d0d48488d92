/*
 * Turns a measurement record into the texts of the table cells and into the fields of a CSV line,
 * column by column in the same order. Both paths get the time from formatTime, which fills a
 * buffer of the caller, and leave the times it refuses to QDateTime::toString. One atomic flag,
 * shared by the whole process, decides whether milliseconds show. It is read at each formatting,
 * so texts made earlier keep their form.
 */
#include "RecordFormat.h"

#include "CsvExport.h"
#include "DmmData.h"

#include <QDateTime>

#include <atomic>

namespace {

// Ten characters of date, a space and eight of time make 19; the dot and three digits of
// milliseconds make 23. Both must match the formats in recordTimeFormat().
constexpr int secondsTextLength = 19;
constexpr int millisecondsTextLength = 23;

// Relaxed order is enough: the flag stands alone and publishes no other data.
std::atomic<bool> showMilliseconds{false};

int timeTextLength()
{
    return showMilliseconds.load(std::memory_order_relaxed) ? millisecondsTextLength
                                                            : secondsTextLength;
}

// Writes what QDateTime::toString(recordTimeFormat()) gives into `text`, always with the
// milliseconds: the caller takes timeTextLength() characters. False for the times left to
// toString (invalid ones, years outside 1 to 9999).
bool formatTime(const QDateTime &time, char (&text)[millisecondsTextLength])
{
    if (!time.isValid())
        return false;
    // The Gregorian date of the Julian day in plain integer steps (Fliegel and Van Flandern):
    // QDate::getDate goes through the calendar system and costs more than the whole line.
    const qint64 julianDay = time.date().toJulianDay();
    constexpr qint64 firstDay = 1721426; // 0001-01-01
    constexpr qint64 lastDay = 5373484;  // 9999-12-31
    if (julianDay < firstDay || julianDay > lastDay)
        return false;
    // The year is counted from March, so a leap day comes last and m = 0 is March. Day 2451545
    // gives b = 67, c = 36465, d = 99, e = 306, m = 10, hence 2000-01-01: m / 10 carries January
    // and February into the next year.
    const qint64 a = julianDay + 32044;
    const qint64 b = (4 * a + 3) / 146097;
    const qint64 c = a - 146097 * b / 4;
    const qint64 d = (4 * c + 3) / 1461;
    const qint64 e = c - 1461 * d / 4;
    const qint64 m = (5 * e + 2) / 153;
    const int day = int(e - (153 * m + 2) / 5 + 1);
    const int month = int(m + 3 - 12 * (m / 10));
    const int year = int(100 * b + d - 4800 + m / 10);

    // Two digits at a time from a table: the divisions are most of the cost.
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233"
        "34353637383940414243444546474849505152535455565758596061626364656667"
        "6869707172737475767778798081828384858687888990919293949596979899";
    // Takes 0 to 99 only; the year limits above keep year / 100 within that. No terminating zero
    // is written, so callers pass a length.
    auto put2 = [](char *at, int value) {
        at[0] = pairs[2 * value];
        at[1] = pairs[2 * value + 1];
    };
    // For example 45296789 ms is second 45296, written as 12:34:56, then 7 and 89 after the dot.
    const int msecs = time.time().msecsSinceStartOfDay();
    const int second = msecs / 1000;
    put2(text, year / 100);
    put2(text + 2, year % 100);
    text[4] = '-';
    put2(text + 5, month);
    text[7] = '-';
    put2(text + 8, day);
    text[10] = ' ';
    put2(text + 11, second / 3600);
    text[13] = ':';
    put2(text + 14, second / 60 % 60);
    text[16] = ':';
    put2(text + 17, second % 60);
    text[19] = '.';
    text[20] = char('0' + msecs % 1000 / 100);
    put2(text + 21, msecs % 100);
    return true;
}

} // namespace

QStringList recordColumnSourceTitles()
{
    return {QStringLiteral("No."),   QStringLiteral("Date/Time"), QStringLiteral("Function"),
            QStringLiteral("Range"), QStringLiteral("Value"),     QStringLiteral("Unit")};
}

QVariant recordCell(const DmmData &record, int row, int column)
{
    switch (column) {
    case 0:
        return row + 1;
    case 1:
        return recordTimeText(record.time());
    case 2:
        return record.functionText();
    case 3:
        return record.rangeText();
    case 4:
        return record.valueText();
    case 5:
        return record.unitText();
    // An invalid value, not an empty string, marks a column that does not exist.
    default:
        return QVariant();
    }
}

void addRecordCsvFields(const DmmData &record, int row, int columnCount, CsvLine &line)
{
    for (int column = 0; column < columnCount; ++column) {
        switch (column) {
        case 0:
            line.addNumber(row + 1);
            break;
        case 1: {
            char text[millisecondsTextLength];
            // The buffer is cut to 19 or 23 characters here, which drops the milliseconds when
            // they are switched off.
            if (formatTime(record.time(), text))
                line.addPlainAscii(text, timeTextLength());
            else
                line.addField(recordTimeText(record.time()));
            break;
        }
        case 2:
            line.addField(record.functionText());
            break;
        case 3:
            line.addField(record.rangeText());
            break;
        case 4:
            line.addField(record.valueText());
            break;
        case 5:
            line.addField(record.unitText());
            break;
        default:
            // An empty field keeps the number of fields equal to columnCount.
            line.addField(QString());
            break;
        }
    }
}

void setRecordTimeMilliseconds(bool on)
{
    showMilliseconds.store(on, std::memory_order_relaxed);
}

bool recordTimeMilliseconds()
{
    return showMilliseconds.load(std::memory_order_relaxed);
}

QString recordTimeFormat()
{
    return recordTimeMilliseconds() ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")
                                    : QStringLiteral("yyyy-MM-dd hh:mm:ss");
}

QString recordTimeText(const QDateTime &time)
{
    char text[millisecondsTextLength];
    if (formatTime(time, text))
        return QString::fromLatin1(text, timeTextLength());
    return time.toString(recordTimeFormat());
}

QString csvLine(const QStringList &fields)
{
    return fields.join(QLatin1Char(','));
}
