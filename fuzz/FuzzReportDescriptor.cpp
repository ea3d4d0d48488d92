// SPDX-License-Identifier: MIT
// The HID report-descriptor parser on any bytes.
#include "linux/ReportDescriptor.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly the input's size, so a read past the end is caught at once.
    uint8_t *copy = size ? static_cast<uint8_t *>(std::malloc(size)) : nullptr;
    if (size)
        __builtin_memcpy(copy, data, size);
    const hidraw::ReportDescriptor d = hidraw::ReportDescriptor::parse(copy, size);
    std::free(copy);
    // An invalid descriptor claims no reports; a valid one counts the ID byte in each length.
    if (!d.valid && (d.inputLength || d.outputLength || d.featureLength))
        std::abort();
    if (d.valid && (d.inputLength == 1 || d.outputLength == 1 || d.featureLength == 1))
        std::abort();
    return 0;
}
