// SPDX-License-Identifier: MIT
#pragma once

#include "HidUartApi.h"
#include "ISerialDevice.h"
#include "SerialDevice.h"

#include <QByteArray>
#include <QList>
#include <QString>

class ReadThread;
class USB;
class USBNotification;

// The Tamrix HID-to-UART bridge as a serial device, over the vendor library loaded at run time.
// Every call, the notifications and readData run in the thread the object lives in.
class Tamrix : public SerialDevice, public ITamrix
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.tarvik.ITamrix" FILE "Tamrix.json")
    Q_INTERFACES(ITamrix)
public:
    Tamrix();
    ~Tamrix() override;

    // ISerialDevice
    bool open() override;
    void close() override;
    int write(const QByteArray &data) override;

    // ITamrix
    void init(const QString &libraryName) override;
    void setBaudRate(const int &baudRate) override;
    bool refresh() override;
    int deviceCount() override;
    QList<USB *> devices() override;
    void setCurrentDevice(USB *device) override;

    // Connects (connect true) or disconnects one of this object's signals.
    virtual bool linkSignal(const char *signal, const QObject *receiver, const char *method,
                            bool connect);
    // Posted by the reader thread: hands what the bridge received to the read signal.
    Q_INVOKABLE virtual void readData();

    USB *currentDevice() const { return m_currentDevice; }

signals:
    void usbRefreshed(int usbcnt);
    void removed();
    void arrival();

public slots:
    void slotUsbRemoved();
    void slotUsbArrival();

private:
    void clearDevices();

    ReadThread *m_readerThread = nullptr;
    HidUartDevice m_deviceHandle = nullptr;
    QString m_libraryName;
    QList<USB *> m_deviceList;
    USB *m_currentDevice = nullptr;
    QByteArray m_lastRead;
    USBNotification *m_notifier = nullptr;
    int m_baudRate = 9600;
    HidUartApi m_api;
    bool m_apiUsable = false;
    // How long close waits for the reader thread before it warns.
    int m_stopWarningMs = 3000;
};
