// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// One option of meterlog's command line.
struct UsageOption
{
    QStringList names; // a one-letter name first
    QString valueName; // empty for a switch
    QString description;
    QString defaultValue; // what the parser gives when the option is not set
};

// An exit status or an environment variable, with what it means.
struct UsageEntry
{
    QString name;
    QString meaning;
};

// meterlog's command line, its exit statuses and the environment it reads, in the one place
// that the parser, --help, the man page and the manual are all made from. Texts are plain:
// each output escapes them its own way.
struct MeterLogUsage
{
    QString summary;     // the man page's name line
    QString description; // paragraphs apart by a blank line
    QVector<UsageOption> options;
    QVector<UsageEntry> exitStatuses; // the status number as the name
    QVector<UsageEntry> environment;
};

const MeterLogUsage &meterLogUsage();
