// SPDX-License-Identifier: MIT
#pragma once

// The Tamrix HID-to-UART bridge, driven through the SLABHIDtoUART library.

#include "HIDController.h"
#include "HIDDevice.h"

class Tamrix : public HIDDevice
{
    Q_OBJECT
public:
    Tamrix(quint16 vendorId, quint16 productId, QObject *parent = nullptr);
    ~Tamrix() override;

    QList<HIDDeviceInfo> enumerate() override;
    bool init() override;
    bool open(const HIDDeviceInfo &info) override;
    bool write(const byte *data, int len) override;
    void close() override;
    bool configure(quint32 baudrate, quint32 readTimeout, quint32 writeTimeout) override;
    bool readOnce() override;
    void cancelRead() override;
    bool isMyDevice(const HIDDeviceInfo &info) const override;

    // Whether a listed interface is a Tamrix bridge with these IDs: the model's filter in the
    // table of bridge models.
    static bool isTamrix(const HIDDeviceInfo &info, quint16 vendorId, quint16 productId);

private:
    void *m_handle = nullptr;
    // Only the loop's thread reads into it.
    byte m_readBuffer[1024] = {};
};

class TamrixController : public HIDController
{
    Q_OBJECT
public:
    TamrixController(quint16 vendorId, quint16 productId, QObject *parent = nullptr);
};
