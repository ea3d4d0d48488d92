// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class Portivo;

// Tells the facade the meter cable's bridge chips by their USB ids and the meter's line:
// 9600 baud, 100 ms read and write time-outs. Every program and test that opens the meter
// sets it up this way.
void setUpMeterCable(Portivo &portivo);

// The bridge's path as the system spells it (the device library keeps paths in upper case);
// the path itself when no attached bridge has it.
QString systemDevicePath(const QString &devicePath);
