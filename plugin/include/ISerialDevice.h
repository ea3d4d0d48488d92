// SPDX-License-Identifier: MIT
#pragma once

// The interfaces of the Tamrix plug-in, for hosts that load it with QPluginLoader. Cast the
// plug-in instance with qobject_cast to either interface. The slot order is part of the binary
// interface: add nothing in between.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QtPlugin>

class USB;

class ISerialDevice
{
public:
    // The plug-in object itself, to connect to its signals.
    virtual QObject *object() = 0;
    virtual bool open() = 0;
    virtual void close() = 0;
    // The vendor library's status code; 3 (invalid device object) while closed.
    virtual int write(const QByteArray &data) = 0;
    virtual bool isOpen() = 0;

protected:
    // Not virtual: the plug-in owns the object, nobody deletes it through the interface.
    ~ISerialDevice() = default;
};

class ITamrix
{
public:
    // Loads the vendor library (a name or a path QLibrary accepts) and lists the bridges.
    virtual void init(const QString &libraryName) = 0;
    // Takes effect at the next open.
    virtual void setBaudRate(const int &baudRate) = 0;
    // Lists the bridges again; false while open or when the vendor library is unusable.
    virtual bool refresh() = 0;
    virtual int deviceCount() = 0;
    // The plug-in keeps the objects; the next refresh deletes them.
    virtual QList<USB *> devices() = 0;
    // Selects the bridge the next open uses; closing clears the selection.
    virtual void setCurrentDevice(USB *device) = 0;

protected:
    ~ITamrix() = default;
};

#define ISerialDevice_iid "com.tarvik.ISerialDevice"
#define ITamrix_iid "com.tarvik.ITamrix"

Q_DECLARE_INTERFACE(ISerialDevice, ISerialDevice_iid)
Q_DECLARE_INTERFACE(ITamrix, ITamrix_iid)
