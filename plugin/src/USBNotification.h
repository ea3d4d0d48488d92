// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class HidWatcher;
struct HidRecord;
class Tamrix;

// Turns the HID layer's arrival and removal records into the plug-in's notifications. Lives in
// the owner's thread; never shown, it has no window.
class USBNotification : public QObject
{
    Q_OBJECT
public:
    explicit USBNotification(Tamrix *owner);
    ~USBNotification() override;

signals:
    void removed();
    void arrival();

private slots:
    void slotArrived(const HidRecord &record);
    void slotRemoved(const HidRecord &record);

private:
    Tamrix *m_owner;
    HidWatcher *m_watcher;
};
