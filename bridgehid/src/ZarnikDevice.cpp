// SPDX-License-Identifier: MIT
// Opening, closing and the report reads and writes of one device.
#include "DeviceSlot.h"
#include "ZarnikInternal.h"

#include <meterplatform/hid.h>

#include <climits>
#include <cstring>

namespace zarnik {

namespace {

// Data bytes one read hands out: what a 65-byte report carries after its ID and count bytes.
constexpr uint32_t ReadDataMax = 63;

// A limit of 5000 passes through as 5000, while 2147483648 and 4294967295 both become -1.
int waitLimit(uint32_t timeoutMs)
{
    // Limits beyond what the layer takes mean "no limit", as the largest value does.
    return timeoutMs > static_cast<uint32_t>(INT_MAX) ? -1 : static_cast<int>(timeoutMs);
}

// Events are optional, so a null one is skipped, here and in setEvent.
void resetEvent(ZARNIK_EVENT event)
{
    if (event)
        event->signalled = 0;
}

void setEvent(ZARNIK_EVENT event)
{
    if (event)
        event->signalled = 1;
}

// Usable report lengths: room for the ID and the count byte, and no more than our buffer.
bool usableLength(int16_t length)
{
    return length >= 2 && length <= ReportBufferSize;
}

} // namespace

// Asks the device for its report lengths and keeps them for later calls; both output pointers may
// be null. On failure nothing is stored.
bool readBufferLengths(mp_hid_device *device, int16_t *inputLength, int16_t *outputLength)
{
    mp_hid_info info;
    if (mp_hid_get_info(device, &info) != MP_HID_OK)
        return false;
    const auto input = static_cast<int16_t>(info.input_report_length);
    const auto output = static_cast<int16_t>(info.output_report_length);
    // These two are shared by all devices: readReport and ZarnikWriteData size their reports from
    // them, so the latest successful query decides.
    g_inputReportLength = input;
    g_outputReportLength = output;
    if (inputLength)
        *inputLength = input;
    if (outputLength)
        *outputLength = output;
    return true;
}

// Reads one report and hands out its data bytes. True with a zero length can mean that nothing
// came in time or the wait was cancelled; false means failure and leaves *length unwritten.
bool readReport(DeviceSlot *slot, uint8_t *buffer, uint32_t *length, ZARNIK_EVENT event)
{
    const int16_t reportLength = g_inputReportLength.load();
    if (!usableLength(reportLength))
        return false;
    resetEvent(event);
    uint8_t report[ReportBufferSize] = {};
    size_t got = 0;
    const int status = mp_hid_read(slot->device, report, static_cast<size_t>(reportLength),
                                   waitLimit(slot->readTimeout.load()), &got);
    // receiveLoop treats false as a lost device and closes it, so a quiet device has to count as
    // success.
    if (status == MP_HID_TIMEOUT || status == MP_HID_CANCELLED) {
        *length = 0;
        setEvent(event);
        return true;
    }
    if (status != MP_HID_OK)
        return false;
    // The count byte is believed only as far as the report actually holds data, and never
    // beyond the 63 bytes the caller's buffer holds (a device may declare longer reports).
    uint32_t count = report[1];
    // With 10 bytes got and a count byte of 20, held is 8 and so is the result. The test for two
    // bytes keeps the subtraction from wrapping round on a shorter report.
    const uint32_t held = got >= 2 ? static_cast<uint32_t>(got) - 2 : 0;
    if (count > held)
        count = held;
    if (count > ReadDataMax)
        count = ReadDataMax;
    std::memcpy(buffer, report + 2, count);
    *length = count;
    setEvent(event);
    return true;
}

// A read that ends as cancelled comes out of readReport as a success with no data, so receiveLoop
// goes round again and checks its stop flag.
void cancelRead(ZARNIK_HANDLE handle)
{
    SlotUse slot(handle);
    if (slot)
        mp_hid_cancel(slot->device);
}

} // namespace zarnik

using namespace zarnik;

