// SPDX-License-Identifier: MIT
#include "meterplatform/HidWatcher.h"

#include <QSocketNotifier>

// Turns events from the C-level HID monitor into Qt signals. The constructor opens the monitor and
// hangs a read notifier on its descriptor; when that fires, takeEvents drains the waiting events
// and emits arrived or removed with a record that fromInfo has built, decoding the C strings as
// UTF-8.
HidRecord HidRecord::fromInfo(const mp_hid_info &info)
{
    HidRecord record;
    record.path = QString::fromUtf8(info.path);
    record.description = QString::fromUtf8(info.description);
    record.hardwareId = QString::fromUtf8(info.hardware_id);
    record.physicalObjectName = QString::fromUtf8(info.physical_object_name);
    record.enumeratorName = QString::fromUtf8(info.enumerator_name);
    record.manufacturer = QString::fromUtf8(info.manufacturer);
    record.product = QString::fromUtf8(info.product);
    record.serialNumber = QString::fromUtf8(info.serial_number);
    record.indexedString1 = QString::fromUtf8(info.indexed_string1);
    record.vendorId = info.vendor_id;
    record.productId = info.product_id;
    record.releaseNumber = info.release_number;
    record.inputReportLength = info.input_report_length;
    record.outputReportLength = info.output_report_length;
    record.featureReportLength = info.feature_report_length;
    return record;
}

HidWatcher::HidWatcher(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<HidRecord>("HidRecord");
    m_monitor = mp_hid_monitor_open();
    // With no monitor there is no notifier either, so takeEvents is not triggered.
    if (!m_monitor)
        return;
    m_notifier = new QSocketNotifier(mp_hid_monitor_fd(m_monitor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HidWatcher::takeEvents);
}

HidWatcher::~HidWatcher()
{
    // The notifier must stop watching before the monitor's descriptor closes.
    delete m_notifier;
    mp_hid_monitor_close(m_monitor);
}

void HidWatcher::takeEvents()
{
    mp_hid_event event;
    // One activation may stand for several events, so the loop runs until the monitor stops
    // returning 1.
    while (m_monitor && mp_hid_monitor_next(m_monitor, &event) == 1) {
        HidRecord record = HidRecord::fromInfo(event.info);
        // When the info carries no path, the event's own path still tells receivers which device
        // is meant.
        if (record.path.isEmpty())
            record.path = QString::fromUtf8(event.path);
        if (event.kind == MP_HID_ARRIVAL)
            emit arrived(record);
        else if (event.kind == MP_HID_REMOVAL)
            emit removed(record);
    }
}
