// SPDX-License-Identifier: MIT
#include "DesktopBus.h"

#include "PrivateModule.h"

std::unique_ptr<DesktopBus> DesktopBus::load()
{
    auto *factory = reinterpret_cast<DesktopBusFactory *>(
        resolvePrivateModule(QStringLiteral("MeterDesktopBus"), "meterdeskDesktopBus",
                             "The session bus module MeterDesktopBus was not found: no sleep "
                             "inhibition and no notifications."));
    return std::unique_ptr<DesktopBus>(factory ? factory() : nullptr);
}
