// SPDX-License-Identifier: MIT
#include "SerialDevice.h"

// Keeps the open flag and emits a signal just when it changes, so repeated open or close calls
// stay silent.
SerialDevice::SerialDevice(QObject *parent) : QObject(parent) {}

QObject *SerialDevice::object()
{
    return this;
}

bool SerialDevice::open()
{
    if (!m_openState) {
        m_openState = true;
        emit opened();
    }
    return true;
}

void SerialDevice::close()
{
    if (m_openState) {
        m_openState = false;
        emit closed();
    }
}

bool SerialDevice::isOpen()
{
    return m_openState;
}
