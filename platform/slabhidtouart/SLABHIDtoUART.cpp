// SPDX-License-Identifier: MIT
// The exported C functions: handle bookkeeping, enumeration and argument checks. The report
// work is in UartBridge.

#include "SLABHIDtoUART.h"
#include "UartBridge.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

using slabhidtouart::UartBridge;
namespace report = slabhidtouart;

namespace {

// Guards the handle table and the handle counter, the only state the exported functions share
// here. It is held just to look up, add or remove an entry and not during device work, so a read
// that blocks on one handle cannot keep another thread from closing or cancelling it.
std::mutex g_handlesMutex;
// The table holds one reference to each open bridge and every running call holds another. The key
// is the number behind the HidUartDevice value, which is never dereferenced.
std::map<uintptr_t, std::shared_ptr<UartBridge>> g_handles;
// Handle values count up and are never reused, so a closed handle stays invalid.
uintptr_t g_lastHandle = 0;

// Returns a copy of the shared pointer, made under the lock; a reference into the map would dangle
// once HidUart_Close erases the entry. Null, unknown and closed handles all give nullptr, as
// handle numbers start at 1.
std::shared_ptr<UartBridge> bridgeOf(HidUartDevice device)
{
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    auto found = g_handles.find(reinterpret_cast<uintptr_t>(device));
    return found == g_handles.end() ? nullptr : found->second;
}

// Runs work on the bridge behind a handle, which stays alive meanwhile even if another thread
// closes it.
template <typename Work> HidUartStatus withBridge(HidUartDevice device, Work &&work)
{
    const std::shared_ptr<UartBridge> bridge = bridgeOf(device);
    // The handle is judged before work runs, so a bad handle combined with a null argument reports
    // the bad handle.
    if (!bridge)
        return HIDUART_INVALID_DEVICE_OBJECT;
    return work(*bridge);
}

// The record of the deviceNum-th present interface with these IDs.
HidUartStatus findDevice(uint32_t deviceNum, uint16_t vid, uint16_t pid, mp_hid_info *found)
{
    size_t count = 0;
    // Every lookup enumerates afresh, so the same deviceNum can mean another interface after a
    // device was plugged in or removed.
    mp_hid_info *infos = mp_hid_enumerate(&count);
    HidUartStatus status = HIDUART_DEVICE_NOT_FOUND;
    uint32_t number = 0;
    for (size_t i = 0; i < count; ++i) {
        if (infos[i].vendor_id != vid || infos[i].product_id != pid)
            continue;
        // The number advances on matching interfaces only. For deviceNum 1 and a list of match,
        // other, match, the first match compares 0 with 1, the other is skipped, and the third
        // entry compares 1 with 1 and is taken.
        if (number++ == deviceNum) {
            *found = infos[i];
            status = HIDUART_SUCCESS;
            break;
        }
    }
    // The record has been copied by now. Its texts are arrays inside the structure, so the copy
    // does not depend on the list.
    mp_hid_free_enumeration(infos);
    return status;
}

// The caller's buffer must have room for HIDUART_MAX_STRING_LENGTH bytes; longer text is cut and
// still zero-terminated. Passing the text through "%s" keeps a percent sign in a device string
// from being read as a format.
void copyString(char *out, const char *text)
{
    std::snprintf(out, HIDUART_MAX_STRING_LENGTH, "%s", text);
}

// Shared by the lookups by number and by handle. An unknown option leaves the caller's buffer
// untouched.
HidUartStatus stringOf(const mp_hid_info &info, uint32_t option, char *out)
{
    switch (option) {
    case HIDUART_GET_VID_STR:
        // Four upper-case hex digits with leading zeros and no prefix: 0x10C4 becomes "10C4" and
        // 0x00AB becomes "00AB".
        std::snprintf(out, HIDUART_MAX_STRING_LENGTH, "%04X", info.vendor_id);
        return HIDUART_SUCCESS;
    case HIDUART_GET_PID_STR:
        std::snprintf(out, HIDUART_MAX_STRING_LENGTH, "%04X", info.product_id);
        return HIDUART_SUCCESS;
    case HIDUART_GET_PATH_STR:
        copyString(out, info.path);
        return HIDUART_SUCCESS;
    case HIDUART_GET_SERIAL_STR:
        copyString(out, info.serial_number);
        return HIDUART_SUCCESS;
    case HIDUART_GET_MANUFACTURER_STR:
        copyString(out, info.manufacturer);
        return HIDUART_SUCCESS;
    case HIDUART_GET_PRODUCT_STR:
        copyString(out, info.product);
        return HIDUART_SUCCESS;
    default:
        return HIDUART_INVALID_PARAMETER;
    }
}

// Writes through all three pointers unchecked, so callers test them for null first.
void attributesOf(const mp_hid_info &info, uint16_t *vid, uint16_t *pid, uint16_t *release)
{
    *vid = info.vendor_id;
    *pid = info.product_id;
    *release = info.release_number;
}

// Multi-byte values in the feature reports have the high byte first: 0x01 0x2C gives 300.
uint16_t bigEndian16(const uint8_t *bytes)
{
    return uint16_t((bytes[0] << 8) | bytes[1]);
}

void putBigEndian16(uint8_t *bytes, uint16_t value)
{
    bytes[0] = uint8_t(value >> 8);
    bytes[1] = uint8_t(value);
}

// Report sizes a bridge must offer: UART data reports and the configuration feature report.
constexpr size_t MinDataReportLength = 2;
// Counts data bytes without the report ID, whereas the report lengths of the HID layer include it.
// The check in HidUart_Open therefore adds one and asks for 9; the minimum of 2 above already
// includes the ID.
constexpr size_t UartConfigLength = 8;

} // namespace

