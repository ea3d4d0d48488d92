// SPDX-License-Identifier: MIT
// Start-up, the slot pool and the open and free lists.
#include "DeviceSlot.h"

#include <meterplatform/hid.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

namespace zarnik {

namespace {

// The lock and both lists are constant-initialised, so zarnikLoad can use them however the loader
// orders start-up code.
std::mutex s_libraryLock;
DeviceSlot *s_pool = nullptr; // never freed: the pool lives until the process ends
List<DeviceSlot> s_freeSlots;
List<DeviceSlot> s_openSlots;
ZARNIK_HANDLE s_lastHandle = 0;
unsigned s_configPauseMs = 100;

// Handles are numbered rather than reused, so a stale handle can never reach a later device.
ZARNIK_HANDLE nextHandle()
{
    // Counting starts from 0, so the first handle is 1. The caller holds the library lock, which
    // guards the counter.
    ++s_lastHandle;
    // Zero stays out of use because finishClose writes it into returned slots.
    if (s_lastHandle == ZARNIK_INVALID_HANDLE || s_lastHandle <= 0)
        s_lastHandle = 1;
    return s_lastHandle;
}

// Walks the open list, so the caller must hold the library lock. A slot being closed stays on that
// list until finishClose removes it, but counts as not open here.
DeviceSlot *findOpen(ZARNIK_HANDLE handle)
{
    for (DeviceSlot *slot = s_openSlots.head; slot; slot = slot->next) {
        if (slot->handle == handle)
            return slot->closing ? nullptr : slot;
    }
    return nullptr;
}

} // namespace

std::atomic<int16_t> g_inputReportLength{0};
std::atomic<int16_t> g_outputReportLength{0};

std::mutex &libraryLock()
{
    return s_libraryLock;
}

unsigned configPauseMs()
{
    return s_configPauseMs;
}

ZARNIK_HANDLE attachDevice(mp_hid_device *device)
{
    DeviceSlot *slot = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_libraryLock);
        slot = s_freeSlots.popFront();
        if (slot) {
            // Reset in the same lock hold that publishes the slot, so a look-up never meets the
            // counts or flags of its previous use.
            slot->chunks = List<ReceiveChunk>();
            slot->bufferedBytes = 0;
            slot->stopRequested = 0;
            slot->readerRunning = 0;
            slot->useCount = 0;
            slot->closing = false;
            slot->device = device;
            slot->handle = nextHandle();
            s_openSlots.pushBack(slot);
        }
    }
    // The free list is also empty while ZarnikDllInt has not yet succeeded. The device is closed
    // here, so the caller must not close it again.
    if (!slot) {
        mp_hid_close(device);
        return ZARNIK_INVALID_HANDLE;
    }
    int16_t inputLength = 0;
    int16_t outputLength = 0;
    // Called for the shared lengths it stores; the locals are dropped, and a failed read still
    // yields a handle.
    readBufferLengths(device, &inputLength, &outputLength);
    slot->readTimeout = DefaultTimeoutMs;
    slot->writeTimeout = DefaultTimeoutMs;
    return slot->handle;
}

DeviceSlot *acquireSlot(ZARNIK_HANDLE handle)
{
    // Look-up and count share one lock hold, otherwise a close could return the slot between the
    // two.
    std::lock_guard<std::mutex> guard(s_libraryLock);
    DeviceSlot *slot = findOpen(handle);
    if (slot)
        slot->useCount.fetch_add(1);
    return slot;
}

void releaseSlot(DeviceSlot *slot)
{
    slot->useCount.fetch_sub(1);
}

DeviceSlot *acquireSlotForClose(ZARNIK_HANDLE handle)
{
    std::lock_guard<std::mutex> guard(s_libraryLock);
    DeviceSlot *slot = findOpen(handle);
    if (slot) {
        slot->useCount.fetch_add(1);
        slot->closing = true;
    }
    return slot;
}

// For a caller that already holds a use, such as the receive thread, so the count is left alone.
bool claimClose(DeviceSlot *slot)
{
    std::lock_guard<std::mutex> guard(s_libraryLock);
    if (slot->closing)
        return false;
    slot->closing = true;
    return true;
}

int finishClose(DeviceSlot *slot)
{
    dropQueue(slot);
    // With closing set no new use can start, so the count only falls. A caller still holding its
    // own use would wait here forever.
    while (slot->useCount.load() != 0)
        std::this_thread::yield();
    // Saved first, because attachDevice may hand the slot to another device as soon as the lock is
    // dropped.
    mp_hid_device *device = slot->device;
    {
        std::lock_guard<std::mutex> guard(s_libraryLock);
        s_openSlots.remove(slot);
        slot->device = nullptr;
        slot->handle = 0;
        s_freeSlots.pushBack(slot);
    }
    mp_hid_close(device);
    return 1;
}

ReceiveChunk *allocateChunk()
{
    std::lock_guard<std::mutex> guard(s_libraryLock);
    return static_cast<ReceiveChunk *>(std::calloc(1, sizeof(ReceiveChunk)));
}

void freeChunk(ReceiveChunk *chunk)
{
    std::lock_guard<std::mutex> guard(s_libraryLock);
    std::free(chunk);
}

} // namespace zarnik

using namespace zarnik;

extern "C" int ZarnikDllInt(void)
{
    std::lock_guard<std::mutex> guard(s_libraryLock);
    if (s_pool)
        return 1;
    // The trailing parentheses zero every slot, and nothrow turns a failed allocation into a
    // return of 0.
    s_pool = new (std::nothrow) DeviceSlot[SlotCount]();
    if (!s_pool)
        return 0;
    for (int i = 0; i < SlotCount; ++i)
        s_freeSlots.pushBack(&s_pool[i]);
    // Tests shorten the configuration pauses; read once, like the rest of the start-up.
    if (const char *pause = std::getenv("METERDESK_ZARNIK_PAUSE_MS")) {
        char *end = nullptr;
        unsigned long value = std::strtoul(pause, &end, 10);
        // Rejects empty text, trailing characters as in "50ms", and values above 10000; the pause
        // then stays at 100.
        if (end != pause && *end == '\0' && value <= 10000)
            s_configPauseMs = static_cast<unsigned>(value);
    }
    return 1;
}

#ifndef ZARNIK_BUILT_DATE
#define ZARNIK_BUILT_DATE __DATE__
#define ZARNIK_BUILT_TIME __TIME__
#endif

// Load-time start-up. A failed start-up cannot fail the load here; every call then fails
// until ZarnikDllInt succeeds.
__attribute__((constructor)) static void zarnikLoad()
{
    const char *debug = std::getenv("METERDESK_DEBUG");
    if (debug && *debug)
        std::fprintf(stderr, "ZarnikDLL Built on %s at %s\n\r\n", ZARNIK_BUILT_DATE,
                     ZARNIK_BUILT_TIME);
    ZarnikDllInt();
}
