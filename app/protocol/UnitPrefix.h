// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QVector>

// One unit prefix: its symbol as the meter and the chart write it, and its multiplier.
struct UnitPrefix
{
    double multiplier;
    QString symbol;
};

// The process-wide prefix table, sorted by descending multiplier ("T" .. "p"). The chart scans
// it from the front and takes the first entry not above a magnitude, so the order matters:
// "k" before "K", the blank before the empty symbol.
const QVector<UnitPrefix> &unitPrefixes();

// Multiplier of the first entry whose symbol equals `symbol` exactly; 1.0 when none does.
double prefixMultiplier(const QString &symbol);

// Unit symbols of the mode tables. The CSV export and the printout reproduce them unchanged, so
// each non-ASCII symbol is one fixed UTF-16 code unit.
extern const QString unitVolt;       // "V"
extern const QString unitHertz;      // "Hz"
extern const QString unitPercent;    // "%"
extern const QString unitOhm;        // U+03A9 GREEK CAPITAL LETTER OMEGA
extern const QString unitFarad;      // "F"
extern const QString unitCelsius;    // U+2103 DEGREE CELSIUS
extern const QString unitFahrenheit; // U+2109 DEGREE FAHRENHEIT
extern const QString unitAmpere;     // "A"
extern const QString unitNone;       // hFE, Live, NCV
