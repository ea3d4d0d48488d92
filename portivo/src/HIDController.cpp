// SPDX-License-Identifier: MIT
#include "HIDController.h"

#include "HIDDevice.h"

#include <QByteArray>
#include <QThread>

namespace {
// How long close() waits for the thread, in milliseconds, before it cancels the read again.
constexpr unsigned long CancelRepeatMs = 10;
}

// The thread is not started here. open() and write() still call the device from the caller's
// thread; the worker runs the read loop and the queued notifications.
HIDController::HIDController(HIDDevice *device, QObject *parent)
    : QObject(parent), m_device(device), m_thread(new QThread())
{
    qRegisterMetaType<HIDDeviceInfo>("HIDDeviceInfo");
    m_device->init();
    m_device->moveToThread(m_thread);

    // The connection type is chosen at each emit: readData is queued into the worker, while
    // opened, emitted inside open(), arrives directly.
    connect(this, &HIDController::readData, m_device, &HIDDevice::doRead);
    connect(m_device, &HIDDevice::opened, this, &HIDController::opened);
    connect(m_device, &HIDDevice::closed, this, &HIDController::closed);
    connect(m_device, &HIDDevice::deviceDiscovered, this, &HIDController::deviceDiscovered);
    connect(m_device, &HIDDevice::deviceRemoved, this, &HIDController::deviceRemoved);
    // The device reuses its read buffer for the next read while a queued delivery would still
    // point into it, so every delivery takes a copy of its own bytes.
    connect(m_device, &HIDDevice::readyRead, this, &HIDController::copyReadBytes,
            Qt::DirectConnection);
}

HIDController::~HIDController()
{
    // Joins the worker first, so the device is not deleted under a running loop.
    HIDController::close();
    delete m_device;
    delete m_thread;
}

QList<HIDDeviceInfo> HIDController::enumerate()
{
    return m_device->enumerate();
}

bool HIDController::open(const HIDDeviceInfo &info)
{
    if (!m_device->open(info))
        return false;
    // Started only after a successful open. Its event loop is what picks up the queued readData
    // and calls doRead.
    m_thread->start(QThread::InheritPriority);
    startRead();
    return true;
}

void HIDController::close()
{
    m_device->stopRead();
    // Takes effect only when doRead returns to the event loop, hence the stop before it. For a
    // thread that is not running, wait() returns true at once.
    m_thread->quit();
    // The loop may have gone into its next read just after the cancel.
    while (!m_thread->wait(CancelRepeatMs))
        m_device->cancelRead();
    m_device->close();
}

void HIDController::write(const byte *data, int len)
{
    if (m_device->isOpen())
        m_device->write(data, len);
}

void HIDController::startRead()
{
    if (m_device->isOpen() && !m_device->isReading()) {
        m_device->allowRead();
        emit readData();
    }
}

bool HIDController::isActive() const
{
    return m_device->isOpen();
}

HIDDeviceInfo HIDController::activeDevice() const
{
    return m_device->currentInfo();
}

void HIDController::setBaudrate(quint32 baudrate)
{
    m_device->setBaudrate(baudrate);
}

void HIDController::setReadTimeout(quint32 timeout)
{
    m_device->setReadTimeout(timeout);
}

void HIDController::setWriteTimeout(quint32 timeout)
{
    m_device->setWriteTimeout(timeout);
}

// Runs in the worker. The lambda owns the copy, so the pointer given to readyRead is valid only
// during that emit. Deliveries still queued when the controller is deleted are dropped.
void HIDController::copyReadBytes(const byte *data, int len)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), len);
    QMetaObject::invokeMethod(
        this,
        [this, bytes] {
            emit readyRead(reinterpret_cast<const byte *>(bytes.constData()), bytes.size());
        },
        Qt::QueuedConnection);
}
