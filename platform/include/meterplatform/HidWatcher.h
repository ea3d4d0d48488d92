// SPDX-License-Identifier: MIT
#pragma once

// Arrival and removal of HID interfaces as Qt signals, delivered in the thread that created
// the watcher.

#include "meterplatform/hid.h"

#include <QMetaType>
#include <QObject>
#include <QString>

class QSocketNotifier;

// A Qt copy of one HID interface record (mp_hid_info).
struct HidRecord
{
    QString path;
    QString description;
    QString hardwareId;
    QString physicalObjectName;
    QString enumeratorName;
    QString manufacturer;
    QString product;
    QString serialNumber;
    QString indexedString1;
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint16 releaseNumber = 0;
    quint16 inputReportLength = 0;
    quint16 outputReportLength = 0;
    quint16 featureReportLength = 0;

    static HidRecord fromInfo(const mp_hid_info &info);
};

Q_DECLARE_METATYPE(HidRecord)

class HidWatcher : public QObject
{
    Q_OBJECT
public:
    explicit HidWatcher(QObject *parent = nullptr);
    ~HidWatcher() override;

    // False when the layer offers no monitor (no backend); the watcher then stays silent.
    bool isWatching() const { return m_monitor != nullptr; }

signals:
    void arrived(const HidRecord &record);
    void removed(const HidRecord &record);

private slots:
    void takeEvents();

private:
    mp_hid_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
};
