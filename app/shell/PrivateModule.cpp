// SPDX-License-Identifier: MIT
#include "PrivateModule.h"

#include <QCoreApplication>
#include <QLibrary>

// Tries the folders in order and returns the first match; a library that loads but lacks the
// symbol moves the search on just as a missing one does.
QFunctionPointer resolvePrivateModule(const QString &name, const char *symbol, const char *warning)
{
    const QString programDir = QCoreApplication::applicationDirPath();
    for (const QString &folder :
         {programDir + QStringLiteral("/" METERDESK_PRIVATE_LIBDIR_FROM_BINDIR),
          programDir + QStringLiteral("/../lib")}) {
        // Never unloaded: what the module made may outlive this.
        if (QFunctionPointer found = QLibrary(folder + QLatin1Char('/') + name).resolve(symbol))
            return found;
    }
    // Passed as an argument, so a percent sign in it is printed as it stands.
    qWarning("%s", warning);
    return nullptr;
}
