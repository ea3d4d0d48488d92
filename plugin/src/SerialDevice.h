// SPDX-License-Identifier: MIT
#pragma once

#include "ISerialDevice.h"

#include <QByteArray>
#include <QObject>

// The open/closed state and its signals, shared by every serial device.
class SerialDevice : public QObject, public ISerialDevice
{
    Q_OBJECT
    Q_INTERFACES(ISerialDevice)
public:
    explicit SerialDevice(QObject *parent = nullptr);

    QObject *object() override;
    bool open() override;
    void close() override;
    bool isOpen() override;

signals:
    void opened();
    void closed();
    void read(QByteArray data);

protected:
    bool m_openState = false;
};
