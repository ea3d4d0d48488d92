// SPDX-License-Identifier: MIT
#pragma once

// The vendor library's entry points, resolved at run time. The declarations of our
// SLABHIDtoUART header only give the pointer types; nothing here links the library.

#include "SLABHIDtoUART.h"

class QLibrary;

struct HidUartApi
{
    decltype(&HidUart_GetNumDevices) getNumDevices = nullptr;
    decltype(&HidUart_GetString) getString = nullptr;
    decltype(&HidUart_GetOpenedString) getOpenedString = nullptr;
    decltype(&HidUart_GetIndexedString) getIndexedString = nullptr;
    decltype(&HidUart_GetAttributes) getAttributes = nullptr;
    decltype(&HidUart_GetOpenedAttributes) getOpenedAttributes = nullptr;
    decltype(&HidUart_Open) open = nullptr;
    decltype(&HidUart_Close) close = nullptr;
    decltype(&HidUart_IsOpened) isOpened = nullptr;
    decltype(&HidUart_SetUartEnable) setUartEnable = nullptr;
    decltype(&HidUart_GetUartEnable) getUartEnable = nullptr;
    decltype(&HidUart_Read) read = nullptr;
    decltype(&HidUart_Write) write = nullptr;
    decltype(&HidUart_FlushBuffers) flushBuffers = nullptr;
    decltype(&HidUart_SetTimeouts) setTimeouts = nullptr;
    decltype(&HidUart_GetTimeouts) getTimeouts = nullptr;
    decltype(&HidUart_GetUartStatus) getUartStatus = nullptr;
    decltype(&HidUart_SetUartConfig) setUartConfig = nullptr;
    decltype(&HidUart_GetUartConfig) getUartConfig = nullptr;
    decltype(&HidUart_StartBreak) startBreak = nullptr;
    decltype(&HidUart_StopBreak) stopBreak = nullptr;
    decltype(&HidUart_Reset) reset = nullptr;
    decltype(&HidUart_ReadLatch) readLatch = nullptr;
    decltype(&HidUart_WriteLatch) writeLatch = nullptr;
    decltype(&HidUart_GetPartNumber_T) getPartNumber = nullptr;
    decltype(&HidUart_GetLibraryVersion) getLibraryVersion = nullptr;
    decltype(&HidUart_GetHidLibraryVersion) getHidLibraryVersion = nullptr;
    decltype(&HidUart_GetHidGuid) getHidGuid = nullptr;

    // Resolves all 28 entry points of a loaded library. When one is missing the result is
    // false and every pointer is null again, so a half-resolved set is never used.
    bool resolve(QLibrary &library);
};
