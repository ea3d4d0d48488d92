// SPDX-License-Identifier: MIT
#include "Uart.h"

#include <algorithm>
#include <cmath>

namespace meterplatform {
namespace {

// Counts the ones in the low dataBits bits, so higher bits of value have no effect. With 0x31 and
// 8 data bits there are three ones: odd parity gives 0 and even parity gives 1.
bool parityBit(uint8_t value, int dataBits, int parity)
{
    int ones = 0;
    for (int i = 0; i < dataBits; ++i)
        ones += (value >> i) & 1;
    switch (parity) {
    case 1:
        return ones % 2 == 0; // odd: total count of ones is odd
    case 2:
        return ones % 2 == 1;
    case 3:
        return true;
    default:
        return false;
    }
}

// The line level in sender bit slots: 0 for a start bit, data bits LSB first, parity, stop.
std::vector<uint8_t> waveform(const std::vector<uint8_t> &bytes, const UartConfig &config)
{
    std::vector<uint8_t> slots;
    for (uint8_t byte : bytes) {
        slots.push_back(0);
        for (int i = 0; i < config.dataBits; ++i)
            slots.push_back((byte >> i) & 1);
        if (config.parity != 0)
            slots.push_back(parityBit(byte, config.dataBits, config.parity));
        for (int i = 0; i < config.stopBits; ++i)
            slots.push_back(1);
    }
    return slots;
}

} // namespace

UartReceived uartTransfer(const std::vector<uint8_t> &bytes, const UartConfig &from,
                          const UartConfig &to)
{
    UartReceived received;
    // Equal settings skip the simulation, so the bytes pass through unchanged with neither error
    // flag set.
    if (from == to) {
        received.bytes = bytes;
        return received;
    }
    // A zero rate has no bit time to divide by; such a line delivers nothing.
    if (from.baudRate == 0 || to.baudRate == 0 || bytes.empty())
        return received;

    const std::vector<uint8_t> slots = waveform(bytes, from);
    const double senderBit = 1.0 / from.baudRate;
    const double receiverBit = 1.0 / to.baudRate;
    const double end = slots.size() * senderBit;
    auto level = [&](double t) -> int {
        if (t < 0 || t >= end)
            return 1;
        return slots[static_cast<size_t>(t / senderBit)];
    };
    // First slot index at or after time t.
    auto slotAt = [&](double t) { return static_cast<size_t>(std::floor(t / senderBit)); };

    double t = 0;
    bool waitForIdle = false;
    for (;;) {
        size_t i = slotAt(t);
        if (waitForIdle) {
            while (i < slots.size() && slots[i] == 0)
                ++i;
        }
        while (i < slots.size() && slots[i] == 1)
            ++i;
        if (i >= slots.size())
            break;
        // slotAt rounds down, so slot i may have begun before t. Taking the later of the two keeps
        // the search from stepping back behind the last sample.
        const double edge = std::max(t, i * senderBit);
        if (level(edge + 0.5 * receiverBit) != 0) {
            // A glitch shorter than half a bit is not a start bit.
            t = edge + 0.5 * receiverBit;
            waitForIdle = false;
            continue;
        }
        // Samples fall in the middle of receiver bits, at 1.5 to 8.5 bit times after the edge for
        // 8 data bits. When 0x31 goes from 9600 to 115200 baud, one sender slot lasts 12 receiver
        // bits, so each of its three low runs decodes as 0x00 with a framing error.
        int value = 0;
        for (int bit = 0; bit < to.dataBits; ++bit)
            value |= level(edge + (1.5 + bit) * receiverBit) << bit;
        double sample = edge + (1.5 + to.dataBits) * receiverBit;
        if (to.parity != 0) {
            if (level(sample) != int(parityBit(uint8_t(value), to.dataBits, to.parity)))
                received.parityError = true;
            sample += receiverBit;
        }
        const int stop = level(sample);
        if (stop == 0)
            received.framingError = true;
        received.bytes.push_back(uint8_t(value));
        t = sample;
        // A low stop sample means the line is still low; without waiting for it to rise, the same
        // low run would be taken for another start bit.
        waitForIdle = stop == 0;
    }
    return received;
}

} // namespace meterplatform
