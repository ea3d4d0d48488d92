// SPDX-License-Identifier: MIT
#pragma once

// Device access: finds the meter's USB bridge (either chip model), opens it and moves the
// meter's bytes. The program uses only the class Portivo and the table of bridge models
// (BridgeModels.h); the other types describe devices.

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

#if defined(PORTIVO_BUILD)
#define PORTIVO_EXPORT __attribute__((visibility("default")))
#else
#define PORTIVO_EXPORT
#endif

typedef uint8_t byte;

enum DeviceModel : int32_t
{
    ModelZarnik = 0,
    ModelTamrix = 1
};

// One bridge interface. An empty devicePath means "no device"; two infos name the same
// device when their (upper-case) paths are equal.
struct HIDDeviceInfo
{
    QString devicePath;
    QString description;
    QString hardwareId;
    QString physicalObjectName;
    QString manufacturer;
    QString product;
    QString serialNumber;
    QString indexedString;
    QString enumeratorName;
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint16 featureReportLength = 0;
    DeviceModel model = ModelZarnik;
};

Q_DECLARE_METATYPE(HIDDeviceInfo)

class HIDController;

class PORTIVO_EXPORT Portivo : public QObject
{
    Q_OBJECT
public:
    explicit Portivo(QObject *parent = nullptr);
    virtual ~Portivo();

    // Lists both models and opens the one bridge attached, or the one the chooser picks when
    // there is a choice. False when there is none, no chooser or the chooser picks none, or
    // the bridge fails.
    bool open();
    void close();
    void write(const byte *data, int len);
    bool isActived() const;
    HIDDeviceInfo getActivedDevice() const;
    QList<HIDDeviceInfo> getDeivces(DeviceModel model);

    // Without any dialog, for programs that choose the bridge themselves: every attached
    // bridge of both models (Zarnik first), and opening one of them as open() would.
    QList<HIDDeviceInfo> getAttachedBridges();
    bool openDevice(const HIDDeviceInfo &info);

    // Picks one of the attached bridges (Zarnik first) for open(); an empty info for none.
    // The device selection dialog is one (DeviceSelection.h); programs without a window
    // leave it unset.
    using BridgeChooser =
        std::function<HIDDeviceInfo(Portivo &portivo, const QList<HIDDeviceInfo> &bridges)>;
    void setBridgeChooser(BridgeChooser chooser);

    unsigned int getBaudrate() const;
    void setBaudrate(const unsigned int &baudrate);
    unsigned int getReadTimeout() const;
    void setReadTimeout(const unsigned int &timeout);
    unsigned int getWriteTimeout() const;
    void setWriteTimeout(const unsigned int &timeout);

    unsigned short getZarnikVID() const;
    void setZarnikVID(const unsigned short &vid);
    unsigned short getZarnikPID() const;
    void setZarnikPID(const unsigned short &pid);
    unsigned short getTamrixVID() const;
    void setTamrixVID(const unsigned short &vid);
    unsigned short getTamrixPID() const;
    void setTamrixPID(const unsigned short &pid);

    QString getVersion() const;

signals:
    void opened();
    void closed();
    void readyRead(const byte *data, int len);
    void deviceDiscovered(const HIDDeviceInfo &info);
    void deviceRemoved(const HIDDeviceInfo &info);

private:
    HIDDeviceInfo getDevice();

    HIDController *m_controller = nullptr;
    BridgeChooser m_chooser;
    quint16 m_zarnikVid = 0;
    quint16 m_zarnikPid = 0;
    quint16 m_tamrixVid = 0;
    quint16 m_tamrixPid = 0;
    quint32 m_baudrate = 9600;
    quint32 m_readTimeout = 100;
    quint32 m_writeTimeout = 100;
    QString m_version;
};
