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

// The decimal text of a positive row number, valid until the next call on this thread. Rows
// are asked for in order, so mostly the last digit is counted up.
struct RowNumberText
{
    const char *text;
    int length;
};

RowNumberText rowNumberText(int number)
{
    constexpr int room = 12;
    thread_local char digits[room];
    thread_local int first = room;
    thread_local int last = 0;
    if (last > 0 && number - 1 == last) {
        int at = room - 1;
        while (at >= first && digits[at] == '9')
            digits[at--] = '0';
        if (at >= first)
            ++digits[at];
        else
            digits[first = at] = '1';
    } else {
        first = room;
        for (unsigned rest = unsigned(number); rest != 0 || first == room; rest /= 10)
            digits[--first] = char('0' + rest % 10);
    }
    last = number;
    return {digits + first, room - first};
}

// The CSV form of the texts a record shares with the others of its combination, made once and
// kept while rows of that combination follow. A combination is never freed, so its address
// names it. Side by side with the plain field writer this pays a fifth of the export's time
// (bench_records).
struct EncodedTexts
{
    const DmmData::Texts *texts = nullptr;
    QByteArray function;
    QByteArray range;
    QByteArray unit;
};

const EncodedTexts &encodedTexts(const DmmData &record)
{
    constexpr int slotCount = 16;
    thread_local EncodedTexts cache[slotCount];
    const DmmData::Texts *texts = &record.texts();
    EncodedTexts &slot = cache[(quintptr(texts) * 0x9E3779B97F4A7C15ull) >> 60];
    static_assert(slotCount == 16, "the slot index takes the hash's top four bits");
    if (slot.texts != texts) {
        slot.function = CsvExport::field(texts->function).toUtf8();
        slot.range = CsvExport::field(texts->range).toUtf8();
        slot.unit = CsvExport::field(texts->unit).toUtf8();
        slot.texts = texts;
    }
    return slot;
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
    const EncodedTexts *shared = nullptr;
    auto encoded = [&]() -> const EncodedTexts & {
        if (!shared)
            shared = &encodedTexts(record);
        return *shared;
    };
    for (int column = 0; column < columnCount; ++column) {
        switch (column) {
        case 0:
            if (row >= 0) {
                const RowNumberText number = rowNumberText(row + 1);
                line.addPlainAscii(number.text, number.length);
            } else {
                line.addNumber(row + 1);
            }
            break;
        case 1: {
            if (const char *text = formatTime(record.time()))
                line.addPlainAscii(text, timeTextLength());
            else
                line.addField(recordTimeText(record.time()));
            break;
        }
        case 2:
            line.addEncoded(encoded().function);
            break;
        case 3:
            line.addEncoded(encoded().range);
            break;
        case 4:
            line.addField(record.valueText());
            break;
        case 5:
            line.addEncoded(encoded().unit);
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
