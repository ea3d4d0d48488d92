// SPDX-License-Identifier: MIT
#include "DesktopBus.h"

#include <QCoreApplication>
#include <QLibrary>

std::unique_ptr<DesktopBus> DesktopBus::load()
{
    // Where the installation puts our libraries, then the build tree's lib/: as the program's
    // RUNPATH has them, which dlopen does not take from the program.
    const QString programDir = QCoreApplication::applicationDirPath();
    for (const QString &folder :
         {programDir + QStringLiteral("/" METERDESK_PRIVATE_LIBDIR_FROM_BINDIR),
          programDir + QStringLiteral("/../lib")}) {
        QLibrary module(folder + QStringLiteral("/MeterDesktopBus"));
        if (auto *factory =
                reinterpret_cast<DesktopBusFactory *>(module.resolve("meterdeskDesktopBus")))
            return std::unique_ptr<DesktopBus>(factory());
    }
    qWarning("The session bus module MeterDesktopBus was not found: no sleep inhibition and no "
             "notifications.");
    return nullptr;
}
