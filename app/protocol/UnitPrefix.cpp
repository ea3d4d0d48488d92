// SPDX-License-Identifier: MIT
#include "UnitPrefix.h"

// Defines the unit symbols the mode tables use and the prefix table that prefixMultiplier
// searches. The symbols are ordinary globals, unlike the table, so static objects in other source
// files must not count on them during their own initialisation.
const QString unitVolt = QStringLiteral("V");
const QString unitHertz = QStringLiteral("Hz");
const QString unitPercent = QStringLiteral("%");
// Given by code point, so the symbol doesn't depend on the source file's encoding.
const QString unitOhm = QString(QChar(0x03A9));
const QString unitFarad = QStringLiteral("F");
const QString unitCelsius = QString(QChar(0x2103));
const QString unitFahrenheit = QString(QChar(0x2109));
const QString unitAmpere = QStringLiteral("A");
const QString unitNone;

const QVector<UnitPrefix> &unitPrefixes()
{
    // Built on first use, so code running during static initialisation can rely on it too.
    static const QVector<UnitPrefix> table = {
        {1e12, QStringLiteral("T")},
        {1e9, QStringLiteral("G")},
        {1e6, QStringLiteral("M")},
        {1e3, QStringLiteral("k")},
        {1e3, QStringLiteral("K")},
        {1.0, QStringLiteral(" ")},
        {1.0, QString()},
        {1e-3, QStringLiteral("m")},
        {1e-6, QStringLiteral("u")},
        {1e-9, QStringLiteral("n")},
        {1e-12, QStringLiteral("p")},
    };
    return table;
}

double prefixMultiplier(const QString &symbol)
{
    for (const UnitPrefix &prefix : unitPrefixes()) {
        // Case matters: "m" gives 1e-3 but "M" 1e6.
        if (prefix.symbol == symbol)
            return prefix.multiplier;
    }
    return 1.0;
}
