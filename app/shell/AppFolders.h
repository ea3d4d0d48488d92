// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Where the program keeps the user's files, and how it keeps them private: files of mode 0600
// in folders of mode 0700, never written through a link (each replaced whole by ReplaceFile).
namespace AppFolders {

// $XDG_CONFIG_HOME/meterdesk, normally ~/.config/meterdesk: options.xml.
QString configFolder();
// $XDG_DATA_HOME/meterdesk, normally ~/.local/share/meterdesk: the journal and recordings.
QString dataFolder();

// Creates the folder and its missing parents with mode 0700; true when the folder is there,
// else errno says why. Folders that exist are left as they are, but one found on the way that
// isTrustedFolder refuses is not used: *refusal then says why, naming it (errno is EPERM).
bool makePrivateFolder(const QString &path, QString *refusal = nullptr);

// False, with a reason naming it, for a folder that is a link to a folder of another user or
// one that others may write: what goes there could be read, planted or replaced by them. A
// folder that is no link, or nothing at all, is trusted.
bool isTrustedFolder(const QString &path, QString *reason = nullptr);

// A file others cannot have planted or changed: a regular file, not a link, in a folder that,
// like the file, belongs to the user (not root) and is writable by nobody else.
bool isUsersOwnFile(const QString &path);

// Moves what the folders of earlier versions ("Velmor QM-5807") hold into the new ones. A file
// the new folder already has stays where it is, so this happens once.
void moveOldFiles();

} // namespace AppFolders
