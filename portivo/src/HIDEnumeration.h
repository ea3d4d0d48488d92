// SPDX-License-Identifier: MIT
#pragma once

// Descriptions of the present HID interfaces, built from the platform layer's records.

#include "Portivo.h"

struct HidRecord;

namespace hidenum {

// Every present HID interface that could be fully described, in the layer's order.
QList<HIDDeviceInfo> listInterfaces();

// The database part: description, hardware ID (upper case) with the IDs parsed from it,
// enumerator name, and the physical object name when withObjectName is set. IDs that cannot
// be parsed from the hardware ID keep their previous values.
void fillFromRegistry(HIDDeviceInfo &info, const HidRecord &record, bool withObjectName);

// The device part: upper-case path, the four HID strings and the feature report length.
// False when the record names no interface.
bool fillFromInterface(HIDDeviceInfo &info, const HidRecord &record);

// A model's filter: whether the interface is a bridge of that model with these IDs.
using BridgeFilter = bool (*)(const HIDDeviceInfo &info, quint16 vendorId, quint16 productId);

// The interfaces that pass the filter, in their order, marked with the model.
QList<HIDDeviceInfo> selectBridges(const QList<HIDDeviceInfo> &interfaces, BridgeFilter isModel,
                                   DeviceModel model, quint16 vendorId, quint16 productId);

} // namespace hidenum
