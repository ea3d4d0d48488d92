// SPDX-License-Identifier: MIT
#include "Tamrix.h"

#include "ReadThread.h"
#include "USB.h"
#include "USBNotification.h"

#include <QDebug>
#include <QLibrary>

namespace {

constexpr quint16 TamrixVid = 0x10C4;
constexpr quint16 TamrixPid = 0xEA80;
constexpr int SerialBufferSize = 260;
constexpr int PathBufferSize = 512;
constexpr int ReadBufferSize = 1024;
constexpr uint32_t ReadTimeoutMs = 0;
constexpr uint32_t WriteTimeoutMs = 500;

// Zero-terminated ASCII from a buffer the library filled, never read past its end.
QString textOf(const char *buffer, int size)
{
    return QString::fromLatin1(buffer, int(qstrnlen(buffer, uint(size))));
}

} // namespace

Tamrix::Tamrix() = default;

Tamrix::~Tamrix()
{
    close();
    delete m_notifier;
    clearDevices();
}

void Tamrix::init(const QString &libraryName)
{
    // A handle must go back to the library that gave it before the entry points change.
    close();
    m_libraryName = libraryName;
    delete m_notifier;
    m_notifier = nullptr;

    // The library stays loaded for the rest of the process: QLibrary does not unload on
    // destruction.
    QLibrary library(libraryName);
    m_api = HidUartApi();
    m_apiUsable = library.load() && m_api.resolve(library);

    // Watch before listing, so that a bridge plugged in meanwhile is not missed.
    m_notifier = new USBNotification(this);
    connect(m_notifier, &USBNotification::removed, this, &Tamrix::slotUsbRemoved);
    connect(m_notifier, &USBNotification::arrival, this, &Tamrix::slotUsbArrival);
    refresh();
}

void Tamrix::setBaudRate(const int &baudRate)
{
    m_baudRate = baudRate;
}

bool Tamrix::refresh()
{
    if (m_openState)
        return false;
    // The selection must not outlive its object; it moves to the new entry of the same device.
    const QString selectedPath = m_currentDevice ? m_currentDevice->path() : QString();
    m_currentDevice = nullptr;
    clearDevices();
    if (!m_apiUsable)
        return false;

    uint32_t count = 0;
    if (m_api.getNumDevices(&count, TamrixVid, TamrixPid) != HIDUART_SUCCESS)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        char serial[SerialBufferSize] = {};
        char path[PathBufferSize] = {};
        if (m_api.getString(i, TamrixVid, TamrixPid, serial, HIDUART_GET_SERIAL_STR) !=
                HIDUART_SUCCESS ||
            m_api.getString(i, TamrixVid, TamrixPid, path, HIDUART_GET_PATH_STR) != HIDUART_SUCCESS)
            continue;
        const QString serialText = textOf(serial, SerialBufferSize);
        const QString pathText = textOf(path, PathBufferSize);
        if (serialText.isEmpty() || pathText.isEmpty())
            continue;
        USB *device = new USB(int(i), TamrixVid, TamrixPid, serialText, pathText);
        m_deviceList.append(device);
        if (!selectedPath.isEmpty() && pathText.compare(selectedPath, Qt::CaseInsensitive) == 0)
            m_currentDevice = device;
    }
    emit usbRefreshed(m_deviceList.size());
    return true;
}

int Tamrix::deviceCount()
{
    return m_deviceList.size();
}

QList<USB *> Tamrix::devices()
{
    return m_deviceList;
}

void Tamrix::setCurrentDevice(USB *device)
{
    // Only our own objects: anything else would be a dangling or foreign pointer.
    m_currentDevice = m_deviceList.contains(device) ? device : nullptr;
}

bool Tamrix::open()
{
    if (m_openState)
        return true;
    if (!m_apiUsable || m_deviceList.isEmpty() || !m_currentDevice)
        return false;

    HidUartDevice handle = nullptr;
    if (m_api.open(&handle, uint32_t(m_currentDevice->index()), m_currentDevice->vid(),
                   m_currentDevice->pid()) != HIDUART_SUCCESS ||
        !handle)
        return false;
    m_api.setUartConfig(handle, uint32_t(m_baudRate), HIDUART_EIGHT_DATA_BITS, HIDUART_NO_PARITY,
                        HIDUART_SHORT_STOP_BIT, HIDUART_NO_FLOW_CONTROL);
    m_api.setTimeouts(handle, ReadTimeoutMs, WriteTimeoutMs);
    m_api.flushBuffers(handle, 1, 1);
    m_deviceHandle = handle;

    m_readerThread = new ReadThread(this);
    m_readerThread->start(QThread::InheritPriority);
    return SerialDevice::open();
}

void Tamrix::close()
{
    if (!m_openState)
        return;
    if (m_readerThread) {
        m_readerThread->requestStop();
        if (!m_readerThread->wait(ulong(m_stopWarningMs))) {
            qDebug() << "Failed to stop the ThreadTask.";
            // Deleting a running thread aborts the process; it is bound to end, so wait.
            m_readerThread->wait();
        }
        delete m_readerThread;
        m_readerThread = nullptr;
    }
    if (m_deviceHandle) {
        m_api.close(m_deviceHandle);
        m_deviceHandle = nullptr;
    }
    m_currentDevice = nullptr;
    SerialDevice::close();
}

int Tamrix::write(const QByteArray &data)
{
    if (!m_openState || !m_deviceHandle)
        return HIDUART_INVALID_DEVICE_OBJECT;
    uint32_t written = 0;
    return m_api.write(m_deviceHandle, reinterpret_cast<const uint8_t *>(data.constData()),
                       uint32_t(data.size()), &written);
}

bool Tamrix::linkSignal(const char *signal, const QObject *receiver, const char *method,
                        bool connect)
{
    if (connect)
        return bool(QObject::connect(this, signal, receiver, method, Qt::AutoConnection));
    return QObject::disconnect(this, signal, receiver, method);
}

void Tamrix::readData()
{
    if (!m_deviceHandle)
        return;
    QByteArray buffer(ReadBufferSize, '\0');
    uint32_t got = 0;
    // A read time-out of 0 reports "timed out" whenever fewer bytes than asked were there; the
    // byte count is what matters.
    m_api.read(m_deviceHandle, reinterpret_cast<uint8_t *>(buffer.data()), ReadBufferSize, &got);
    if (got == 0)
        return;
    m_lastRead = buffer.left(int(qMin<uint32_t>(got, ReadBufferSize)));
    emit read(m_lastRead);
}

void Tamrix::slotUsbRemoved()
{
    emit removed();
}

void Tamrix::slotUsbArrival()
{
    emit arrival();
}

void Tamrix::clearDevices()
{
    qDeleteAll(m_deviceList);
    m_deviceList.clear();
}