extern "C" {

// Finding no matching interface is a success with a count of 0, not an error.
HidUartStatus HidUart_GetNumDevices(uint32_t *numDevices, uint16_t vid, uint16_t pid)
{
    if (!numDevices)
        return HIDUART_INVALID_PARAMETER;
    size_t count = 0;
    mp_hid_info *infos = mp_hid_enumerate(&count);
    uint32_t matching = 0;
    for (size_t i = 0; i < count; ++i)
        if (infos[i].vendor_id == vid && infos[i].product_id == pid)
            ++matching;
    mp_hid_free_enumeration(infos);
    *numDevices = matching;
    return HIDUART_SUCCESS;
}

// Works from a fresh enumeration and needs no open handle. The option is examined after the device
// has been found, so a missing device is reported ahead of an unknown option.
HidUartStatus HidUart_GetString(uint32_t deviceNum, uint16_t vid, uint16_t pid, char *deviceString,
                                uint32_t options)
{
    if (!deviceString)
        return HIDUART_INVALID_PARAMETER;
    mp_hid_info info;
    const HidUartStatus status = findDevice(deviceNum, vid, pid, &info);
    if (status != HIDUART_SUCCESS)
        return status;
    return stringOf(info, options, deviceString);
}

HidUartStatus HidUart_GetIndexedString(uint32_t deviceNum, uint16_t vid, uint16_t pid,
                                       uint32_t stringIndex, char *deviceString)
{
    // The HID layer reads string descriptor 1 only.
    if (!deviceString || stringIndex != 1)
        return HIDUART_INVALID_PARAMETER;
    mp_hid_info info;
    const HidUartStatus status = findDevice(deviceNum, vid, pid, &info);
    if (status != HIDUART_SUCCESS)
        return status;
    // A device without this descriptor gives an empty string and still succeeds, since the HID
    // layer leaves absent texts empty.
    copyString(deviceString, info.indexed_string1);
    return HIDUART_SUCCESS;
}

// The three results are written only once the device is found; on failure they keep their old
// values.
HidUartStatus HidUart_GetAttributes(uint32_t deviceNum, uint16_t vid, uint16_t pid,
                                    uint16_t *deviceVid, uint16_t *devicePid,
                                    uint16_t *deviceReleaseNumber)
{
    if (!deviceVid || !devicePid || !deviceReleaseNumber)
        return HIDUART_INVALID_PARAMETER;
    mp_hid_info info;
    const HidUartStatus status = findDevice(deviceNum, vid, pid, &info);
    if (status != HIDUART_SUCCESS)
        return status;
    attributesOf(info, deviceVid, devicePid, deviceReleaseNumber);
    return HIDUART_SUCCESS;
}

// Finds the interface, opens it by path, checks its report lengths, switches the UART on and only
// then registers a handle. *device is null after every failure, provided device itself is not
// null.
HidUartStatus HidUart_Open(HidUartDevice *device, uint32_t deviceNum, uint16_t vid, uint16_t pid)
{
    if (!device)
        return HIDUART_INVALID_PARAMETER;
    *device = nullptr;
    mp_hid_info info;
    HidUartStatus status = findDevice(deviceNum, vid, pid, &info);
    if (status != HIDUART_SUCCESS)
        return status;
    int result = MP_HID_ERROR;
    // The device can vanish or be refused between the enumeration and this call, so the reason in
    // result is translated for the caller.
    mp_hid_device *hid = mp_hid_open(info.path, &result);
    if (!hid)
        return report::statusOf(result, HIDUART_DEVICE_ACCESS_ERROR);
    // From here on the bridge object has charge of the HID handle. The early returns below drop
    // its only reference and so need no close of their own.
    auto bridge = std::make_shared<UartBridge>(hid);
    const mp_hid_info &opened = bridge->info();
    // The lengths include the ID byte: a data report must carry at least one byte, and a feature
    // report must hold the 8 configuration bytes.
    if (opened.input_report_length < MinDataReportLength ||
        opened.output_report_length < MinDataReportLength ||
        opened.feature_report_length < UartConfigLength + 1)
        return HIDUART_DEVICE_NOT_SUPPORTED;
    const uint8_t enable = 1;
    // Done before the handle is registered, so no caller ever gets a handle whose UART could not
    // be enabled.
    status = bridge->setFeature(report::ReportUartEnable, &enable, 1);
    if (status != HIDUART_SUCCESS)
        return status;
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    // Incremented before use, so the first handle is 1 and none equals the null pointer that
    // signals failure.
    const uintptr_t handle = ++g_lastHandle;
    g_handles.emplace(handle, std::move(bridge));
    *device = reinterpret_cast<HidUartDevice>(handle);
    return HIDUART_SUCCESS;
}

HidUartStatus HidUart_GetOpenedString(HidUartDevice device, char *deviceString, uint32_t options)
{
    return withBridge(device, [&](UartBridge &bridge) {
        if (!deviceString)
            return HIDUART_INVALID_PARAMETER;
        // Uses the record kept by the bridge and not a new enumeration, so the answer does not
        // depend on the device's current place in the list.
        return stringOf(bridge.info(), options, deviceString);
    });
}

HidUartStatus HidUart_GetOpenedAttributes(HidUartDevice device, uint16_t *deviceVid,
                                          uint16_t *devicePid, uint16_t *deviceReleaseNumber)
{
    return withBridge(device, [&](UartBridge &bridge) {
        if (!deviceVid || !devicePid || !deviceReleaseNumber)
            return HIDUART_INVALID_PARAMETER;
        attributesOf(bridge.info(), deviceVid, devicePid, deviceReleaseNumber);
        return HIDUART_SUCCESS;
    });
}

// Takes the handle out of the table first, so new calls fail at once, then cancels the I/O of
// calls that already hold the bridge. It does not wait for those calls to finish.
HidUartStatus HidUart_Close(HidUartDevice device)
{
    std::shared_ptr<UartBridge> bridge;
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        auto found = g_handles.find(reinterpret_cast<uintptr_t>(device));
        if (found == g_handles.end())
            return HIDUART_INVALID_DEVICE_OBJECT;
        // Moved out before the erase so that the bridge outlives its entry and can be cancelled
        // after the lock is released. When two threads close the same handle, only one finds it;
        // the other gets HIDUART_INVALID_DEVICE_OBJECT.
        bridge = std::move(found->second);
        g_handles.erase(found);
    }
    // The HID handle goes when the last call still running on it lets go.
    bridge->cancelIo();
    return HIDUART_SUCCESS;
}

