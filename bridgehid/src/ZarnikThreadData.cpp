// SPDX-License-Identifier: MIT
// The receive thread and its byte queue.
#include "DeviceSlot.h"

#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

namespace zarnik {

namespace {

void receiveLoop(DeviceSlot *slot)
{
    ZarnikEvent event{1};
    bool failed = false;
    while (!slot->stopRequested.load()) {
        uint8_t buffer[ChunkDataSize];
        uint32_t length = 0;
        if (!readReport(slot, buffer, &length, &event)) {
            failed = true;
            break;
        }
        if (length == 0)
            continue;
        ReceiveChunk *chunk = allocateChunk();
        if (!chunk)
            break; // out of memory: end quietly, the queued bytes stay readable
        std::memcpy(chunk->data, buffer, length);
        chunk->length = static_cast<int32_t>(length);
        chunk->offset = 0;
        std::lock_guard<std::mutex> guard(slot->lock);
        slot->bufferedBytes += length;
        slot->chunks.pushBack(chunk);
    }
    // A device that fails a read (unplugged) is closed by its own thread, unless a close is
    // under way already. The claim is made while the thread still holds its use of the slot.
    const bool closeDevice = failed && claimClose(slot);
    slot->readerRunning = 0;
    releaseSlot(slot);
    if (closeDevice)
        finishClose(slot);
}

} // namespace

void dropQueue(DeviceSlot *slot)
{
    std::lock_guard<std::mutex> guard(slot->lock);
    while (ReceiveChunk *chunk = slot->chunks.popFront())
        freeChunk(chunk);
    slot->bufferedBytes = 0;
}

void stopReceiveThread(DeviceSlot *slot)
{
    slot->stopRequested = 1;
    while (slot->readerRunning.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> guard(slot->lock);
    while (ReceiveChunk *chunk = slot->chunks.popFront())
        freeChunk(chunk);
    slot->bufferedBytes = 0;
    slot->stopRequested = 0;
}

} // namespace zarnik

using namespace zarnik;

extern "C" int ZarnikInitThreadData(ZARNIK_HANDLE handle)
{
    DeviceSlot *slot = acquireSlot(handle);
    if (!slot)
        return 0;
    // Marked running before the thread exists, so a stop right after this call cannot miss
    // it; a second thread on the same device is refused.
    int32_t idle = 0;
    if (!slot->readerRunning.compare_exchange_strong(idle, 1)) {
        releaseSlot(slot);
        return 0;
    }
    try {
        // The thread takes over this call's use of the slot and gives it back when it ends.
        std::thread(receiveLoop, slot).detach();
    } catch (const std::system_error &) {
        slot->readerRunning = 0;
        releaseSlot(slot);
        return 0;
    }
    return 1;
}

extern "C" uint32_t ZarnikGetThreadDataLen(ZARNIK_HANDLE handle)
{
    SlotUse slot(handle);
    if (!slot)
        return 0;
    std::lock_guard<std::mutex> guard(slot->lock);
    return slot->bufferedBytes;
}

extern "C" int ZarnikReadThreadData(ZARNIK_HANDLE handle, void *buffer, uint32_t *length)
{
    if (handle == ZARNIK_INVALID_HANDLE || !buffer || !length)
        return 0;
    SlotUse slot(handle);
    if (!slot) {
        *length = 0;
        return 0;
    }
    const uint32_t requested = *length;
    if (requested == 0)
        return 0;
    auto *out = static_cast<uint8_t *>(buffer);
    uint32_t copied = 0;
    bool wholeChunkTaken = false;
    {
        std::lock_guard<std::mutex> guard(slot->lock);
        while (copied < requested) {
            ReceiveChunk *chunk = slot->chunks.popFront();
            if (!chunk)
                break;
            const uint32_t available = static_cast<uint32_t>(chunk->length);
            if (copied + available <= requested) {
                std::memcpy(out + copied, chunk->data + chunk->offset, available);
                slot->bufferedBytes -= available;
                copied += available;
                wholeChunkTaken = true;
                freeChunk(chunk);
            } else {
                const uint32_t n = requested - copied;
                std::memcpy(out + copied, chunk->data + chunk->offset, n);
                chunk->length -= static_cast<int32_t>(n);
                chunk->offset += static_cast<int32_t>(n);
                slot->bufferedBytes -= n;
                copied += n;
                slot->chunks.pushFront(chunk);
            }
        }
    }
    // The caller's buffer is zero-filled past the bytes got once a whole chunk was taken.
    if (wholeChunkTaken && copied < requested)
        std::memset(out + copied, 0, requested - copied);
    std::this_thread::yield();
    *length = copied;
    return 1;
}

extern "C" int ZarnikClearThreadData(ZARNIK_HANDLE handle)
{
    SlotUse slot(handle);
    if (!slot)
        return 0;
    dropQueue(slot.get());
    return 1;
}

extern "C" int ZarnikStopThread(ZARNIK_HANDLE handle)
{
    SlotUse slot(handle);
    if (!slot)
        return 0;
    stopReceiveThread(slot.get());
    return 1;
}
