// SPDX-License-Identifier: MIT
#pragma once

// The serial line between a bridge chip and its meter, simulated bit by bit so that two ends
// set to different speeds or framings see the garbage a real line gives.

#include <cstdint>
#include <vector>

namespace meterplatform {

struct UartConfig
{
    uint32_t baudRate = 115200;
    int dataBits = 8; // 5..8
    int parity = 0;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int stopBits = 1; // 1 or 2
    bool operator==(const UartConfig &other) const
    {
        return baudRate == other.baudRate && dataBits == other.dataBits && parity == other.parity &&
               stopBits == other.stopBits;
    }
    bool operator!=(const UartConfig &other) const { return !(*this == other); }
};

struct UartReceived
{
    std::vector<uint8_t> bytes;
    bool framingError = false;
    bool parityError = false;
};

// The bytes a receiver set to `to` decodes when a sender set to `from` sends `bytes` back to
// back out of an idle line.
UartReceived uartTransfer(const std::vector<uint8_t> &bytes, const UartConfig &from,
                          const UartConfig &to);

} // namespace meterplatform
