// SPDX-License-Identifier: MIT
// The virtual Zarnik chip: 65-byte reports without report IDs, UART bytes in interrupt
// reports (count byte, then up to 63 bytes) and a 128-byte configuration block on the control
// pipe. Its UART runs at the speed in bytes 6 to 9 of the block, 8N1.

#include "VirtualBus.h"

#include <algorithm>
#include <cstring>

namespace meterplatform {
namespace {

// Emulates the bridge between the host's HID reports and the meter's serial line. Interrupt
// reports from the host are unpacked and passed to the meter, and the meter's bytes come back
// repacked into input reports. The control pipe reaches the configuration block in 32-byte pieces:
// a read command copies a piece into a holding buffer, and a following input report request
// fetches it, so the command must come first. Writes to the block take effect through the speed
// that is computed from it on demand.
constexpr size_t kReportLength = 65;
constexpr size_t kMaxData = 63;
constexpr size_t kBlockLength = 128;
constexpr size_t kPieceLength = 32;

enum Command : uint8_t
{
    ReadPiece = 0xA0,
    WritePiece = 0xA1,
    RestoreDefaults = 0xA2,
    Reset = 0xA3
};

std::vector<uint8_t> defaultBlock()
{
    std::vector<uint8_t> block(kBlockLength, 0);
    block[0] = 'Z';
    block[1] = 'K';
    block[2] = 0x01; // block layout version
    // 115200 baud, most significant byte first.
    block[6] = 0x00;
    block[7] = 0x01;
    block[8] = 0xC2;
    block[9] = 0x00;
    block[10] = 8; // data bits
    block[12] = 1; // stop bits
    return block;
}

class ZarnikChip : public VirtualChip
{
public:
    ZarnikChip(VirtualBus &bus, int id, const meterbench::BridgeSetup &setup)
        : VirtualChip(bus, id, setup), m_block(defaultBlock()), m_piece(kPieceLength, 0)
    {
        fillCommonInfo(0x1A86, 0xE429, 0x0100);
        copyText(info.manufacturer, sizeof info.manufacturer, "Zarnik Microsystems");
        copyText(info.product, sizeof info.product, "Zarnik USB HID Bridge");
        // The id keeps serial numbers distinct: id 7 gives ZK100007.
        copyText(info.serial_number, sizeof info.serial_number, "ZK" + std::to_string(100000 + id));
        copyText(info.indexed_string1, sizeof info.indexed_string1, info.manufacturer);
        info.input_report_length = kReportLength;
        info.output_report_length = kReportLength;
        info.feature_report_length = kReportLength;
    }

    int interruptOut(const uint8_t *data, size_t length) override
    {
        if (length > kReportLength || data[0] != 0)
            return MP_HID_ERROR;
        // Without a count byte there is nothing to send; this also keeps length - 2 below from
        // wrapping around.
        if (length < 2)
            return MP_HID_OK;
        // The count byte is capped by the bytes that really arrived: a count of 20 in a 10-byte
        // report forwards 8.
        const size_t count = std::min<size_t>({data[1], kMaxData, length - 2});
        if (count > 0)
            toMeter(std::vector<uint8_t>(data + 2, data + 2 + count));
        return MP_HID_OK;
    }

    int setOutputReport(const uint8_t *data, size_t length) override
    {
        if (length > kReportLength || data[0] != 0)
            return MP_HID_ERROR;
        uint8_t report[kReportLength] = {};
        // A short report is padded with zeros, so a missing size byte fails the piece check, while
        // a write with a cut-off payload stores zeros for the rest.
        std::memcpy(report, data, length);
        // Valid offsets are 0, 32, 64 and 96. 128 is aligned too, but would copy past the end of
        // the block. A piece command that fails this check changes nothing and still returns
        // MP_HID_OK.
        const uint8_t offset = report[2];
        const bool validPiece =
            offset % kPieceLength == 0 && offset < kBlockLength && report[3] == kPieceLength;
        switch (report[1]) {
        case ReadPiece:
            if (validPiece)
                std::copy(m_block.begin() + offset, m_block.begin() + offset + kPieceLength,
                          m_piece.begin());
            break;
        case WritePiece:
            if (validPiece)
                std::copy(report + 4, report + 4 + kPieceLength, m_block.begin() + offset);
            break;
        case RestoreDefaults:
            m_block = defaultBlock();
            break;
        case Reset:
            // Clears just the fetched piece; the configuration block survives a reset.
            std::fill(m_piece.begin(), m_piece.end(), 0);
            break;
        default:
            break; // other bytes on the control pipe mean nothing to the chip
        }
        return MP_HID_OK;
    }

    int getInputReport(uint8_t *buffer, size_t capacity, size_t *length) override
    {
        if (buffer[0] != 0)
            return MP_HID_ERROR;
        if (capacity < kReportLength)
            return MP_HID_ERROR_ARGUMENT;
        std::memset(buffer, 0, kReportLength);
        // The piece follows the zero report ID, in bytes 1 to 32; the rest of the report stays
        // zero.
        std::copy(m_piece.begin(), m_piece.end(), buffer + 1);
        *length = kReportLength;
        return MP_HID_OK;
    }

    int getFeatureReport(uint8_t *buffer, size_t capacity, size_t *length) override
    {
        if (buffer[0] != 0)
            return MP_HID_ERROR;
        if (capacity < kReportLength)
            return MP_HID_ERROR_ARGUMENT;
        std::memset(buffer, 0, kReportLength);
        *length = kReportLength;
        return MP_HID_OK;
    }

    int setFeatureReport(const uint8_t *data, size_t length) override
    {
        return length <= kReportLength && data[0] == 0 ? MP_HID_OK : MP_HID_ERROR;
    }

    UartConfig uart() const override
    {
        UartConfig config;
        // Computed on each call, so a rewritten block counts at once. The default bytes 00 01 C2
        // 00 give 0x0001C200, which is 115200. Fields other than the speed keep the UartConfig
        // defaults.
        config.baudRate = (uint32_t(m_block[6]) << 24) | (uint32_t(m_block[7]) << 16) |
                          (uint32_t(m_block[8]) << 8) | m_block[9];
        return config;
    }

    std::vector<uint8_t> configBlock() const override { return m_block; }

    void fromMeter(const std::vector<uint8_t> &bytes) override
    {
        const std::vector<uint8_t> line = lineFromMeter(bytes).bytes;
        // 130 bytes become three reports with counts 63, 63 and 4; an empty line pushes none.
        for (size_t at = 0; at < line.size(); at += kMaxData) {
            const size_t count = std::min(kMaxData, line.size() - at);
            std::vector<uint8_t> report(kReportLength, 0);
            report[1] = uint8_t(count);
            std::copy(line.begin() + long(at), line.begin() + long(at + count), report.begin() + 2);
            pushInput(report);
        }
    }

private:
    std::vector<uint8_t> m_block;
    std::vector<uint8_t> m_piece; // the piece the last read command asked for
};

} // namespace

std::shared_ptr<VirtualChip> makeZarnikChip(VirtualBus &bus, int id,
                                            const meterbench::BridgeSetup &setup)
{
    return std::make_shared<ZarnikChip>(bus, id, setup);
}

} // namespace meterplatform
