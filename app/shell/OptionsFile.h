#pragma once

#include <QList>
#include <QString>

// options.xml: the one settings file of the program. Reading is lenient on purpose: every
// element counts wherever it sits, only the first text after its start tag is taken, and
// whatever came before a damaged part stays usable.
namespace OptionsFile {

struct Entry
{
    QString key;
    QString text;
};

// Where options.xml lives: $METERDESK_OPTIONS when set, else the program's directory when it
// is writable, else the user's configuration directory.
QString location();

// The (element, text) pairs of the file in document order; empty when it cannot be opened.
QList<Entry> read(const QString &fileName = location());

// Replaces the file with a root "options" holding the entries in their order. The old file
// stays untouched unless the new one was written completely. On failure the system's reason
// goes to *reason.
bool write(const QList<Entry> &entries, const QString &fileName = location(),
           QString *reason = nullptr);

} // namespace OptionsFile
