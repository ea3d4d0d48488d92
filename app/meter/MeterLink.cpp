// SPDX-License-Identifier: MIT
#include "MeterLink.h"

#include "LocalClock.h"
#include "MeterCable.h"
#include "MyDmm.h"

// Turns the meter's signals into connection state and two timers. Opening starts the silence timer
// and each reply while open restarts it; an unplug starts the poll timer, which looks for the lost
// bridge until an open or a close stops it. An unplug arrives as closed and then cableRemoved, so
// the waiting state is cleared first and set afterwards.
MeterLink::MeterLink(MyDmm *meter, QObject *parent) : QObject(parent), m_meter(meter)
{
    m_silenceTimer.setSingleShot(true);
    m_silenceTimer.setInterval(6000);
    m_pollTimer.setInterval(1000);
    connect(&m_silenceTimer, &QTimer::timeout, this, [this] {
        m_silent = true;
        emit meterSilent(m_lastReply);
    });
    connect(&m_pollTimer, &QTimer::timeout, this, &MeterLink::lookForBridge);
    connect(m_meter, &Dmm::opened, this, &MeterLink::onOpened);
    connect(m_meter, &Dmm::closed, this, &MeterLink::onClosed);
    connect(m_meter, &MyDmm::cableRemoved, this, &MeterLink::onCableRemoved);
    connect(m_meter, &MyDmm::replied, this, &MeterLink::onReplied);
}

void MeterLink::setReconnects(bool on)
{
    m_reconnects = on;
    if (m_waiting && on)
        m_pollTimer.start();
    else
        m_pollTimer.stop();
}

void MeterLink::onOpened()
{
    m_bridge = m_meter->device()->getActivedDevice();
    m_silent = false;
    // The open counts as a reply, so a meter that never answers is reported silent since this
    // moment.
    m_lastReply = currentLocalTime();
    m_silenceTimer.start();
    m_pollTimer.stop();
    if (m_waiting) {
        m_waiting = false;
        emit cableBack(m_removedAt, QDateTime::currentDateTime());
    }
}

void MeterLink::onClosed()
{
    // Closed on purpose, unless cableRemoved follows.
    m_silenceTimer.stop();
    m_pollTimer.stop();
    m_silent = false;
    m_waiting = false;
}

void MeterLink::onCableRemoved()
{
    // The pacing thread would poll a bridge that is gone.
    m_meter->slotUSBRemoved();
    // Set after slotUSBRemoved, since a closed signal during that call would clear it in onClosed.
    m_waiting = true;
    m_removedAt = QDateTime::currentDateTime();
    emit cableRemoved(m_removedAt);
    // The setting is unchanged; the call starts the poll timer now that m_waiting is true.
    setReconnects(m_reconnects);
}

void MeterLink::onReplied()
{
    m_lastReply = currentLocalTime();
    // A reply handled after closing must not start the silence timer again.
    if (!m_meter->isOpen())
        return;
    m_silenceTimer.start();
    if (m_silent) {
        m_silent = false;
        emit meterTalks(m_lastReply);
    }
}

void MeterLink::lookForBridge()
{
    for (const HIDDeviceInfo &info : m_meter->device()->getAttachedBridges()) {
        if (isSameBridge(m_bridge, info)) {
            // A failed open (the bridge still settling) is tried again at the next poll.
            m_meter->openDevice(info);
            return;
        }
    }
}
