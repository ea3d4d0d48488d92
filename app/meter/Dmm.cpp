// SPDX-License-Identifier: MIT
#include "Dmm.h"

#include "Portivo.h"

// Repeats the device facade's opened and closed signals as its own and routes its raw bytes to the
// slot each subclass implements; open, close and isOpen defer to the facade.
Dmm::Dmm(Portivo *device, QObject *parent) : QObject(parent), m_device(device)
{
    connect(m_device, &Portivo::opened, this, &Dmm::opened);
    connect(m_device, &Portivo::closed, this, &Dmm::closed);
    connect(m_device, &Portivo::readyRead, this, &Dmm::slotSerialDeviceRead);
}

Dmm::~Dmm()
{
    m_device->close();
}

bool Dmm::open()
{
    if (isOpen())
        return false;
    return m_device->open();
}

void Dmm::close()
{
    if (isOpen())
        m_device->close();
}

bool Dmm::isOpen() const
{
    return m_device->isActived();
}
