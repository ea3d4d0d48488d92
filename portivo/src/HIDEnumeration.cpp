// SPDX-License-Identifier: MIT
#include "HIDEnumeration.h"

#include "meterplatform/HidWatcher.h"
#include "meterplatform/hid.h"

#include <QRegExp>

namespace hidenum {

// Builds each info in two steps, first the database part and then the device part; a record
// without a path is left out of the result.
QList<HIDDeviceInfo> listInterfaces()
{
    QList<HIDDeviceInfo> result;
    size_t count = 0;
    mp_hid_info *infos = mp_hid_enumerate(&count);
    for (size_t i = 0; i < count; ++i) {
        const HidRecord record = HidRecord::fromInfo(infos[i]);
        HIDDeviceInfo info;
        fillFromRegistry(info, record, true);
        if (fillFromInterface(info, record))
            result.append(info);
    }
    // The records are read from this array until the loop ends, so it is freed only here.
    mp_hid_free_enumeration(infos);
    return result;
}

void fillFromRegistry(HIDDeviceInfo &info, const HidRecord &record, bool withObjectName)
{
    info.description = record.description;
    info.hardwareId = record.hardwareId.toUpper();
    info.enumeratorName = record.enumeratorName;
    if (withObjectName)
        info.physicalObjectName = record.physicalObjectName;

    // The match is case-sensitive and relies on the upper-case hardware ID.
    // HID\VID_12AB&PID_0034&REV_0100 gives 0x12AB and 0x0034, as each capture stops at the
    // ampersand.
    QRegExp ids("VID_(\\w+)&PID_(\\w+)");
    if (ids.indexIn(info.hardwareId) >= 0) {
        // An invalid number gives 0, as toUShort reports it.
        info.vendorId = ids.cap(1).toUShort(nullptr, 16);
        info.productId = ids.cap(2).toUShort(nullptr, 16);
    }
}

bool fillFromInterface(HIDDeviceInfo &info, const HidRecord &record)
{
    if (record.path.isEmpty())
        return false;
    // Upper case here lets later code compare paths with plain equality.
    info.devicePath = record.path.toUpper();
    info.manufacturer = record.manufacturer;
    info.product = record.product;
    info.serialNumber = record.serialNumber;
    info.indexedString = record.indexedString1;
    info.featureReportLength = record.featureReportLength;
    return true;
}

// The filter sees the info before its model is set, so it must decide by the IDs and strings. Only
// the appended copy is marked; the input stays as it was.
QList<HIDDeviceInfo> selectBridges(const QList<HIDDeviceInfo> &interfaces, BridgeFilter isModel,
                                   DeviceModel model, quint16 vendorId, quint16 productId)
{
    QList<HIDDeviceInfo> bridges;
    for (const HIDDeviceInfo &info : interfaces) {
        if (isModel(info, vendorId, productId)) {
            bridges.append(info);
            bridges.last().model = model;
        }
    }
    return bridges;
}

} // namespace hidenum
