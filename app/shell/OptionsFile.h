// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <vector>

// options.xml: the one settings file of the program. Reading is lenient on purpose: every
// element counts wherever it sits, only the first text after its start tag is taken, and
// whatever came before a damaged part stays usable.
namespace OptionsFile {

struct Entry
{
    QString key;
    QString text;
    // Those of the element; older versions read past them.
    QMap<QString, QString> attributes = {};
    // Elements written inside this one. Reading gives them as entries of their own, in their
    // place in the document: an element without text counts when it has attributes.
    std::vector<Entry> children = {};
};

// A larger file is not read: settings are a few kilobytes, and a planted huge file would cost
// seconds and gigabytes at every start.
constexpr qint64 maxSize = 1024 * 1024;

// Where options.xml lives: $METERDESK_OPTIONS when set, else next to the program when one is
// there that only the user can have written (a portable copy), else the user's configuration
// folder (~/.config/meterdesk).
QString location();

// The SampleRate setting in milliseconds. Text that is no number counts as 0, as for every
// integer setting; a number below 0 or above a day gives the default 1000, with a warning.
int sampleRate(const QString &text);

// The (element, text) pairs of the file in document order; empty when it cannot be opened, or
// (with a warning) when it is no regular file or larger than maxSize.
QList<Entry> read(const QString &fileName = location());

// Replaces the file with a root "options" holding the entries in their order, mode 0600 (its
// folder made with 0700 when missing). The old file stays untouched unless the new one was
// written completely and synced; a link in its place is never followed or replaced, nor is
// another user's file (ReplaceFile). On failure the system's reason goes to *reason.
bool write(const QList<Entry> &entries, const QString &fileName = location(),
           QString *reason = nullptr);

} // namespace OptionsFile
