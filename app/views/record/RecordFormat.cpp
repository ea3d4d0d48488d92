#include "RecordFormat.h"

#include "DmmData.h"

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
        return record.time().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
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
