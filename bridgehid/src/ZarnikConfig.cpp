// SPDX-License-Identifier: MIT
// The chip's configuration block, read and written in 32-byte pieces over the control pipe.
#include "DeviceSlot.h"

#include <meterplatform/hid.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace zarnik;

// Moves the 128-byte block as four pieces at offsets 0, 32, 64 and 96, each named by a command
// report. A read sends the command, pauses, then fetches the reply; a write carries its piece
// inside the command. Each public call holds a SlotUse until it returns, which keeps the device
// open through the pauses.
constexpr int CommandReportSize = 65;
constexpr int PieceSize = 0x20;
constexpr uint8_t ReadPiece = 0xA0;
constexpr uint8_t WritePiece = 0xA1;
constexpr uint8_t RestoreDefaults = 0xA2;
constexpr uint8_t ResetChip = 0xA3;

void pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(configPauseMs()));
}

// Byte 0 stays zero as the report ID. The piece fills bytes 4 to 35 and the rest stays zero;
// without a piece the length byte still says 32.
bool sendCommand(DeviceSlot *slot, uint8_t command, uint8_t offset, const uint8_t *piece)
{
    uint8_t report[CommandReportSize] = {};
    report[1] = command;
    report[2] = offset;
    report[3] = PieceSize;
    if (piece)
        std::memcpy(report + 4, piece, PieceSize);
    return mp_hid_set_output_report(slot->device, report, sizeof report) == MP_HID_OK;
}

bool fetchPiece(DeviceSlot *slot, uint8_t *piece)
{
    uint8_t report[CommandReportSize] = {};
    size_t got = 0;
    // The reply's data starts after the report ID, so fewer than 33 bytes cannot hold a whole
    // piece.
    if (mp_hid_get_input_report(slot->device, report, sizeof report, &got) != MP_HID_OK ||
        got < 1 + PieceSize)
        return false;
    std::memcpy(piece, report + 1, PieceSize);
    return true;
}

} // namespace

// These calls go through the open list too: a handle that is not open fails instead of reaching
// a device that is gone, and a close waits for an exchange in progress.

extern "C" int ZarnikGetCFG(ZARNIK_HANDLE handle, ZarnikConfig *config)
{
    if (!handle || !config)
        return 0;
    SlotUse slot(handle);
    if (!slot)
        return 0;
    // Collected locally so that a failure at a later piece leaves the caller's config untouched.
    uint8_t block[ZARNIK_CONFIG_SIZE];
    for (int offset = 0; offset < ZARNIK_CONFIG_SIZE; offset += PieceSize) {
        if (!sendCommand(slot.get(), ReadPiece, static_cast<uint8_t>(offset), nullptr))
            return 0;
        pause();
        if (!fetchPiece(slot.get(), block + offset))
            return 0;
    }
    std::memcpy(config->bytes, block, sizeof block);
    return 1;
}

extern "C" int ZarnikSetCFG(ZARNIK_HANDLE handle, ZarnikConfig config)
{
    if (!handle)
        return 0;
    SlotUse slot(handle);
    if (!slot)
        return 0;
    for (int offset = 0; offset < ZARNIK_CONFIG_SIZE; offset += PieceSize) {
        if (offset > 0)
            pause();
        // A failure here ends the call with the earlier pieces already sent; nothing is rolled
        // back.
        if (!sendCommand(slot.get(), WritePiece, static_cast<uint8_t>(offset),
                         config.bytes + offset))
            return 0;
    }
    return 1;
}

extern "C" int ZarnikSetDEF(ZARNIK_HANDLE handle)
{
    if (!handle)
        return 0;
    SlotUse slot(handle);
    if (!slot)
        return 0;
    return sendCommand(slot.get(), RestoreDefaults, 0, nullptr) ? 1 : 0;
}

// Only a null handle gives 0; one that is not open sends nothing and still gives 1.
extern "C" int ZarnikReset(ZARNIK_HANDLE handle)
{
    if (!handle)
        return 0;
    SlotUse slot(handle);
    if (slot)
        sendCommand(slot.get(), ResetChip, 0, nullptr);
    return 1;
}
