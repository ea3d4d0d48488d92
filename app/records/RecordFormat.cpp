// SPDX-License-Identifier: MIT
#include "RecordFormat.h"

#include "CsvExport.h"
#include "DmmData.h"

#include <QCoreApplication>
#include <QDateTime>

#include <atomic>
#include <limits>

namespace {

constexpr int secondsTextLength = 19;
constexpr int millisecondsTextLength = 23;

std::atomic<bool> showMilliseconds{false};

int timeTextLength()
{
    return showMilliseconds.load(std::memory_order_relaxed) ? millisecondsTextLength
                                                            : secondsTextLength;
}

// What QDateTime::toString(recordTimeFormat()) gives, without parsing the format for every
// record, valid until the next call on this thread; null for the times left to toString
// (invalid ones, years beyond four digits). Always written with the milliseconds; the caller
// takes timeTextLength() characters.
const char *formatTime(const QDateTime &time)
{
    if (!time.isValid())
        return nullptr;
    auto put = [](char *at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            at[i] = char('0' + value % 10);
            value /= 10;
        }
    };
    // Records come in time order about once a second: most share the date, many the minute
    // of the one before, so only what changed is written again. The text depends on the
    // local date and time of day alone. This pays: written whole for every row, the export
    // of a long table takes about an eighth longer (bench_program export).
    thread_local qint64 lastDay = std::numeric_limits<qint64>::min();
    thread_local int lastSecond = -1;
    thread_local char last[millisecondsTextLength];
    const QDate date = time.date();
    const qint64 day = date.toJulianDay();
    const int msecs = time.time().msecsSinceStartOfDay();
    const int second = msecs / 1000;
    if (day != lastDay) {
        int y = 0;
        int m = 0;
        int d = 0;
        date.getDate(&y, &m, &d);
        if (y < 0 || y > 9999)
            return nullptr;
        put(last, y, 4);
        last[4] = '-';
        put(last + 5, m, 2);
        last[7] = '-';
        put(last + 8, d, 2);
        last[10] = ' ';
        last[13] = ':';
        last[16] = ':';
        last[19] = '.';
        lastDay = day;
        lastSecond = -1;
    }
    if (second != lastSecond) {
        if (lastSecond < 0 || second / 60 != lastSecond / 60) {
            put(last + 11, second / 3600, 2);
            put(last + 14, second / 60 % 60, 2);
        }
        put(last + 17, second % 60, 2);
        lastSecond = second;
    }
    put(last + 20, msecs % 1000, 3);
    return last;
}

} // namespace

namespace {

struct ColumnSource
{
    const char *title;
    int widthWeight;
};

const ColumnSource columnSources[recordColumnCount] = {
    {QT_TRANSLATE_NOOP("Widget", "No."), 1},      {QT_TRANSLATE_NOOP("Widget", "Date/Time"), 3},
    {QT_TRANSLATE_NOOP("Widget", "Function"), 3}, {QT_TRANSLATE_NOOP("Widget", "Range"), 2},
    {QT_TRANSLATE_NOOP("Widget", "Value"), 2},    {QT_TRANSLATE_NOOP("Widget", "Unit"), 2}};

} // namespace

QStringList recordColumnSourceTitles()
{
    QStringList titles;
    for (const ColumnSource &column : columnSources)
        titles << QString::fromLatin1(column.title);
    return titles;
}

QList<TableColumn> recordColumns()
{
    QList<TableColumn> columns;
    for (const ColumnSource &column : columnSources)
        columns.append({QCoreApplication::translate("Widget", column.title), column.widthWeight});
    return columns;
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
            if (const char *text = formatTime(record.time()))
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
    if (const char *text = formatTime(time))
        return QString::fromLatin1(text, timeTextLength());
    return time.toString(recordTimeFormat());
}
