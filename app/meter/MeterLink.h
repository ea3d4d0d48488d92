// SPDX-License-Identifier: MIT
#pragma once

#include "Portivo.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

class MyDmm;

// Watches the open meter connection for the two ways readings stop without anyone closing it:
// the cable pulled (the bridge closes by itself) and the meter falling silent (no verified
// reply for silenceTimeout, as after its auto power-off). After an unplug it looks for the
// same bridge (isSameBridge) once a pollInterval and opens it again, while reconnecting is on.
class MeterLink : public QObject
{
    Q_OBJECT
public:
    // The meter connection is not owned and must outlive this object.
    explicit MeterLink(MyDmm *meter, QObject *parent = nullptr);

    bool reconnects() const { return m_reconnects; }
    void setReconnects(bool on);
    // Since an unplug, until the connection is open again or closed on purpose.
    bool isWaitingForCable() const { return m_waiting; }
    // The bridge looked for while waiting.
    HIDDeviceInfo lostBridge() const { return m_bridge; }
    bool isSilent() const { return m_silent; }

    // One reply time-out of the pacing thread and a poll; tests shorten them.
    int silenceTimeout() const { return m_silenceTimer.interval(); }
    void setSilenceTimeout(int ms) { m_silenceTimer.setInterval(ms); }
    int pollInterval() const { return m_pollTimer.interval(); }
    void setPollInterval(int ms) { m_pollTimer.setInterval(ms); }

signals:
    void cableRemoved(const QDateTime &at);
    // The connection is open again after an unplug, by itself or by Connect.
    void cableBack(const QDateTime &removedAt, const QDateTime &at);
    // No verified reply since `since`.
    void meterSilent(const QDateTime &since);
    void meterTalks(const QDateTime &at);

private:
    void onOpened();
    void onClosed();
    void onCableRemoved();
    void onReplied();
    void lookForBridge();

    MyDmm *m_meter;
    HIDDeviceInfo m_bridge;
    bool m_reconnects = true;
    bool m_waiting = false;
    bool m_silent = false;
    QDateTime m_removedAt;
    QDateTime m_lastReply;
    QTimer m_silenceTimer;
    QTimer m_pollTimer;
};
