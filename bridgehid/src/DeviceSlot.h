// SPDX-License-Identifier: MIT
#pragma once

// Library-wide state of ZarnikDLL: the slot pool with its free and open lists, the library lock
// and the report lengths shared by all devices.

#include "ZarnikDLL.h"

#include <atomic>
#include <cstdint>
#include <mutex>

struct mp_hid_device;

namespace zarnik {

constexpr int SlotCount = 128;
constexpr int ReportBufferSize = 68;
constexpr int ChunkDataSize = 64;
constexpr uint32_t DefaultTimeoutMs = 1000;

// Intrusive doubly linked list; T carries `next` and `prev`.
template <typename T> struct List
{
    T *head = nullptr;
    T *tail = nullptr;

    bool empty() const { return head == nullptr; }
    void pushBack(T *item)
    {
        item->next = nullptr;
        item->prev = tail;
        if (tail)
            tail->next = item;
        else
            head = item;
        tail = item;
    }
    void pushFront(T *item)
    {
        item->prev = nullptr;
        item->next = head;
        if (head)
            head->prev = item;
        else
            tail = item;
        head = item;
    }
    void remove(T *item)
    {
        if (item->prev)
            item->prev->next = item->next;
        else
            head = item->next;
        if (item->next)
            item->next->prev = item->prev;
        else
            tail = item->prev;
        item->next = item->prev = nullptr;
    }
    T *popFront()
    {
        T *item = head;
        if (item)
            remove(item);
        return item;
    }
};

struct ReceiveChunk
{
    ReceiveChunk *next;
    ReceiveChunk *prev;
    int32_t length; // unread bytes left
    int32_t offset; // first unread byte in data
    uint8_t data[ChunkDataSize];
};

struct DeviceSlot
{
    DeviceSlot *next;
    DeviceSlot *prev;
    ZARNIK_HANDLE handle;
    mp_hid_device *device;
    uint32_t bufferedBytes; // guarded by lock
    std::atomic<int32_t> useCount;
    List<ReceiveChunk> chunks; // guarded by lock, oldest first
    std::atomic<int32_t> stopRequested;
    std::atomic<int32_t> readerRunning;
    std::atomic<uint32_t> readTimeout;
    std::atomic<uint32_t> writeTimeout;
    std::mutex lock;
    // Set under the library lock once a close has begun: later look-ups fail, so nothing can
    // start using the slot while it is being returned, and a second close fails at once.
    bool closing;
};

// Lock order: a thread holding a slot lock may take the library lock, never the reverse.
std::mutex &libraryLock();

// Report lengths of the last device asked (ZarnikGetBufferLen); written without a lock.
extern std::atomic<int16_t> g_inputReportLength;
extern std::atomic<int16_t> g_outputReportLength;

// Pause after each configuration exchange in milliseconds.
unsigned configPauseMs();

// Takes a free slot for the opened device and puts it on the open list; returns the new
// handle, or ZARNIK_INVALID_HANDLE (after closing the device) when no slot is free.
ZARNIK_HANDLE attachDevice(mp_hid_device *device);

// Looks the handle up in the open list and counts one use of its slot; null when the handle
// is not open. Every non-null result is given back with releaseSlot.
DeviceSlot *acquireSlot(ZARNIK_HANDLE handle);
void releaseSlot(DeviceSlot *slot);

// Like acquireSlot, and marks the slot as closing; only one caller can win this.
DeviceSlot *acquireSlotForClose(ZARNIK_HANDLE handle);
// Marks an acquired slot as closing; false when a close has begun already.
bool claimClose(DeviceSlot *slot);
// Waits for every use of a claimed slot to end, returns it and closes the device.
// The caller must have given back its own use first.
int finishClose(DeviceSlot *slot);

// Chunks of the receive queue; allocated and freed under the library lock.
ReceiveChunk *allocateChunk();
void freeChunk(ReceiveChunk *chunk);

// Ends the slot's receive thread and drops its queue.
void stopReceiveThread(DeviceSlot *slot);
// Drops the queue; takes the slot lock.
void dropQueue(DeviceSlot *slot);

// One input report into buffer (up to the report length - 2 bytes), without a look-up.
bool readReport(DeviceSlot *slot, uint8_t *buffer, uint32_t *length, ZARNIK_EVENT event);
// Reads and stores the device's report lengths.
bool readBufferLengths(mp_hid_device *device, int16_t *inputLength, int16_t *outputLength);

// Keeps a slot in use for the lifetime of the guard.
class SlotUse
{
public:
    explicit SlotUse(ZARNIK_HANDLE handle) : m_slot(acquireSlot(handle)) {}
    ~SlotUse()
    {
        if (m_slot)
            releaseSlot(m_slot);
    }
    SlotUse(const SlotUse &) = delete;
    SlotUse &operator=(const SlotUse &) = delete;
    DeviceSlot *operator->() const { return m_slot; }
    DeviceSlot *get() const { return m_slot; }
    explicit operator bool() const { return m_slot != nullptr; }

private:
    DeviceSlot *m_slot;
};

} // namespace zarnik
