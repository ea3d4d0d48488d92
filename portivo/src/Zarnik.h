// SPDX-License-Identifier: MIT
#pragma once

// The Zarnik USB HID bridge chip, driven through the built-in ZarnikDLL code.

#include "HIDController.h"
#include "HIDDevice.h"

#include "ZarnikDLL.h"

class Zarnik : public HIDDevice
{
    Q_OBJECT
public:
    Zarnik(quint16 vendorId, quint16 productId, QObject *parent = nullptr);
    ~Zarnik() override;

    QList<HIDDeviceInfo> enumerate() override;
    bool init() override;
    bool open(const HIDDeviceInfo &info) override;
    // Sends the bytes in reports of featureReportLength - 2 bytes each.
    bool write(const byte *data, int len) override;
    void close() override;
    bool configure(quint32 baudrate, quint32 readTimeout, quint32 writeTimeout) override;
    bool readOnce() override;
    void cancelRead() override;
    bool isMyDevice(const HIDDeviceInfo &info) const override;

    // Whether a listed interface is a Zarnik bridge with these IDs: the model's filter in the
    // table of bridge models.
    static bool isZarnik(const HIDDeviceInfo &info, quint16 vendorId, quint16 productId);

protected:
    // One output report; a seam for tests that watch the shares.
    virtual bool writeReport(const byte *data, int len, ZARNIK_EVENT event);

private:
    ZARNIK_HANDLE m_handle = ZARNIK_INVALID_HANDLE;
    // One report's data bytes, at most 63; only the loop's thread reads into it.
    byte m_readBuffer[64] = {};
};

class ZarnikController : public HIDController
{
    Q_OBJECT
public:
    ZarnikController(quint16 vendorId, quint16 productId, QObject *parent = nullptr);
};
