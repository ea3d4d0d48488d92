// SPDX-License-Identifier: MIT
#include "RecordFormat.h"

#include "CsvExport.h"
#include "DmmData.h"
#include "LocalClock.h"
#include "RecordStore.h"

#include <QCoreApplication>
#include <QDateTime>

#include <atomic>
#include <cstdlib>
#include <limits>

namespace {

constexpr int secondsTextLength = 19;
constexpr int millisecondsTextLength = 23;

std::atomic<bool> showMilliseconds{false};

// Whether a time is shown with its milliseconds: as the setting says, unless the time is known
// to the second only.
bool withMilliseconds(bool wholeSeconds = false)
{
    return !wholeSeconds && showMilliseconds.load(std::memory_order_relaxed);
}

int timeTextLength(bool wholeSeconds = false)
{
    return withMilliseconds(wholeSeconds) ? millisecondsTextLength : secondsTextLength;
}

QString timeFormat(bool wholeSeconds = false)
{
    return withMilliseconds(wholeSeconds) ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")
                                          : QStringLiteral("yyyy-MM-dd hh:mm:ss");
}

// What QDateTime::toString(recordTimeFormat()) gives for a day (a Julian day) and a time of
// that day in ms, without parsing the format for every record, valid until the next call on
// this thread; null for the years beyond four digits, left to toString. Always written with
// the milliseconds; the caller takes timeTextLength() characters.
const char *formatClock(qint64 day, int msecs)
{
    auto put = [](char *at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            at[i] = char('0' + value % 10);
            value /= 10;
        }
    };
    // Records come in time order about once a second: most share the date, many the minute
    // of the one before, so only what changed is written again. This pays: written whole for
    // every row, the export of a long table takes about an eighth longer (bench_program
    // export).
    thread_local qint64 lastDay = std::numeric_limits<qint64>::min();
    thread_local int lastSecond = -1;
    thread_local char last[millisecondsTextLength];
    const int second = msecs / 1000;
    if (day != lastDay) {
        int y = 0;
        int m = 0;
        int d = 0;
        QDate::fromJulianDay(day).getDate(&y, &m, &d);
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

// formatClock of the time's own date and clock; null for invalid times too.
const char *formatTime(const QDateTime &time)
{
    if (!time.isValid())
        return nullptr;
    return formatClock(time.date().toJulianDay(), time.time().msecsSinceStartOfDay());
}

// formatClock of a time since the epoch in local time, with the local time's offset from UTC
// in ms; null for RecordStore::noTime too.
const char *formatTime(qint64 msecs, qint64 &offset)
{
    constexpr qint64 day = 24 * 3600 * 1000;
    constexpr qint64 julianDayOfEpoch = 2440588;
    if (msecs == RecordStore::noTime || !localOffsetMs(msecs, &offset))
        return nullptr;
    const qint64 clock = msecs + offset;
    const qint64 days = clock >= 0 ? clock / day : (clock + 1) / day - 1;
    return formatClock(days + julianDayOfEpoch, int(clock - days * day));
}

const char *formatTime(qint64 msecs)
{
    qint64 offset = 0;
    return formatTime(msecs, offset);
}

// "+01:00", "-03:30", "+00:00"
QString offsetText(int seconds)
{
    const QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(sign)
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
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

// The CSV form of the texts a record shares with the others of its kind (its SharedText
// columns), made once and kept while rows of that kind follow. A kind's texts are never freed,
// so their address names them. Side by side with the plain field writer this pays a fifth of
// the export's time (bench_records).
struct EncodedTexts
{
    const DmmData::Texts *texts = nullptr;
    QByteArray fields[recordColumnCount];
};

const EncodedTexts &encodedTexts(const DmmData::Texts *texts)
{
    constexpr int slotCount = 16;
    thread_local EncodedTexts cache[slotCount];
    EncodedTexts &slot = cache[(quintptr(texts) * 0x9E3779B97F4A7C15ull) >> 60];
    static_assert(slotCount == 16, "the slot index takes the hash's top four bits");
    if (slot.texts != texts) {
        for (const RecordColumnInfo &column : recordColumnTable) {
            if (column.kind == RecordColumnKind::SharedText)
                slot.fields[int(column.id)] = CsvExport::field(texts->*column.text).toUtf8();
        }
        slot.texts = texts;
    }
    return slot;
}

} // namespace

TableColumn RecordColumnInfo::tableColumn() const
{
    return {QCoreApplication::translate("Widget", title), widthWeight};
}

QStringList recordColumnSourceTitles()
{
    QStringList titles;
    for (const RecordColumnInfo &column : recordColumnTable)
        titles << QString::fromLatin1(column.title);
    return titles;
}

QList<TableColumn> recordColumns()
{
    QList<TableColumn> columns;
    for (const RecordColumnInfo &column : recordColumnTable)
        columns.append(column.tableColumn());
    return columns;
}

namespace {

QString timeText(const DmmData &record)
{
    return recordTimeText(record.time());
}

// recordTimeText of a time in ms since the epoch, without milliseconds when it is known to the
// second only.
QString timeText(qint64 msecs, bool wholeSeconds)
{
    if (const char *text = formatTime(msecs))
        return QString::fromLatin1(text, timeTextLength(wholeSeconds));
    if (msecs == RecordStore::noTime)
        return QString();
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(timeFormat(wholeSeconds));
}

QString timeText(const RecordRow &record)
{
    return timeText(record.msecs(), record.shared().wholeSeconds);
}

} // namespace

template <typename Reading> QVariant recordCell(const Reading &record, int row, int column)
{
    if (column < 0 || column >= recordColumnCount)
        return QVariant();
    const RecordColumnInfo &info = recordColumnTable[column];
    switch (info.kind) {
    case RecordColumnKind::RowNumber:
        return row + 1;
    case RecordColumnKind::Time:
        return timeText(record);
    case RecordColumnKind::SharedText:
        return record.texts().*info.text;
    case RecordColumnKind::ValueText:
        return record.valueText();
    }
    return QVariant();
}

template QVariant recordCell<DmmData>(const DmmData &, int, int);
template QVariant recordCell<RecordRow>(const RecordRow &, int, int);

void addRecordCsvFields(const RecordRow &record, int row, int columnCount, CsvLine &line)
{
    const EncodedTexts *shared = nullptr;
    everyRecordColumn([&](auto id) {
        constexpr const RecordColumnInfo &column = recordColumn(decltype(id)::value);
        if (int(column.id) >= columnCount)
            return false;
        if constexpr (column.kind == RecordColumnKind::RowNumber) {
            if (row >= 0) {
                const RowNumberText number = rowNumberText(row + 1);
                line.addPlainAscii(number.text, number.length);
            } else {
                line.addNumber(row + 1);
            }
        } else if constexpr (column.kind == RecordColumnKind::Time) {
            if (const char *text = formatTime(record.msecs()))
                line.addPlainAscii(text, timeTextLength(record.shared().wholeSeconds));
            else
                line.addField(timeText(record));
        } else if constexpr (column.kind == RecordColumnKind::SharedText) {
            if (!shared)
                shared = &encodedTexts(&record.texts());
            line.addEncoded(shared->fields[int(column.id)]);
        } else {
            static_assert(column.kind == RecordColumnKind::ValueText, "a kind without a field");
            int length = 0;
            if (const char *text = record.shortValueText(&length))
                line.addLatin1Field(text, length);
            else
                line.addField(record.valueText());
        }
        return true;
    });
    for (int column = recordColumnCount; column < columnCount; ++column)
        line.addField(QString());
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
    return timeFormat();
}

QString recordTimeText(const QDateTime &time)
{
    if (const char *text = formatTime(time))
        return QString::fromLatin1(text, timeTextLength());
    return time.toString(recordTimeFormat());
}

QString recordTimeText(qint64 msecs)
{
    return timeText(msecs, false);
}

QString recordIsoTimeText(const QDateTime &time)
{
    // Qt leaves the offset out for local times; at a daylight-saving change it is what tells
    // the two same-looking hours apart.
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) +
           offsetText(time.offsetFromUtc());
}

QString recordIsoTimeText(qint64 msecs)
{
    qint64 offset = 0;
    const char *clock = formatTime(msecs, offset);
    if (!clock)
        return msecs == RecordStore::noTime ? QString() : recordIsoTimeText(recordLocalTime(msecs));
    QString text = QString::fromLatin1(clock, millisecondsTextLength);
    text[10] = QLatin1Char('T');
    return text + offsetText(int(offset / 1000));
}

QDateTime recordLocalTime(qint64 msecs)
{
    return msecs == RecordStore::noTime ? QDateTime() : localTimeAt(msecs);
}
