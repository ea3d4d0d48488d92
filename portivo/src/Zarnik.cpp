// SPDX-License-Identifier: MIT
#include "Zarnik.h"

#include "HIDEnumeration.h"
#include "ZarnikInternal.h"

namespace {
// Start of the four baud rate bytes in the chip's configuration, highest byte first.
constexpr int BaudOffset = 6;
// With this report length write() sends up to 63 bytes per report.
constexpr quint16 ZarnikFeatureReportLength = 65;
} // namespace

Zarnik::Zarnik(quint16 vendorId, quint16 productId, QObject *parent)
    : HIDDevice(vendorId, productId, parent)
{}

Zarnik::~Zarnik()
{
    Zarnik::close();
}

QList<HIDDeviceInfo> Zarnik::enumerate()
{
    return hidenum::selectBridges(hidenum::listInterfaces(), isZarnik, ModelZarnik, m_vendorId,
                                  m_productId);
}

bool Zarnik::init()
{
    return ZarnikDllInt() == 1;
}

bool Zarnik::open(const HIDDeviceInfo &info)
{
    if (isOpen())
        return false;
    const QByteArray path = info.devicePath.toLocal8Bit();
    // The chip is opened directly by its path, with no search through numbered devices.
    const ZARNIK_HANDLE handle = ZarnikOpenDevicePath(path.constData());
    if (handle == ZARNIK_INVALID_HANDLE)
        return false;
    {
        QMutexLocker lock(&m_handleMutex);
        m_handle = handle;
    }
    HIDDevice::open(info);
    // The result is not needed: configure() returns false only without a handle, and one was just
    // stored.
    configure(m_baudrate, loopReadTimeout(), m_writeTimeout);
    // Set before the signal, so that a slot on opened can already write.
    setOpened(true);
    emit opened();
    return true;
}

bool Zarnik::configure(quint32 baudrate, quint32 readTimeout, quint32 writeTimeout)
{
    if (m_handle == ZARNIK_INVALID_HANDLE)
        return false;
    int16_t inputLength = 0, outputLength = 0;
    ZarnikGetBufferLen(m_handle, &inputLength, &outputLength);
    ZarnikSetTimeOut(m_handle, readTimeout, writeTimeout);

    // Only the baud rate changes; a chip that does not answer is opened all the same.
    ZarnikConfig config = {};
    // The configuration is read first because it is written back whole, and the bytes other than
    // the rate should stay as the chip reports them.
    ZarnikGetCFG(m_handle, &config);
    // For example 115200 is 0x0001C200 and is stored as 00 01 C2 00 in bytes 6 to 9.
    config.bytes[BaudOffset] = byte(baudrate >> 24);
    config.bytes[BaudOffset + 1] = byte(baudrate >> 16);
    config.bytes[BaudOffset + 2] = byte(baudrate >> 8);
    config.bytes[BaudOffset + 3] = byte(baudrate);
    ZarnikSetCFG(m_handle, config);
    ZarnikGetCFG(m_handle, &config);
    return true;
}

bool Zarnik::readOnce()
{
    if (!isOpen())
        return true;
    ZarnikEvent event = {1};
    uint32_t length = 0;
    if (!ZarnikReadData(m_handle, m_readBuffer, &length, &event))
        return false;
    // A length of 0 means nothing arrived and is no failure. The length is capped at the buffer's
    // 64 bytes, so deliver() never reads past its end.
    if (length > 0)
        deliver(m_readBuffer, int(qMin(length, uint32_t(sizeof m_readBuffer))));
    return true;
}

void Zarnik::cancelRead()
{
    // The worker may close the handle on a removal meanwhile.
    QMutexLocker lock(&m_handleMutex);
    if (m_handle != ZARNIK_INVALID_HANDLE)
        zarnik::cancelRead(m_handle);
}

bool Zarnik::write(const byte *data, int len)
{
    if (!isOpen())
        return false;
    // Held for all reports of one call, so the shares of two writers cannot mix and close() cannot
    // take the handle away between them.
    QMutexLocker lock(&m_handleMutex);
    if (m_handle == ZARNIK_INVALID_HANDLE)
        return false;
    // A length too short for a count byte would never move the write forward.
    const int share = int(currentInfo().featureReportLength) - 2;
    // A report length of 65 gives shares of 63; lengths of 2 or less are refused here.
    if (share <= 0)
        return false;
    ZarnikEvent event = {1};
    // For example 150 bytes go out as 63, 63 and 24. When a report fails, the earlier ones have
    // already been sent, so false does not mean that nothing went out. A len of 0 sends nothing
    // and succeeds.
    for (int sent = 0; sent < len;) {
        const int n = qMin(len - sent, share);
        if (!writeReport(data + sent, n, &event))
            return false;
        sent += n;
    }
    return true;
}

bool Zarnik::writeReport(const byte *data, int len, ZARNIK_EVENT event)
{
    // Takes no lock itself: write() calls it with the mutex held and the handle checked.
    return ZarnikWriteData(m_handle, data, uint32_t(len), event) == 1;
}

void Zarnik::close()
{
    if (!isOpen())
        return;
    HIDDevice::close();
    {
        // The handle is closed and reset under one lock, so write() and cancelRead() find either
        // an open handle or the invalid value. The lock is gone again before closed is emitted.
        QMutexLocker lock(&m_handleMutex);
        if (m_handle != ZARNIK_INVALID_HANDLE)
            ZarnikCloseDevice(m_handle);
        m_handle = ZARNIK_INVALID_HANDLE;
    }
    setOpened(false);
    emit closed();
}

bool Zarnik::isMyDevice(const HIDDeviceInfo &info) const
{
    return isZarnik(info, m_vendorId, m_productId);
}

bool Zarnik::isZarnik(const HIDDeviceInfo &info, quint16 vendorId, quint16 productId)
{
    // The feature report length alone would take in any HID device with 65-byte reports.
    return info.featureReportLength == ZarnikFeatureReportLength && info.vendorId == vendorId &&
           info.productId == productId;
}

ZarnikController::ZarnikController(quint16 vendorId, quint16 productId, QObject *parent)
    : HIDController(new Zarnik(vendorId, productId), parent)
{}