extern "C" void ZarnikGetHidGuid(ZarnikGuid *guid)
{
    if (!guid)
        return;
    static const ZarnikGuid hidClass = {
        0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
    *guid = hidClass;
}

extern "C" ZARNIK_HANDLE ZarnikOpenDevicePath(const char *devicePath)
{
    if (!devicePath)
        return ZARNIK_INVALID_HANDLE;
    mp_hid_device *device = mp_hid_open(devicePath, nullptr);
    if (!device)
        return ZARNIK_INVALID_HANDLE;
    // attachDevice takes over the device and closes it itself when no slot is free, so nothing is
    // left to clean up here.
    return attachDevice(device);
}

// Opens the listed interfaces one after another, in list order, and keeps the first whose vendor
// and product IDs both match.
extern "C" ZARNIK_HANDLE ZarnikOpenDevice(uint16_t vendorId, uint16_t productId)
{
    size_t count = 0;
    mp_hid_info *infos = mp_hid_enumerate(&count);
    if (!infos)
        return ZARNIK_INVALID_HANDLE;
    ZARNIK_HANDLE handle = ZARNIK_INVALID_HANDLE;
    for (size_t i = 0; i < count; ++i) {
        mp_hid_device *device = mp_hid_open(infos[i].path, nullptr);
        if (!device)
            continue;
        // The attributes come from the opened interface, not from the listing.
        mp_hid_info opened;
        if (mp_hid_get_info(device, &opened) != MP_HID_OK || opened.vendor_id != vendorId ||
            opened.product_id != productId) {
            mp_hid_close(device);
            continue;
        }
        handle = attachDevice(device);
        // The search ends at the first match even if attachDevice found no free slot; the invalid
        // handle is then the result.
        break;
    }
    mp_hid_free_enumeration(infos);
    return handle;
}

// Lets a caller walk the devices by index from 0. Both kinds of failure return 0 and differ in
// errno: ZARNIK_ERROR_NO_MORE_ITEMS when there is no such item, 0 for a null or too small buffer.
extern "C" int ZarnikGetDevicePath(uint32_t index, char *buffer, uint32_t bufferLength)
{
    errno = 0;
    size_t count = 0;
    mp_hid_info *infos = mp_hid_enumerate(&count);
    if (!infos || index >= count) {
        if (infos)
            mp_hid_free_enumeration(infos);
        errno = ZARNIK_ERROR_NO_MORE_ITEMS;
        return 0;
    }
    const char *path = infos[index].path;
    const size_t pathLength = std::strlen(path);
    int result = 0;
    // Strictly less leaves room for the terminator: a path of 17 characters needs a buffer of 18.
    if (buffer && pathLength < bufferLength) {
        // Only ASCII a to z are changed, whatever the locale, and the last round copies the
        // terminator.
        for (size_t i = 0; i <= pathLength; ++i) {
            const char c = path[i];
            buffer[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        result = 1;
    }
    mp_hid_free_enumeration(infos);
    // Set again because freeing the list may have changed errno.
    errno = 0;
    return result;
}

extern "C" int ZarnikGetAttributes(ZARNIK_HANDLE handle, uint16_t *vendorId, uint16_t *productId,
                                   uint16_t *versionNumber)
{
    SlotUse slot(handle);
    if (!slot)
        return 0;
    // The outputs are written only after the query succeeds, and each of the three pointers may be
    // null.
    mp_hid_info info;
    if (mp_hid_get_info(slot->device, &info) != MP_HID_OK)
        return 0;
    if (vendorId)
        *vendorId = info.vendor_id;
    if (productId)
        *productId = info.product_id;
    if (versionNumber)
        *versionNumber = info.release_number;
    return 1;
}

extern "C" int ZarnikGetBufferLen(ZARNIK_HANDLE handle, int16_t *inputLength, int16_t *outputLength)
{
    SlotUse slot(handle);
    if (!slot)
        return 0;
    // Besides answering the caller, this refreshes the shared lengths that reads and writes use.
    return readBufferLengths(slot->device, inputLength, outputLength) ? 1 : 0;
}

extern "C" void ZarnikSetTimeOut(ZARNIK_HANDLE handle, uint32_t readTimeout, uint32_t writeTimeout)
{
    SlotUse slot(handle);
    if (!slot)
        return;
    // Each read or write loads its limit when it starts, so a wait already under way keeps the old
    // one.
    slot->readTimeout = readTimeout;
    slot->writeTimeout = writeTimeout;
}

extern "C" int ZarnikReadData(ZARNIK_HANDLE handle, void *buffer, uint32_t *length,
                              ZARNIK_EVENT event)
{
    // *length is only an output here: the buffer must have room for ReadDataMax bytes, whatever
    // value the caller left in it.
    if (!buffer || !length)
        return 0;
    SlotUse slot(handle);
    if (!slot)
        return 0;
    return readReport(slot.get(), static_cast<uint8_t *>(buffer), length, event) ? 1 : 0;
}

extern "C" int ZarnikWriteData(ZARNIK_HANDLE handle, const void *data, uint32_t length,
                               ZARNIK_EVENT event)
{
    if (!data)
        return 0;
    // With a report length of 65, 63 data bytes are accepted and 64 refused. usableLength has to
    // be tested first, since a length below 2 would make the subtraction negative and the cast
    // turn it into a huge limit.
    const int16_t reportLength = g_outputReportLength.load();
    // One report carries at most its length minus the ID and count bytes; more is refused
    // rather than cut short.
    if (!usableLength(reportLength) || length > static_cast<uint32_t>(reportLength - 2))
        return 0;
    SlotUse slot(handle);
    if (!slot)
        return 0;
    resetEvent(event);
    // The full report length is sent however little data there is: byte 0 stays zero and so does
    // the unused tail.
    uint8_t report[ReportBufferSize] = {};
    report[1] = static_cast<uint8_t>(length);
    std::memcpy(report + 2, data, length);
    const int status = mp_hid_write(slot->device, report, static_cast<size_t>(reportLength),
                                    waitLimit(slot->writeTimeout.load()));
    if (status != MP_HID_OK)
        return 0;
    setEvent(event);
    return 1;
}

// Marking the slot as closing comes first, so no new call can find it, and then the receive thread
// is stopped. This call's own use must be given back before finishClose, which waits for the use
// count to reach zero and would otherwise wait forever.
extern "C" int ZarnikCloseDevice(ZARNIK_HANDLE handle)
{
    DeviceSlot *slot = acquireSlotForClose(handle);
    if (!slot)
        return 0;
    stopReceiveThread(slot);
    releaseSlot(slot);
    return finishClose(slot);
}
