// SPDX-License-Identifier: MIT
#include "USBNotification.h"

#include "Tamrix.h"
#include "USB.h"

#include "meterplatform/HidWatcher.h"

// Passes the watcher's records on to the owner: an arrival or a removal makes it refresh, and
// removed() is emitted only for the path the owner has open.
USBNotification::USBNotification(Tamrix *owner) : m_owner(owner), m_watcher(new HidWatcher(this))
{
    connect(m_watcher, &HidWatcher::arrived, this, &USBNotification::slotArrived);
    connect(m_watcher, &HidWatcher::removed, this, &USBNotification::slotRemoved);
}

USBNotification::~USBNotification() = default;

void USBNotification::slotArrived(const HidRecord &)
{
    emit arrival();
    m_owner->refresh();
}

void USBNotification::slotRemoved(const HidRecord &record)
{
    // Compared before refresh(), while the owner's state is still that from before the removal.
    const USB *current = m_owner->currentDevice();
    if (m_owner->isOpen() && current && current->path().toUpper() == record.path.toUpper())
        emit removed();
    m_owner->refresh();
}
