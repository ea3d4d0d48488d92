// SPDX-License-Identifier: MIT
#include "ReportDescriptor.h"

#include <array>
#include <vector>

namespace hidraw {

namespace {

// The kernel refuses descriptors beyond these, so no device node can carry one.
constexpr uint32_t maxReportSizeBits = 256;
constexpr uint32_t maxReportCount = 12288;
constexpr size_t maxGlobalStack = 32;
constexpr uint64_t maxReportBytes = 0xFFFF - 1; // room for the report ID byte in 16 bits

enum ItemType
{
    Main = 0,
    Global = 1,
    Local = 2,
    Reserved = 3
};
enum MainTag
{
    Input = 0x8,
    Output = 0x9,
    Collection = 0xA,
    Feature = 0xB,
    EndCollection = 0xC
};
enum GlobalTag
{
    ReportSize = 0x7,
    ReportId = 0x8,
    ReportCount = 0x9,
    Push = 0xA,
    Pop = 0xB
};
enum Kind
{
    KindInput = 0,
    KindOutput = 1,
    KindFeature = 2,
    KindCount = 3
};

// Values that stay in force from one main item to the next until a global item changes them. Push
// saves and Pop restores all three together, the report ID included.
struct GlobalState
{
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

// Item data is little-endian and taken as unsigned: the bytes 00 01 give 256. n is at most 4 here,
// so the shift stays below 32.
uint32_t itemData(const uint8_t *p, size_t n)
{
    uint32_t value = 0;
    for (size_t i = 0; i < n; ++i)
        value |= uint32_t(p[i]) << (8 * i);
    return value;
}

} // namespace

// Walks the items once, adding up bits per kind and report ID, then turns the longest report of
// each kind into a byte length. valid is set at the very end, so an early return means an invalid
// descriptor; usesReportIds may already be true by then, so callers must check valid first.
ReportDescriptor ReportDescriptor::parse(const uint8_t *data, size_t size)
{
    ReportDescriptor result;
    if (data == nullptr || size == 0)
        return result;

    // Bits per report ID for each kind; ID 0 stands for "no report ID".
    std::vector<std::array<uint64_t, 256>> bits(KindCount);
    for (auto &perId : bits)
        perId.fill(0);

    GlobalState global;
    std::vector<GlobalState> stack;
    int collectionDepth = 0;

    size_t pos = 0;
    while (pos < size) {
        const uint8_t prefix = data[pos];
        if (prefix == 0xFE) {
            // Long item: prefix, data size, tag, data. None of them matter for the lengths.
            if (size - pos < 3)
                return result;
            const size_t length = data[pos + 1];
            if (size - pos - 3 < length)
                return result;
            pos += 3 + length;
            continue;
        }

        // Size code 3 stands for four data bytes, not three.
        static const size_t dataSizes[4] = {0, 1, 2, 4};
        const size_t dataSize = dataSizes[prefix & 0x3];
        // The prefix packs tag, type and size code: 0x75 gives tag 7, type 1 and one data byte,
        // which is a global Report Size item.
        const int type = (prefix >> 2) & 0x3;
        const int tag = prefix >> 4;
        if (size - pos - 1 < dataSize)
            return result;
        const uint32_t value = itemData(data + pos + 1, dataSize);
        pos += 1 + dataSize;

        // The type has to be told apart before the tag, because tag numbers repeat: 0xA is Push in
        // a global item and Collection in a main item.
        if (type == Global) {
            switch (tag) {
            case ReportSize:
                if (value > maxReportSizeBits)
                    return result;
                global.reportSize = value;
                break;
            case ReportCount:
                if (value > maxReportCount)
                    return result;
                global.reportCount = value;
                break;
            case ReportId:
                // 0 is refused because that slot collects the bits of reports without an ID. The
                // upper bound keeps the ID inside the 256 slots of bits.
                if (value == 0 || value > 255)
                    return result;
                global.reportId = value;
                result.usesReportIds = true;
                break;
            case Push:
                if (stack.size() >= maxGlobalStack)
                    return result;
                stack.push_back(global);
                break;
            case Pop:
                if (stack.empty())
                    return result;
                global = stack.back();
                stack.pop_back();
                break;
            default:
                break;
            }
        } else if (type == Main) {
            int kind = -1;
            switch (tag) {
            case Input:
                kind = KindInput;
                break;
            case Output:
                kind = KindOutput;
                break;
            case Feature:
                kind = KindFeature;
                break;
            case Collection:
                ++collectionDepth;
                break;
            case EndCollection:
                if (collectionDepth == 0)
                    return result;
                --collectionDepth;
                break;
            default:
                break;
            }
            if (kind >= 0) {
                uint64_t &total = bits[kind][global.reportId];
                // Fields of the same report add up: a size of 8 and a count of 64 add 512 bits.
                total += uint64_t(global.reportSize) * global.reportCount;
                // Keeps the final length within 16 bits: 65534 data bytes and the ID byte make
                // 65535.
                if (total > maxReportBytes * 8)
                    return result;
            }
        }
        // Local and reserved items name usages and designators; they add no bits.
    }

    if (collectionDepth != 0)
        return result;

    uint16_t *lengths[KindCount] = {&result.inputLength, &result.outputLength,
                                    &result.featureLength};
    for (int kind = 0; kind < KindCount; ++kind) {
        // Bits are rounded up to whole bytes before the ID byte is added: 512 bits give 65, 12
        // bits give 3. No bits at all give 0, without the ID byte.
        uint64_t longest = 0;
        for (uint64_t reportBits : bits[kind])
            longest = reportBits > longest ? reportBits : longest;
        *lengths[kind] = longest == 0 ? 0 : uint16_t((longest + 7) / 8 + 1);
    }
    result.valid = true;
    return result;
}

} // namespace hidraw
