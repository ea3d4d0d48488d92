// SPDX-License-Identifier: MIT
#pragma once

#include "FrameReader.h"

#include <QByteArray>

// The meter's own 19-byte DCV sample: range "1", " 12.34 ", HOLD.
inline QByteArray sampleDcvFrame()
{
    return QByteArray::fromHex("ABCD1002312031322E333420000002000002F5");
}
