// SPDX-License-Identifier: MIT
#include "ExportNames.h"

#include <QDateTime>
#include <QFileInfo>

// Builds export file names from a chosen path or from a reading's time and function; nothing is
// created, and the disk is only asked whether a name without a suffix is an existing file.
QString ExportNames::withSuffix(const QString &name, const QString &suffix)
{
    const QFileInfo info(name);
    if (name.isEmpty() || !info.suffix().isEmpty() || (info.exists() && !info.isDir()))
        return name;
    return name + QLatin1Char('.') + suffix;
}

QStringList ExportNames::chartImages(const QString &name, bool bothCharts)
{
    if (!bothCharts)
        return {name};
    const QFileInfo info(name);
    const QString pattern = QStringLiteral("%1/%2.%3");
    const QString dir = info.absolutePath();
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    // The three-argument arg() fills all places in one pass, so a "%2" inside the directory or
    // name stays as it is.
    return {pattern.arg(dir, base + QLatin1String("_1"), suffix),
            pattern.arg(dir, base + QLatin1String("_2"), suffix)};
}

QString ExportNames::recordingName(const QDateTime &firstTime, const QString &function)
{
    QString safe;
    for (const QChar c : function) {
        const bool kept =
            c.isLetterOrNumber() || c == QLatin1Char(' ') || QStringLiteral("+-_.()").contains(c);
        safe += kept ? c : QLatin1Char('_');
    }
    // The clock is written with dashes because Windows allows no colon in a file name.
    QString name = firstTime.toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"));
    safe = safe.trimmed();
    if (!safe.isEmpty())
        name += (name.isEmpty() ? QString() : QStringLiteral(" ")) + safe;
    // A name ending in a dot or a blank is a trap on other systems the file may travel to.
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    // Nothing is left when the time is invalid, which gives an empty text, and the function is
    // blank or only dots.
    return name.isEmpty() ? QStringLiteral("recording") : name;
}