HidUartStatus HidUart_IsOpened(HidUartDevice device, int *opened)
{
    if (!opened)
        return HIDUART_INVALID_PARAMETER;
    *opened = 0;
    // Only the table is consulted, not the device, so an unplugged bridge counts as open until it
    // is closed. For an unknown handle the result stays 0 and the status is
    // HIDUART_INVALID_DEVICE_OBJECT.
    return withBridge(device, [&](UartBridge &) {
        *opened = 1;
        return HIDUART_SUCCESS;
    });
}

HidUartStatus HidUart_SetUartEnable(HidUartDevice device, int enable)
{
    return withBridge(device, [&](UartBridge &bridge) {
        // Any non-zero argument is sent as exactly 1.
        const uint8_t value = enable ? 1 : 0;
        return bridge.setFeature(report::ReportUartEnable, &value, 1);
    });
}

HidUartStatus HidUart_GetUartEnable(HidUartDevice device, int *enable)
{
    return withBridge(device, [&](UartBridge &bridge) {
        if (!enable)
            return HIDUART_INVALID_PARAMETER;
        uint8_t value = 0;
        const HidUartStatus status = bridge.getFeature(report::ReportUartEnable, &value, 1);
        // *enable keeps its old value when the report cannot be read, so callers must look at the
        // status first.
        if (status == HIDUART_SUCCESS)
            *enable = value ? 1 : 0;
        return status;
    });
}

