#include "RecordFormat.h"

#include "CsvExport.h"
#include "DmmData.h"

#include <QDateTime>

#include <cstring>
#include <limits>

namespace {

constexpr int timeTextLength = 19;

// What QDateTime::toString("yyyy-MM-dd hh:mm:ss") gives, without parsing the format for every
// record; false for the times left to toString (invalid ones, years beyond four digits).
bool formatTime(const QDateTime &time, char (&out)[timeTextLength])
{
    if (!time.isValid())
        return false;
    auto put = [&out](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            out[at + i] = char('0' + value % 10);
            value /= 10;
        }
    };
    // Records come in time order, so most share the date of the one before.
    thread_local qint64 lastDay = std::numeric_limits<qint64>::min();
    thread_local char lastDate[10];
    const QDate date = time.date();
    const qint64 day = date.toJulianDay();
    if (day != lastDay) {
        int y = 0;
        int m = 0;
        int d = 0;
        date.getDate(&y, &m, &d);
        if (y < 0 || y > 9999)
            return false;
        put(0, y, 4);
        out[4] = '-';
        put(5, m, 2);
        out[7] = '-';
        put(8, d, 2);
        memcpy(lastDate, out, sizeof lastDate);
        lastDay = day;
    } else {
        memcpy(out, lastDate, sizeof lastDate);
    }
    const int seconds = time.time().msecsSinceStartOfDay() / 1000;
    out[10] = ' ';
    put(11, seconds / 3600, 2);
    out[13] = ':';
    put(14, seconds / 60 % 60, 2);
    out[16] = ':';
    put(17, seconds % 60, 2);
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
            char text[timeTextLength];
            if (formatTime(record.time(), text))
                line.addPlainAscii(text, timeTextLength);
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

QString recordTimeText(const QDateTime &time)
{
    char text[timeTextLength];
    if (formatTime(time, text))
        return QString::fromLatin1(text, timeTextLength);
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString csvLine(const QStringList &fields)
{
    return fields.join(QLatin1Char(','));
}
