// SPDX-License-Identifier: MIT
// A vendor library that looks usable but lacks one entry point (OMIT_HidUart_Write or
// OMIT_HidUart_GetHidGuid). Every function counts its calls and pretends one device is there,
// so a plug-in that used it anyway would see a bridge instead of nothing.

#include "SLABHIDtoUART.h"

#include <atomic>
#include <cstring>

namespace {

// Atomic, so that calls from several threads, such as a reader thread, are all counted.
std::atomic<int> g_calls{0};
// Only its address matters: it serves as a device handle that is not null. The value is not read.
int g_handle = 0;

// Each HidUart function here returns through this one. A new entry point has to do the same, or
// its use would go unnoticed by the test that expects stubCalls() to be 0.
HidUartStatus counted()
{
    ++g_calls;
    return HIDUART_SUCCESS;
}

} // namespace

extern "C" {

// Looked up by name with QLibrary::resolve(), so it needs C linkage and must stay exported even if
// the build hides symbols by default. Reading the counter does not count as a call.
__attribute__((visibility("default"))) int stubCalls()
{
    return g_calls;
}

// The vendor and product filters are ignored: the answer is one device for any pair.
HidUartStatus HidUart_GetNumDevices(uint32_t *numDevices, uint16_t, uint16_t)
{
    *numDevices = 1;
    return counted();
}

// Gives the same text for any device and any kind of string. It takes 5 bytes with the terminator,
// and the buffer must have room for them.
HidUartStatus HidUart_GetString(uint32_t, uint16_t, uint16_t, char *deviceString, uint32_t)
{
    std::strcpy(deviceString, "STUB");
    return counted();
}

// Reports success without touching the buffer, as the other getters below do with their outputs,
// so callers keep whatever their variables held before.
HidUartStatus HidUart_GetOpenedString(HidUartDevice, char *, uint32_t)
{
    return counted();
}
HidUartStatus HidUart_GetIndexedString(uint32_t, uint16_t, uint16_t, uint32_t, char *)
{
    return counted();
}
HidUartStatus HidUart_GetAttributes(uint32_t, uint16_t, uint16_t, uint16_t *, uint16_t *,
                                    uint16_t *)
{
    return counted();
}
HidUartStatus HidUart_GetOpenedAttributes(HidUartDevice, uint16_t *, uint16_t *, uint16_t *)
{
    return counted();
}

// The handle points at a static variable, so nothing is allocated and HidUart_Close() has nothing
// to release.
HidUartStatus HidUart_Open(HidUartDevice *device, uint32_t, uint16_t, uint16_t)
{
    *device = &g_handle;
    return counted();
}

HidUartStatus HidUart_Close(HidUartDevice)
{
    return counted();
}
HidUartStatus HidUart_IsOpened(HidUartDevice, int *)
{
    return counted();
}
HidUartStatus HidUart_SetUartEnable(HidUartDevice, int)
{
    return counted();
}
HidUartStatus HidUart_GetUartEnable(HidUartDevice, int *)
{
    return counted();
}
// Success with 0 bytes looks like an idle line, so a caller that loops on it gets no data.
HidUartStatus HidUart_Read(HidUartDevice, uint8_t *, uint32_t, uint32_t *numBytesRead)
{
    *numBytesRead = 0;
    return counted();
}
#ifndef OMIT_HidUart_Write
// Building with OMIT_HidUart_Write leaves the symbol out, so looking it up by name fails while the
// rest of the library still resolves.
HidUartStatus HidUart_Write(HidUartDevice, const uint8_t *, uint32_t, uint32_t *)
{
    return counted();
}
#endif
HidUartStatus HidUart_FlushBuffers(HidUartDevice, int, int)
{
    return counted();
}
HidUartStatus HidUart_CancelIo(HidUartDevice)
{
    return counted();
}
HidUartStatus HidUart_SetTimeouts(HidUartDevice, uint32_t, uint32_t)
{
    return counted();
}
HidUartStatus HidUart_GetTimeouts(HidUartDevice, uint32_t *, uint32_t *)
{
    return counted();
}
HidUartStatus HidUart_GetUartStatus(HidUartDevice, uint16_t *, uint16_t *, uint8_t *, uint8_t *)
{
    return counted();
}
HidUartStatus HidUart_SetUartConfig(HidUartDevice, uint32_t, uint8_t, uint8_t, uint8_t, uint8_t)
{
    return counted();
}
HidUartStatus HidUart_GetUartConfig(HidUartDevice, uint32_t *, uint8_t *, uint8_t *, uint8_t *,
                                    uint8_t *)
{
    return counted();
}
HidUartStatus HidUart_StartBreak(HidUartDevice, uint8_t)
{
    return counted();
}
HidUartStatus HidUart_StopBreak(HidUartDevice)
{
    return counted();
}
HidUartStatus HidUart_Reset(HidUartDevice)
{
    return counted();
}
HidUartStatus HidUart_ReadLatch(HidUartDevice, uint16_t *)
{
    return counted();
}
HidUartStatus HidUart_WriteLatch(HidUartDevice, uint16_t, uint16_t)
{
    return counted();
}
HidUartStatus HidUart_GetPartNumber_T(HidUartDevice, uint8_t *, uint8_t *)
{
    return counted();
}
HidUartStatus HidUart_GetLibraryVersion(uint8_t *, uint8_t *, int *)
{
    return counted();
}
HidUartStatus HidUart_GetHidLibraryVersion(uint8_t *, uint8_t *, int *)
{
    return counted();
}
#ifndef OMIT_HidUart_GetHidGuid
// Left out in the same way by OMIT_HidUart_GetHidGuid, which gives a second library with a
// different gap.
HidUartStatus HidUart_GetHidGuid(HidUartGuid *)
{
    return counted();
}
#endif
}