HidUartStatus HidUart_Read(HidUartDevice device, uint8_t *buffer, uint32_t numBytesToRead,
                           uint32_t *numBytesRead)
{
    // Cleared before the handle is looked up, so the count is 0 even when the handle turns out to
    // be invalid.
    if (numBytesRead)
        *numBytesRead = 0;
    return withBridge(device, [&](UartBridge &bridge) {
        if (!buffer || !numBytesRead)
            return HIDUART_INVALID_PARAMETER;
        // A request for 0 bytes is refused as a bad length; it is not treated as an empty success.
        if (numBytesToRead == 0 || numBytesToRead > HIDUART_MAX_READ_SIZE)
            return HIDUART_INVALID_REQUEST_LENGTH;
        return bridge.read(buffer, numBytesToRead, numBytesRead);
    });
}

HidUartStatus HidUart_Write(HidUartDevice device, const uint8_t *buffer, uint32_t numBytesToWrite,
                            uint32_t *numBytesWritten)
{
    // As in HidUart_Read, the count is reset ahead of all checks, so no failure in this function
    // leaves a stale number behind.
    if (numBytesWritten)
        *numBytesWritten = 0;
    return withBridge(device, [&](UartBridge &bridge) {
        if (!buffer || !numBytesWritten)
            return HIDUART_INVALID_PARAMETER;
        // The upper limit is per call; longer data has to be split by the caller.
        if (numBytesToWrite == 0 || numBytesToWrite > HIDUART_MAX_WRITE_SIZE)
            return HIDUART_INVALID_REQUEST_LENGTH;
        return bridge.write(buffer, numBytesToWrite, numBytesWritten);
    });
}

HidUartStatus HidUart_FlushBuffers(HidUartDevice device, int flushTransmit, int flushReceive)
{
    return withBridge(device, [&](UartBridge &bridge) {
        return bridge.flush(flushTransmit != 0, flushReceive != 0);
    });
}

// Meant to be called while another thread sits in a read or write. That works because the blocked
// call holds its own reference to the bridge and not the table's lock. The handle stays open
// afterwards.
HidUartStatus HidUart_CancelIo(HidUartDevice device)
{
    return withBridge(device, [&](UartBridge &bridge) {
        bridge.cancelIo();
        return HIDUART_SUCCESS;
    });
}

HidUartStatus HidUart_SetTimeouts(HidUartDevice device, uint32_t readTimeout, uint32_t writeTimeout)
{
    return withBridge(device, [&](UartBridge &bridge) {
        bridge.setTimeouts(readTimeout, writeTimeout);
        return HIDUART_SUCCESS;
    });
}

