// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class Portivo;
struct HIDDeviceInfo;

// Tells the facade the meter cable's bridge chips by their USB ids and the meter's line:
// 9600 baud, 100 ms read and write time-outs. Every program and test that opens the meter
// sets it up this way.
void setUpMeterCable(Portivo &portivo);

// The bridge's path as the system spells it (the device library keeps paths in upper case);
// the path itself when no attached bridge has it.
QString systemDevicePath(const QString &devicePath);

// Whether `found`, a bridge listed now, is the cable `lost` was: a bridge of the same model with
// the same USB serial number when both report one, else with the same vendor and product IDs
// at the same USB port. Paths say nothing: another bridge may get the lost one's path.
bool isSameBridge(const HIDDeviceInfo &lost, const HIDDeviceInfo &found);
