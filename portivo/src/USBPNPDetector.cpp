// SPDX-License-Identifier: MIT
#include "USBPNPDetector.h"

#include "HIDEnumeration.h"

#include "meterplatform/HidWatcher.h"

// Turns raw watcher records into device descriptions. An arrival is announced only if the
// interface itself could be read; a removal needs just a path, since the device no longer answers.
// Both put the path in upper case, so the two descriptions of one interface can be matched.
USBPNPDetector::USBPNPDetector(QObject *parent) : QObject(parent), m_watcher(new HidWatcher(this))
{
    connect(m_watcher, &HidWatcher::arrived, this, &USBPNPDetector::onArrived);
    connect(m_watcher, &HidWatcher::removed, this, &USBPNPDetector::onRemoved);
}

USBPNPDetector::~USBPNPDetector() = default;

void USBPNPDetector::onArrived(const HidRecord &record)
{
    HIDDeviceInfo info;
    info.devicePath = record.path.toUpper();
    hidenum::fillFromRegistry(info, record, true);
    if (hidenum::fillFromInterface(info, record))
        emit deviceDiscovered(info);
}

void USBPNPDetector::onRemoved(const HidRecord &record)
{
    if (record.path.isEmpty())
        return;
    HIDDeviceInfo info;
    info.devicePath = record.path.toUpper();
    hidenum::fillFromRegistry(info, record, false);
    emit deviceRemoved(info);
}
