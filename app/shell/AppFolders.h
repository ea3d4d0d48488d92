// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QFileDevice;

// Where the program keeps the user's files, and how it keeps them private: files of mode 0600
// in folders of mode 0700, never written through a link.
namespace AppFolders {

// $XDG_CONFIG_HOME/meterdesk, normally ~/.config/meterdesk: options.xml.
QString configFolder();
// $XDG_DATA_HOME/meterdesk, normally ~/.local/share/meterdesk: the journal and recordings.
QString dataFolder();

// Creates the folder and its missing parents with mode 0700; true when the folder is there,
// else errno says why. Folders that exist are left as they are.
bool makePrivateFolder(const QString &path);

// Gives an open file mode 0600.
bool makePrivate(QFileDevice *file);

// A file others cannot have planted or changed: a regular file, not a link, in a folder that,
// like the file, belongs to the user (not root) and is writable by nobody else.
bool isUsersOwnFile(const QString &path);

// Moves what the folders of earlier versions ("Velmor QM-5807") hold into the new ones. A file
// the new folder already has stays where it is, so this happens once.
void moveOldFiles();

} // namespace AppFolders
