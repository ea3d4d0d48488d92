// SPDX-License-Identifier: MIT
#pragma once

// Runs one model's device on a worker thread of its own and hands its signals to the caller's
// thread. Created for one open and destroyed at close.

#include "Portivo.h"

class HIDDevice;
class QThread;

class HIDController : public QObject
{
    Q_OBJECT
public:
    ~HIDController() override;

    virtual QList<HIDDeviceInfo> enumerate();
    virtual bool open(const HIDDeviceInfo &info);
    // Stops the loop, ending the read it waits in, joins the thread, then closes the device:
    // never closed under a read.
    virtual void close();
    virtual void write(const byte *data, int len);
    virtual void startRead();

    bool isActive() const;
    HIDDeviceInfo activeDevice() const;
    void setBaudrate(quint32 baudrate);
    void setReadTimeout(quint32 timeout);
    void setWriteTimeout(quint32 timeout);

signals:
    bool readData();
    void opened();
    void closed();
    void readyRead(const byte *data, int len);
    void deviceDiscovered(HIDDeviceInfo info);
    void deviceRemoved(HIDDeviceInfo info);

protected:
    // Takes ownership of the model's device, which must have no parent.
    HIDController(HIDDevice *device, QObject *parent);

private:
    void copyReadBytes(const byte *data, int len);

    HIDDevice *m_device;
    QThread *m_thread;
};
