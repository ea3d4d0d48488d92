// SPDX-License-Identifier: MIT
#pragma once

// One bridge model's device: owns the model's handle, opens, configures, reads and writes it.
// After open it lives in the controller's worker thread, where doRead runs the read loop.

#include "Portivo.h"

#include <QMutex>

#include <atomic>

class USBPNPDetector;

class HIDDevice : public QObject
{
    Q_OBJECT
public:
    HIDDevice(quint16 vendorId, quint16 productId, QObject *parent = nullptr);
    ~HIDDevice() override;

    virtual QList<HIDDeviceInfo> enumerate();
    virtual bool init() = 0;
    // Stores the info as the current device; the models do the real open around it.
    virtual bool open(const HIDDeviceInfo &info);
    virtual bool write(const byte *data, int len) = 0;
    // Asks the loop to stop and ends the read it may be waiting in.
    virtual void stopRead();
    // Ends a back-end read that is waiting, from any thread. A read that starts just after is
    // not ended, so a caller that waits for the loop repeats it.
    virtual void cancelRead() {}
    // Forgets the current device; the models close their handle around it.
    virtual void close();
    virtual bool configure(quint32 baudrate, quint32 readTimeout, quint32 writeTimeout) = 0;
    // One read of at most the read time-out; emits readyRead when bytes came. False when the
    // back end failed (rather than timed out), so the loop does not spin on a dead handle.
    virtual bool readOnce() = 0;
    virtual bool matchesIds(const HIDDeviceInfo &info) const;
    virtual bool isMyDevice(const HIDDeviceInfo &info) const;
    virtual bool isCurrent(const HIDDeviceInfo &info) const;

    quint32 baudrate() const { return m_baudrate; }
    quint32 readTimeout() const { return m_readTimeout; }
    quint32 writeTimeout() const { return m_writeTimeout; }
    void setBaudrate(quint32 baudrate) { m_baudrate = baudrate; }
    void setReadTimeout(quint32 timeout) { m_readTimeout = timeout; }
    void setWriteTimeout(quint32 timeout) { m_writeTimeout = timeout; }

    // The read time-out the back end gets for the loop: never 0, which would make the loop
    // spin, and never so long that a stop missed by the cancel goes unseen for long.
    static constexpr quint32 MinLoopReadTimeoutMs = 10;
    static constexpr quint32 MaxLoopReadTimeoutMs = 1000;
    quint32 loopReadTimeout() const
    {
        return qBound(MinLoopReadTimeoutMs, m_readTimeout, MaxLoopReadTimeoutMs);
    }

    bool isOpen() const { return m_opened; }
    bool isReading() const { return m_reading; }
    HIDDeviceInfo currentInfo() const;
    // Clears the stop flag; the controller calls it before it starts the loop, so that a stop
    // asked for before the loop's first round is not lost.
    void allowRead();

signals:
    void opened();
    void closed();
    void readyRead(const byte *data, int len);
    void deviceDiscovered(HIDDeviceInfo info);
    void deviceRemoved(HIDDeviceInfo info);

public slots:
    void doRead();

private slots:
    void slotDeviceDiscovered(HIDDeviceInfo info);
    void slotDeviceRemoved(HIDDeviceInfo info);

protected:
    // Emits readyRead with the caller's bytes; the receiver copies what it keeps.
    void deliver(const byte *data, int len);
    void setOpened(bool opened) { m_opened = opened; }

    quint16 m_vendorId;
    quint16 m_productId;
    // Removal can close the device in the worker thread while the caller's thread asks.
    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_reading{false};
    USBPNPDetector *m_detector;
    HIDDeviceInfo m_current;
    mutable QMutex m_currentMutex;
    bool m_stopRequested = true;
    QMutex m_stopMutex;
    quint32 m_baudrate = 9600;
    quint32 m_readTimeout = 100;
    quint32 m_writeTimeout = 100;
    // Guards the model handle between write (caller's thread) and a close on removal (worker).
    QMutex m_handleMutex;
};