// Both pointers are required, even when only one of the values is wanted.
HidUartStatus HidUart_GetTimeouts(HidUartDevice device, uint32_t *readTimeout,
                                  uint32_t *writeTimeout)
{
    return withBridge(device, [&](UartBridge &bridge) {
        if (!readTimeout || !writeTimeout)
            return HIDUART_INVALID_PARAMETER;
        bridge.timeouts(readTimeout, writeTimeout);
        return HIDUART_SUCCESS;
    });
}

HidUartStatus HidUart_GetUartStatus(HidUartDevice device, uint16_t *transmitFifoSize,
                                    uint16_t *receiveFifoSize, uint8_t *errorStatus,
                                    uint8_t *lineBreakStatus)
{
    return withBridge(device, [&](UartBridge &bridge) {
        if (!transmitFifoSize || !receiveFifoSize || !errorStatus || !lineBreakStatus)
            return HIDUART_INVALID_PARAMETER;
        // Bytes 0-1 are the transmit count, 2-3 the receive count, 4 the error flags and 5 the
        // line break state. For example 00 05 01 00 00 01 reads as 5 bytes to send, 256 received,
        // no errors and a line break.
        uint8_t data[6];
        const HidUartStatus status = bridge.getFeature(report::ReportUartStatus, data, sizeof data);
        if (status != HIDUART_SUCCESS)
            return status;
        *transmitFifoSize = bigEndian16(data);
        *receiveFifoSize = bigEndian16(data + 2);
        *errorStatus = data[4];
        *lineBreakStatus = data[5];
        return HIDUART_SUCCESS;
    });
}

HidUartStatus HidUart_SetUartConfig(HidUartDevice device, uint32_t baudRate, uint8_t dataBits,
                                    uint8_t parity, uint8_t stopBits, uint8_t flowControl)
{
    return withBridge(device, [&](UartBridge &bridge) {
        // The settings are unsigned and each is compared with its highest constant, so this check
        // has to change if a larger one is added. Any baud rate other than 0 goes to the bridge as
        // given.
        if (baudRate == 0 || dataBits > HIDUART_EIGHT_DATA_BITS || parity > HIDUART_SPACE_PARITY ||
            stopBits > HIDUART_LONG_STOP_BIT || flowControl > HIDUART_RTS_CTS_FLOW_CONTROL)
            return HIDUART_INVALID_PARAMETER;
        // The report's order differs from that of the arguments: parity and flow control come
        // before data bits and stop bits. The baud rate has its high byte first, so 9600 (0x2580)
        // is sent as 00 00 25 80.
        const uint8_t data[UartConfigLength] = {uint8_t(baudRate >> 24),
                                                uint8_t(baudRate >> 16),
                                                uint8_t(baudRate >> 8),
                                                uint8_t(baudRate),
                                                parity,
                                                flowControl,
                                                dataBits,
                                                stopBits};
        return bridge.setFeature(report::ReportUartConfig, data, sizeof data);
    });
}

HidUartStatus HidUart_GetUartConfig(HidUartDevice device, uint32_t *baudRate, uint8_t *dataBits,
                                    uint8_t *parity, uint8_t *stopBits, uint8_t *flowControl)
{
    return withBridge(device, [&](UartBridge &bridge) {
        if (!baudRate || !dataBits || !parity || !stopBits || !flowControl)
            return HIDUART_INVALID_PARAMETER;
        // Same layout as in HidUart_SetUartConfig; the two must change together. The rate's bytes
        // are widened to uint32_t before shifting, because a first byte of 0x80 or more shifted by
        // 24 would not fit in an int.
        uint8_t data[UartConfigLength];
        const HidUartStatus status = bridge.getFeature(report::ReportUartConfig, data, sizeof data);
        if (status != HIDUART_SUCCESS)
            return status;
        *baudRate = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 |
                    uint32_t(data[3]);
        *parity = data[4];
        *flowControl = data[5];
        *dataBits = data[6];
        *stopBits = data[7];
        return HIDUART_SUCCESS;
    });
}

