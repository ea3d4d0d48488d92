#include "ExportNames.h"

#include <QFileInfo>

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
    return {pattern.arg(dir, base + QLatin1String("_1"), suffix),
            pattern.arg(dir, base + QLatin1String("_2"), suffix)};
}
