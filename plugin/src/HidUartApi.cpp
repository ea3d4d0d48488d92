// SPDX-License-Identifier: MIT
#include "HidUartApi.h"

#include <QLibrary>

namespace {

// Fills the table of function pointers by looking up each exported name in the vendor library. The
// helper takes the pointer type from the field it fills, so each cast follows that field's
// declaration, and it reports whether the name was found. The results are combined into one
// answer, and a failed lookup empties the whole table. The library must stay loaded for as long as
// the pointers are used.
template <typename Function>
bool resolveInto(QLibrary &library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(library.resolve(name));
    return function != nullptr;
}

} // namespace

bool HidUartApi::resolve(QLibrary &library)
{
    bool all = true;
    // The lookup stands left of && so that it runs even after an earlier failure; once false, the
    // result stays false.
    all = resolveInto(library, "HidUart_GetNumDevices", getNumDevices) && all;
    all = resolveInto(library, "HidUart_GetString", getString) && all;
    all = resolveInto(library, "HidUart_GetOpenedString", getOpenedString) && all;
    all = resolveInto(library, "HidUart_GetIndexedString", getIndexedString) && all;
    all = resolveInto(library, "HidUart_GetAttributes", getAttributes) && all;
    all = resolveInto(library, "HidUart_GetOpenedAttributes", getOpenedAttributes) && all;
    all = resolveInto(library, "HidUart_Open", open) && all;
    all = resolveInto(library, "HidUart_Close", close) && all;
    all = resolveInto(library, "HidUart_IsOpened", isOpened) && all;
    all = resolveInto(library, "HidUart_SetUartEnable", setUartEnable) && all;
    all = resolveInto(library, "HidUart_GetUartEnable", getUartEnable) && all;
    all = resolveInto(library, "HidUart_Read", read) && all;
    all = resolveInto(library, "HidUart_Write", write) && all;
    all = resolveInto(library, "HidUart_FlushBuffers", flushBuffers) && all;
    all = resolveInto(library, "HidUart_SetTimeouts", setTimeouts) && all;
    all = resolveInto(library, "HidUart_GetTimeouts", getTimeouts) && all;
    all = resolveInto(library, "HidUart_GetUartStatus", getUartStatus) && all;
    all = resolveInto(library, "HidUart_SetUartConfig", setUartConfig) && all;
    all = resolveInto(library, "HidUart_GetUartConfig", getUartConfig) && all;
    all = resolveInto(library, "HidUart_StartBreak", startBreak) && all;
    all = resolveInto(library, "HidUart_StopBreak", stopBreak) && all;
    all = resolveInto(library, "HidUart_Reset", reset) && all;
    all = resolveInto(library, "HidUart_ReadLatch", readLatch) && all;
    all = resolveInto(library, "HidUart_WriteLatch", writeLatch) && all;
    all = resolveInto(library, "HidUart_GetPartNumber_T", getPartNumber) && all;
    all = resolveInto(library, "HidUart_GetLibraryVersion", getLibraryVersion) && all;
    all = resolveInto(library, "HidUart_GetHidLibraryVersion", getHidLibraryVersion) && all;
    all = resolveInto(library, "HidUart_GetHidGuid", getHidGuid) && all;
    // Assigning a fresh object puts the null defaults back into the fields that did resolve,
    // including those left from an earlier successful call.
    if (!all)
        *this = HidUartApi();
    return all;
}
