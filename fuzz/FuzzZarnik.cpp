// SPDX-License-Identifier: MIT
// ZarnikDLL's report and configuration handling against a bridge whose reports come from the
// input: report lengths, data reports, configuration pieces and every kind of failed call.
#include "FakeHid.h"

#include <ZarnikDLL.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>

// Runs one fuzz input as a session against a fake bridge: numbers drawn from the input set the
// report lengths and the step count, and the remaining bytes script what the bridge does. Each
// round of four steps makes two reads, one configuration round trip and one write. A failed call
// does not end the loop; the run aborts when a successful read reports more than 63 bytes or when
// a HID handle is still open after the close.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const uint16_t inputLength = input.ConsumeIntegralInRange<uint16_t>(0, 300);
    const uint16_t outputLength = input.ConsumeIntegralInRange<uint16_t>(0, 300);
    const uint16_t featureLength = input.ConsumeIntegralInRange<uint16_t>(0, 300);
    const int steps = input.ConsumeIntegralInRange<int>(1, 16);
    const std::vector<uint8_t> script = input.ConsumeRemainingBytes<uint8_t>();
    fakehid::begin(script.data(), script.size(), 0x1A86, 0xE429, inputLength, outputLength,
                   featureLength);

    const ZARNIK_HANDLE handle = ZarnikOpenDevice(0x1A86, 0xE429);
    if (handle == ZARNIK_INVALID_HANDLE)
        return 0;
    ZarnikSetTimeOut(handle, 0, 0);
    int16_t in = 0, out = 0;
    ZarnikGetBufferLen(handle, &in, &out);
    for (int i = 0; i < steps; ++i) {
        switch (i % 4) {
        case 0:
        case 1: {
            // The buffer holds exactly the 63 bytes a read may fill.
            auto *buffer = static_cast<uint8_t *>(std::malloc(63));
            // Starts above 63, so a read that claims success without setting the length is caught
            // as well.
            uint32_t length = 0xFFFFFFFF;
            if (ZarnikReadData(handle, buffer, &length, nullptr) && length > 63)
                std::abort();
            std::free(buffer);
            break;
        }
        case 2: {
            ZarnikConfig config;
            // A known fill, so fields left unset by a successful get go back as 0xEE bytes and not
            // as random stack contents.
            std::memset(&config, 0xEE, sizeof config);
            if (ZarnikGetCFG(handle, &config))
                ZarnikSetCFG(handle, config);
            break;
        }
        case 3: {
            const uint8_t poll[] = {0xAB, 0xCD, 0x03, 0x5E, 0x01, 0xD9};
            ZarnikWriteData(handle, poll, sizeof poll, nullptr);
            break;
        }
        }
    }
    ZarnikCloseDevice(handle);
    if (fakehid::openHandles() != 0)
        std::abort();
    return 0;
}
