// SPDX-License-Identifier: MIT
#pragma once

// Arrival and removal of HID interfaces as filled device descriptions, emitted in the thread
// that created the detector.

#include "Portivo.h"

class HidWatcher;
struct HidRecord;

class USBPNPDetector : public QObject
{
    Q_OBJECT
public:
    explicit USBPNPDetector(QObject *parent = nullptr);
    ~USBPNPDetector() override;

signals:
    // Path, database texts, IDs, HID strings and feature report length of the new interface.
    void deviceDiscovered(HIDDeviceInfo info);
    // Path, database texts and IDs only: the interface is gone, nothing more can be read.
    void deviceRemoved(HIDDeviceInfo info);

private slots:
    void onArrived(const HidRecord &record);
    void onRemoved(const HidRecord &record);

private:
    HidWatcher *m_watcher;
};
