// SPDX-License-Identifier: MIT
// SLABHIDtoUART's handling of the Tamrix bridge's UART data reports (report ID = byte count)
// and of its feature reports, with every report and report length taken from the input.
#include "FakeHid.h"

#include <SLABHIDtoUART.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

// Plays one fuzz input as a whole session with a fake bridge. Report lengths, step count and read
// sizes are drawn first, the bytes left over become the script for fakehid, and the loop then
// cycles through reads, configuration, status, identity and write calls. Only the status of the
// open is looked at, since a failing call is a normal outcome here. The run aborts when a byte
// count exceeds the request or a HID handle outlives a failed open or the close.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // The ranges reach below what HidUart_Open accepts (2, 2 and 9 bytes), so its refusal after a
    // successful HID open is exercised too.
    const uint16_t inputLength = input.ConsumeIntegralInRange<uint16_t>(0, 300);
    const uint16_t outputLength = input.ConsumeIntegralInRange<uint16_t>(0, 300);
    const uint16_t featureLength = input.ConsumeIntegralInRange<uint16_t>(0, 300);
    const int steps = input.ConsumeIntegralInRange<int>(1, 16);
    std::vector<uint32_t> wanted;
    for (int i = 0; i < steps; ++i)
        wanted.push_back(input.ConsumeIntegralInRange<uint32_t>(0, 200));
    // Taken last because it empties the provider; a number drawn afterwards would just be the
    // lower end of its range.
    const std::vector<uint8_t> script = input.ConsumeRemainingBytes<uint8_t>();
    fakehid::begin(script.data(), script.size(), 0x10C4, 0xEA80, inputLength, outputLength,
                   featureLength);

    HidUartDevice device = nullptr;
    if (HidUart_Open(&device, 0, 0x10C4, 0xEA80) != HIDUART_SUCCESS) {
        if (fakehid::openHandles() != 0)
            std::abort();
        return 0;
    }
    HidUart_SetTimeouts(device, 0, 0);
    for (int i = 0; i < steps; ++i) {
        switch (i % 6) {
        case 0:
        case 1: {
            // Exactly the bytes asked for, so a byte written past them is caught.
            const uint32_t count = wanted[size_t(i)];
            // A count of 0 still gets one byte, as malloc(0) may return null and the read would
            // then stop at its pointer check, not its length check.
            auto *buffer = static_cast<uint8_t *>(std::malloc(count ? count : 1));
            // Larger than any count drawn, so a read that leaves it unset also fails the check
            // below.
            uint32_t got = 0xFFFFFFFF;
            HidUart_Read(device, buffer, count, &got);
            if (got > count)
                std::abort();
            std::free(buffer);
            break;
        }
        case 2: {
            uint32_t baud = 0;
            uint8_t dataBits = 0, parity = 0, stopBits = 0, flow = 0;
            HidUart_GetUartConfig(device, &baud, &dataBits, &parity, &stopBits, &flow);
            HidUart_SetUartConfig(device, 9600, HIDUART_EIGHT_DATA_BITS, HIDUART_NO_PARITY,
                                  HIDUART_SHORT_STOP_BIT, HIDUART_NO_FLOW_CONTROL);
            break;
        }
        case 3: {
            uint16_t tx = 0, rx = 0;
            uint8_t errors = 0, lineBreak = 0;
            HidUart_GetUartStatus(device, &tx, &rx, &errors, &lineBreak);
            int enabled = 0;
            HidUart_GetUartEnable(device, &enabled);
            break;
        }
        case 4: {
            uint8_t part = 0, version = 0;
            HidUart_GetPartNumber_T(device, &part, &version);
            uint16_t latch = 0;
            HidUart_ReadLatch(device, &latch);
            break;
        }
        case 5: {
            const uint8_t poll[] = {0xAB, 0xCD, 0x03, 0x5E, 0x01, 0xD9};
            uint32_t written = 0;
            HidUart_Write(device, poll, sizeof poll, &written);
            if (written > sizeof poll)
                std::abort();
            HidUart_FlushBuffers(device, 1, 1);
            break;
        }
        }
    }
    HidUart_Close(device);
    if (fakehid::openHandles() != 0)
        std::abort();
    return 0;
}
