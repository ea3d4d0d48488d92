// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <memory>

// What the window asks of the desktop over the session bus: not to suspend the machine while
// it records, and a notification now and then. The bus's code is a module of its own
// (MeterDesktopBus, with SleepInhibitor and DesktopNotifier), loaded at the first request:
// linked into the program, the bus library and the ones below it would be loaded at every
// start, for a good part of the start-up's time.
class DesktopBus
{
public:
    virtual ~DesktopBus() = default;
    virtual void setSleepInhibited(bool on, const QString &reason) = 0;
    virtual void notify(const QString &summary, const QString &body) = 0;

    // Null when the module cannot be loaded: then nothing is asked, as without a bus.
    static std::unique_ptr<DesktopBus> load();
};

// The module's entry point, meterdeskDesktopBus.
using DesktopBusFactory = DesktopBus *();