HidUartStatus HidUart_StartBreak(HidUartDevice device, uint8_t duration)
{
    return withBridge(device, [&](UartBridge &bridge) {
        // The duration is passed on unchanged, with no range check here.
        return bridge.setFeature(report::ReportStartBreak, &duration, 1);
    });
}

HidUartStatus HidUart_StopBreak(HidUartDevice device)
{
    return withBridge(device, [&](UartBridge &bridge) {
        // The command has no argument, but its report is sent with one data byte, set to 0.
        const uint8_t unused = 0;
        return bridge.setFeature(report::ReportStopBreak, &unused, 1);
    });
}

// The handle stays in the table after a reset, so the caller still has to close it.
HidUartStatus HidUart_Reset(HidUartDevice device)
{
    return withBridge(device, [&](UartBridge &bridge) {
        const uint8_t unused = 0;
        return bridge.setFeature(report::ReportReset, &unused, 1);
    });
}

HidUartStatus HidUart_ReadLatch(HidUartDevice device, uint16_t *latchValue)
{
    return withBridge(device, [&](UartBridge &bridge) {
        if (!latchValue)
            return HIDUART_INVALID_PARAMETER;
        uint8_t data[2];
        const HidUartStatus status = bridge.getFeature(report::ReportGetLatch, data, sizeof data);
        // On failure data may be unset, so it is decoded only after a success.
        if (status == HIDUART_SUCCESS)
            *latchValue = bigEndian16(data);
        return status;
    });
}

HidUartStatus HidUart_WriteLatch(HidUartDevice device, uint16_t latchValue, uint16_t latchMask)
{
    return withBridge(device, [&](UartBridge &bridge) {
        uint8_t data[4];
        // Value first, then mask: value 0x0003 with mask 0x000F is sent as 00 03 00 0F.
        putBigEndian16(data, latchValue);
        putBigEndian16(data + 2, latchMask);
        return bridge.setFeature(report::ReportSetLatch, data, sizeof data);
    });
}

HidUartStatus HidUart_GetPartNumber_T(HidUartDevice device, uint8_t *partNumber, uint8_t *version)
{
    return withBridge(device, [&](UartBridge &bridge) {
        if (!partNumber || !version)
            return HIDUART_INVALID_PARAMETER;
        uint8_t data[2];
        const HidUartStatus status = bridge.getFeature(report::ReportVersion, data, sizeof data);
        // Both results are written together or not at all.
        if (status == HIDUART_SUCCESS) {
            *partNumber = data[0];
            *version = data[1];
        }
        return status;
    });
}

// Needs no handle or device; the numbers are fixed when the library is built.
HidUartStatus HidUart_GetLibraryVersion(uint8_t *major, uint8_t *minor, int *release)
{
    if (!major || !minor || !release)
        return HIDUART_INVALID_PARAMETER;
    *major = SLABHIDTOUART_VERSION_MAJOR;
    *minor = SLABHIDTOUART_VERSION_MINOR;
    *release = SLABHIDTOUART_VERSION_PATCH;
    return HIDUART_SUCCESS;
}

HidUartStatus HidUart_GetHidLibraryVersion(uint8_t *major, uint8_t *minor, int *release)
{
    if (!major || !minor || !release)
        return HIDUART_INVALID_PARAMETER;
    // The HID layer is built from the same tree and carries the same version.
    *major = METERPLATFORM_VERSION_MAJOR;
    *minor = METERPLATFORM_VERSION_MINOR;
    *release = METERPLATFORM_VERSION_PATCH;
    return HIDUART_SUCCESS;
}

// Fills in a constant without consulting the HID layer, so it succeeds for any non-null pointer,
// with or without a device present.
HidUartStatus HidUart_GetHidGuid(HidUartGuid *guid)
{
    if (!guid)
        return HIDUART_INVALID_PARAMETER;
    // {4D1E55B2-F16F-11CF-88CB-001111000030}
    *guid =
        HidUartGuid{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
    return HIDUART_SUCCESS;
}

} // extern "C"
