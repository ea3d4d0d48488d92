// SPDX-License-Identifier: MIT
#include "MeterCable.h"

#include "BridgeModels.h"
#include "Portivo.h"

#include <meterplatform/hid.h>

// Prepares a facade for the meter cable, finds how the system spells a bridge's path, and matches
// a lost bridge to one listed now.
void setUpMeterCable(Portivo &portivo)
{
    for (const BridgeModel &bridge : BridgeModel::all())
        bridge.setUpIds(portivo);
    portivo.setBaudrate(9600);
    portivo.setReadTimeout(100);
    portivo.setWriteTimeout(100);
}

QString systemDevicePath(const QString &devicePath)
{
    QString spelled = devicePath;
    size_t count = 0;
    mp_hid_info *infos = mp_hid_enumerate(&count);
    for (size_t i = 0; i < count; ++i) {
        const QString candidate = QString::fromUtf8(infos[i].path);
        if (candidate.compare(devicePath, Qt::CaseInsensitive) == 0) {
            spelled = candidate;
            break;
        }
    }
    // fromUtf8 copied the path, so spelled stays valid once the list is freed.
    mp_hid_free_enumeration(infos);
    return spelled;
}

bool isSameBridge(const HIDDeviceInfo &lost, const HIDDeviceInfo &found)
{
    if (lost.model != found.model)
        return false;
    // If only one side reports a serial number, the IDs and port below decide.
    if (!lost.serialNumber.isEmpty() && !found.serialNumber.isEmpty())
        return lost.serialNumber == found.serialNumber;
    // Two empty port names would compare equal, so an unknown port counts as no match.
    return lost.vendorId == found.vendorId && lost.productId == found.productId &&
           !lost.physicalObjectName.isEmpty() &&
           lost.physicalObjectName == found.physicalObjectName;
}
