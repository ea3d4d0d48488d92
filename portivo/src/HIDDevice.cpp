// SPDX-License-Identifier: MIT
#include "HIDDevice.h"

#include "HIDEnumeration.h"
#include "USBPNPDetector.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>

// The read loop's end; off unless asked for: QT_LOGGING_RULES="portivo.read.debug=true".
Q_LOGGING_CATEGORY(lcBridgeRead, "portivo.read", QtWarningMsg)

namespace {
// Pause after a failed read, until a removal notice closes the device or the stop comes.
constexpr quint32 ErrorPauseMs = 20;
} // namespace

HIDDevice::HIDDevice(quint16 vendorId, quint16 productId, QObject *parent)
    : QObject(parent), m_vendorId(vendorId), m_productId(productId),
      m_detector(new USBPNPDetector())
{
    qRegisterMetaType<HIDDeviceInfo>("HIDDeviceInfo");
    // No parent: the detector stays in this thread when the device moves to its worker, so
    // its notifications come queued into the worker.
    connect(m_detector, &USBPNPDetector::deviceDiscovered, this, &HIDDevice::slotDeviceDiscovered);
    connect(m_detector, &USBPNPDetector::deviceRemoved, this, &HIDDevice::slotDeviceRemoved);
}

HIDDevice::~HIDDevice()
{
    HIDDevice::close();
    delete m_detector;
}

QList<HIDDeviceInfo> HIDDevice::enumerate()
{
    QList<HIDDeviceInfo> mine;
    for (const HIDDeviceInfo &info : hidenum::listInterfaces()) {
        if (isMyDevice(info))
            mine.append(info);
    }
    return mine;
}

bool HIDDevice::open(const HIDDeviceInfo &info)
{
    QMutexLocker lock(&m_currentMutex);
    m_current = info;
    return true;
}

void HIDDevice::stopRead()
{
    {
        QMutexLocker lock(&m_stopMutex);
        m_stopRequested = true;
    }
    cancelRead();
}

void HIDDevice::allowRead()
{
    QMutexLocker lock(&m_stopMutex);
    m_stopRequested = false;
}

void HIDDevice::close()
{
    QMutexLocker lock(&m_currentMutex);
    m_current = HIDDeviceInfo();
}

bool HIDDevice::matchesIds(const HIDDeviceInfo &info) const
{
    return info.vendorId == m_vendorId && info.productId == m_productId;
}

bool HIDDevice::isMyDevice(const HIDDeviceInfo &info) const
{
    return matchesIds(info);
}

bool HIDDevice::isCurrent(const HIDDeviceInfo &info) const
{
    QMutexLocker lock(&m_currentMutex);
    return info.devicePath == m_current.devicePath;
}

HIDDeviceInfo HIDDevice::currentInfo() const
{
    QMutexLocker lock(&m_currentMutex);
    return m_current;
}

void HIDDevice::doRead()
{
    // Re-entry from the delivery of notifications below would nest a second loop.
    if (!isOpen() || m_reading)
        return;
    m_reading = true;
    for (;;) {
        {
            QMutexLocker lock(&m_stopMutex);
            if (m_stopRequested)
                break;
        }
        // A removal delivered below closes the device.
        if (!isOpen())
            break;
        if (!readOnce())
            QThread::msleep(qMin(loopReadTimeout(), ErrorPauseMs)); // no spinning on a dead handle
        // Arrival and removal wait in this thread's queue while the loop holds it.
        QCoreApplication::sendPostedEvents(this);
    }
    m_reading = false;
    qCDebug(lcBridgeRead, "HIDDevice::doRead finished.");
}

void HIDDevice::slotDeviceDiscovered(HIDDeviceInfo info)
{
    if (isMyDevice(info))
        emit deviceDiscovered(info);
}

void HIDDevice::slotDeviceRemoved(HIDDeviceInfo info)
{
    if (!matchesIds(info))
        return;
    if (isOpen() && isCurrent(info))
        close();
    emit deviceRemoved(info);
}

void HIDDevice::deliver(const byte *data, int len)
{
    if (len > 0)
        emit readyRead(data, len);
}
