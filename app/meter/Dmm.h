// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>

class DmmData;
class Portivo;

// The meter as the main window sees it: open, close, and one measurement per accepted reply.
// Holds the device facade and repeats its opened/closed signals.
class Dmm : public QObject
{
    Q_OBJECT
public:
    // The device is not owned and must outlive this object.
    explicit Dmm(Portivo *device, QObject *parent = nullptr);
    // Closes the device whatever state the connection is in.
    ~Dmm() override;

    virtual bool open();
    virtual void close();
    virtual bool isOpen() const;
    virtual void handleFrame(QByteArray frame) = 0;

    Portivo *device() const { return m_device; }

signals:
    void opened();
    void closed();
    void message(QString msg);
    // The receiver owns the measurement.
    void display(const DmmData *data);

public slots:
    virtual void slotSerialDeviceRead(const uint8_t *data, int len) = 0;

protected:
    Portivo *m_device;
};
