// SPDX-License-Identifier: MIT
#include "MeterCable.h"

#include "Portivo.h"

void setUpMeterCable(Portivo &portivo)
{
    portivo.setZarnikVID(0x1A86);
    portivo.setZarnikPID(0xE429);
    portivo.setTamrixVID(0x10C4);
    portivo.setTamrixPID(0xEA80);
    portivo.setBaudrate(9600);
    portivo.setReadTimeout(100);
    portivo.setWriteTimeout(100);
}
