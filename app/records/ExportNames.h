// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

class QDateTime;

// File names of the exports, from what the save dialog returned.
class ExportNames
{
public:
    // Save dialogs on Linux do not add the suffix their filter names: a name without a suffix
    // gets it, unless it is an existing file the user picked as it is.
    static QString withSuffix(const QString &name, const QString &suffix);

    // The picture files of the charts: the chosen name for one chart; for both (AC+DC)
    // "<dir>/<name>_1.<suffix>" and "<dir>/<name>_2.<suffix>", where <name> keeps everything
    // up to the last dot so that different chosen names never give the same files.
    static QStringList chartImages(const QString &name, bool bothCharts);

    // The name a recording is saved under, without a suffix: its first time stamp and its
    // function, "2026-12-20 10-15-30 DCV". Characters that do not belong in a file name (a
    // function may hold "/" or "%") become "_".
    static QString recordingName(const QDateTime &firstTime, const QString &function);
};
