// SPDX-License-Identifier: MIT
#include "Tamrix.h"

#include "HIDEnumeration.h"
#include "SLABHIDtoUART.h"

// Drives one bridge through a library handle that is shared between threads. open() finds the
// device by its path, stores the handle, configures the UART and only then marks the device open.
// After that readOnce() fetches bytes and hands them to deliver(), while write() and cancelRead()
// may come from elsewhere. m_handleMutex guards changes of the handle, so write() and cancelRead()
// test it again under the lock. close() undoes all this and does nothing on a device that is not
// open.
Tamrix::Tamrix(quint16 vendorId, quint16 productId, QObject *parent)
    : HIDDevice(vendorId, productId, parent)
{}

Tamrix::~Tamrix()
{
    // Named with its class because virtual calls in a destructor do not reach further derived
    // classes; the handle must be released before the base class is destroyed.
    Tamrix::close();
}

QList<HIDDeviceInfo> Tamrix::enumerate()
{
    return hidenum::selectBridges(hidenum::listInterfaces(), isTamrix, ModelTamrix, m_vendorId,
                                  m_productId);
}

bool Tamrix::init()
{
    return true;
}

bool Tamrix::open(const HIDDeviceInfo &info)
{
    if (isOpen())
        return false;
    uint32_t count = 0;
    // The library addresses devices by a number among those with these IDs, so the path has to be
    // translated into a number first.
    if (HidUart_GetNumDevices(&count, m_vendorId, m_productId) != HIDUART_SUCCESS || count == 0)
        return false;

    HidUartDevice handle = nullptr;
    for (uint32_t number = 0; number < count && !handle; ++number) {
        char path[HIDUART_MAX_STRING_LENGTH] = {};
        if (HidUart_GetString(number, m_vendorId, m_productId, path, HIDUART_GET_PATH_STR) !=
            HIDUART_SUCCESS)
            continue;
        // Only the library's path is converted here: info.devicePath must already be in upper
        // case, as Portivo::openDevice() makes it, or nothing matches.
        if (QString::fromLocal8Bit(path).toUpper() != info.devicePath)
            continue;
        // The loop runs on while the handle is null, so a failed open must leave it null.
        if (HidUart_Open(&handle, number, m_vendorId, m_productId) != HIDUART_SUCCESS)
            handle = nullptr;
    }
    if (!handle)
        return false;

    {
        QMutexLocker lock(&m_handleMutex);
        m_handle = handle;
    }
    HIDDevice::open(info);
    if (!configure(m_baudrate, loopReadTimeout(), m_writeTimeout)) {
        QMutexLocker lock(&m_handleMutex);
        HidUart_CancelIo(m_handle);
        HidUart_Close(m_handle);
        m_handle = nullptr;
        // Released before the base class closes, because cancelRead() takes the same mutex. The
        // device was never marked open, so neither opened nor closed is emitted on this path.
        lock.unlock();
        HIDDevice::close();
        return false;
    }
    setOpened(true);
    emit opened();
    return true;
}

bool Tamrix::write(const byte *data, int len)
{
    if (!isOpen() || len < 0)
        return false;
    QMutexLocker lock(&m_handleMutex);
    if (!m_handle)
        return false;
    uint32_t written = 0;
    return HidUart_Write(m_handle, data, uint32_t(len), &written) == HIDUART_SUCCESS;
}

void Tamrix::close()
{
    // Makes a second call harmless and keeps closed to one emission per successful open.
    if (!isOpen())
        return;
    HIDDevice::close();
    {
        QMutexLocker lock(&m_handleMutex);
        if (m_handle) {
            HidUart_CancelIo(m_handle);
            HidUart_Close(m_handle);
            m_handle = nullptr;
        }
    }
    setOpened(false);
    emit closed();
}

bool Tamrix::configure(quint32 baudrate, quint32 readTimeout, quint32 writeTimeout)
{
    if (!m_handle)
        return false;
    uint32_t currentBaud = 0;
    uint8_t dataBits = 0, parity = 0, stopBits = 0, flowControl = 0;
    // The current settings are read first so that data bits, parity, stop bits and flow control
    // can be written back unchanged with the new baud rate.
    if (HidUart_GetUartConfig(m_handle, &currentBaud, &dataBits, &parity, &stopBits,
                              &flowControl) != HIDUART_SUCCESS)
        return false;
    if (HidUart_SetUartConfig(m_handle, baudrate, dataBits, parity, stopBits, flowControl) !=
        HIDUART_SUCCESS)
        return false;
    return HidUart_SetTimeouts(m_handle, readTimeout, writeTimeout) == HIDUART_SUCCESS;
}

bool Tamrix::readOnce()
{
    // False means a failed read; a closed device counts as nothing to read.
    if (!isOpen())
        return true;
    uint32_t got = 0;
    // The mutex is not held here: a waiting read would otherwise keep cancelRead() from getting
    // through to end it.
    const HidUartStatus status =
        HidUart_Read(m_handle, m_readBuffer, uint32_t(sizeof m_readBuffer), &got);
    // A time-out is normal on a quiet line and may still have brought some bytes, which are
    // delivered below.
    if (status != HIDUART_SUCCESS && status != HIDUART_READ_TIMED_OUT)
        return false;
    if (got > 0)
        deliver(m_readBuffer, int(got));
    return true;
}

void Tamrix::cancelRead()
{
    // The worker may close the handle on a removal meanwhile.
    QMutexLocker lock(&m_handleMutex);
    if (m_handle)
        HidUart_CancelIo(m_handle);
}

bool Tamrix::isMyDevice(const HIDDeviceInfo &info) const
{
    return isTamrix(info, m_vendorId, m_productId);
}

bool Tamrix::isTamrix(const HIDDeviceInfo &info, quint16 vendorId, quint16 productId)
{
    // The IDs alone do not decide; the product text must contain the name too, in any case, so
    // "TAMRIX" passes and an empty text does not.
    return info.vendorId == vendorId && info.productId == productId &&
           info.product.contains(QLatin1String("Tamrix"), Qt::CaseInsensitive);
}

// The device gets no parent, since Qt refuses to move an object with a parent to another thread.
TamrixController::TamrixController(quint16 vendorId, quint16 productId, QObject *parent)
    : HIDController(new Tamrix(vendorId, productId), parent)
{}
