// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QCoreApplication;
class QTranslator;

// The program's name in the window title and as the application name.
extern const QString appDisplayName;

// What the application object must know before it is made: the window scales with the
// screen's pixel density (QT_SCALE_FACTOR too), and icons and pixmaps take their @2x pictures
// there instead of being stretched.
void setApplicationAttributes();

// Once the application object is made: its style, of the kind it would have, keeps the standard
// icons that every tool bar and dock asks for (SharedIconStyle).
void setApplicationStyle();

// The Language value of options.xml, empty when the file or the element is missing.
QString readLanguageSetting();

// The first existing file of that name in the working directory, the program's directory and
// the installed data folder (share/meterdesk beside the program's bin); that last path when
// there is none.
QString findDataFile(const QString &name);

// Installs the translator in the application when the language is "OTHER", loaded from
// "OTHER.qm" if that can be found; returns whether it was installed. qtTranslator, when given,
// gets Qt's own Chinese texts and is installed when they are found.
bool installTranslation(const QString &language, QTranslator *translator,
                        QCoreApplication *application, QTranslator *qtTranslator = nullptr);
