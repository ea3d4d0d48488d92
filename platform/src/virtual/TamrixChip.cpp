// SPDX-License-Identifier: MIT
// The virtual Tamrix HID-to-UART chip: 64-byte data reports whose report ID is the byte
// count (1 to 63), and feature reports 0x40 to 0x52 for the UART setting, status and the rest.
// The UART is disabled at power-up and runs at 115200 8N1 without flow control.

#include "VirtualBus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace meterplatform {
namespace {

// Models the chip as a small state machine between HID reports and the meter's serial line. Output
// reports fill a transmit buffer, which drains to the meter only while the UART is enabled,
// hardware flow control is off and no break is set; each feature report that can lift one of these
// conditions tries to drain it again. Bytes from the meter are cut into input reports at once,
// without a receive buffer. A reset feature report sends the chip through the bus and back to its
// power-up state.
constexpr size_t kDataReportLength = 64;
// One less than the report, as byte 0 holds the count.
constexpr size_t kMaxData = 63;
// The transmit buffer holds what the line cannot take yet (flow control, line break).
constexpr size_t kTransmitFifo = 480;

enum Feature : uint8_t
{
    ResetDevice = 0x40,
    UartEnable = 0x41,
    UartStatus = 0x42,
    PurgeFifos = 0x43,
    GetLatch = 0x44,
    SetLatch = 0x45,
    Version = 0x46,
    LockByte = 0x47,
    UartConfigReport = 0x50,
    StartBreak = 0x51,
    StopBreak = 0x52
};

// One feature report and the directions it may be used in; a request in the wrong direction fails
// like an unknown ID.
struct FeatureShape
{
    uint8_t id;
    size_t size; // data bytes after the ID
    bool get;
    bool set;
};

constexpr FeatureShape kFeatures[] = {
    {ResetDevice, 1, false, true}, {UartEnable, 1, true, true}, {UartStatus, 6, true, false},
    {PurgeFifos, 1, false, true},  {GetLatch, 2, true, false},  {SetLatch, 4, false, true},
    {Version, 2, true, false},     {LockByte, 2, true, true},   {UartConfigReport, 8, true, true},
    {StartBreak, 1, false, true},  {StopBreak, 1, false, true}};

// Null for an ID the chip does not have, which callers must test before using the shape.
const FeatureShape *shapeOf(uint8_t id)
{
    for (const FeatureShape &shape : kFeatures)
        if (shape.id == id)
            return &shape;
    return nullptr;
}

size_t longestFeature()
{
    size_t longest = 0;
    for (const FeatureShape &shape : kFeatures)
        longest = std::max(longest, shape.size);
    return longest;
}

// The state here is split in two: powerOn() puts back all of it except the lock bytes, which
// outlive a reset.
class TamrixChip : public VirtualChip
{
public:
    TamrixChip(VirtualBus &bus, int id, const meterbench::BridgeSetup &setup)
        : VirtualChip(bus, id, setup)
    {
        fillCommonInfo(0x10C4, 0xEA80, 0x0100);
        copyText(info.manufacturer, sizeof info.manufacturer, "Tamrix Devices");
        copyText(info.product, sizeof info.product, "Tamrix HID USB-to-UART Bridge");
        char serial[16];
        // Eight hex digits that differ by bridge: id 1 gives "00A3F201".
        std::snprintf(serial, sizeof serial, "%08X", 0x00A3F200u + unsigned(id));
        copyText(info.serial_number, sizeof info.serial_number, serial);
        // Has to follow the copy of the manufacturer above, since it takes its text from that
        // field.
        copyText(info.indexed_string1, sizeof info.indexed_string1, info.manufacturer);
        info.input_report_length = kDataReportLength;
        info.output_report_length = kDataReportLength;
        // The longest feature report has 8 data bytes, so this gives 9 with the report ID.
        info.feature_report_length = uint16_t(longestFeature() + 1);
        powerOn();
    }

    // Runs at construction and again after a ResetDevice report. Bytes still waiting to be sent
    // are lost; m_lock is left alone on purpose of lasting through a reset.
    void powerOn() override
    {
        m_enabled = false;
        m_config = UartConfig{};
        m_hardwareFlow = false;
        m_transmit.clear();
        m_errors = 0;
        m_break = false;
        m_latch = 0xFFFF;
    }

    // Needs at least one byte: data[0] is read at once, and length - 1 is unsigned. A disabled
    // UART still answers OK, so the sender cannot tell from the result that its bytes were
    // dropped.
    int interruptOut(const uint8_t *data, size_t length) override
    {
        const size_t count = data[0];
        if (count < 1 || count > kMaxData || length > kDataReportLength)
            return MP_HID_ERROR;
        if (!m_enabled)
            return MP_HID_OK; // nothing flows while the UART is disabled
        // Takes no more than was really passed: a count of 10 in a report of 5 bytes in all yields
        // 4 data bytes.
        const size_t present = std::min(count, length - 1);
        m_transmit.insert(m_transmit.end(), data + 1, data + 1 + present);
        // With 470 bytes held back and 20 more arriving, the first 10 go and the newest 480 stay.
        if (m_transmit.size() > kTransmitFifo)
            m_transmit.erase(m_transmit.begin(),
                             m_transmit.end() - long(kTransmitFifo)); // overrun loses the oldest
        drainTransmit();
        return MP_HID_OK;
    }

    int setOutputReport(const uint8_t *data, size_t length) override
    {
        return interruptOut(data, length);
    }

    int getInputReport(uint8_t *, size_t, size_t *) override
    {
        return MP_HID_ERROR; // data reports come on the interrupt pipe only
    }

    // Byte 0 names the report on entry and stays in place; the data follow it. capacity and
    // *length both count that ID byte, and *length is set only on success.
    int getFeatureReport(uint8_t *buffer, size_t capacity, size_t *length) override
    {
        const FeatureShape *shape = shapeOf(buffer[0]);
        if (!shape || !shape->get)
            return MP_HID_ERROR;
        // Must come before the memset below, which writes the full size of the report.
        if (capacity < shape->size + 1)
            return MP_HID_ERROR_ARGUMENT;
        uint8_t *out = buffer + 1;
        std::memset(out, 0, shape->size);
        switch (shape->id) {
        case UartEnable:
            out[0] = m_enabled ? 1 : 0;
            break;
        case UartStatus:
            // High byte first: 300 waiting bytes are reported as 0x01, 0x2C. The cap of 480 keeps
            // the count within two bytes.
            out[0] = uint8_t(m_transmit.size() >> 8);
            out[1] = uint8_t(m_transmit.size());
            out[2] = 0; // received bytes leave in reports at once
            out[3] = 0;
            out[4] = m_errors;
            out[5] = m_break ? 1 : 0;
            // Done after the flags were copied out, so a second read shows 0 unless a new error
            // has come in between.
            m_errors = 0; // reading the status clears the error flags
            break;
        case GetLatch:
            out[0] = uint8_t(m_latch >> 8);
            out[1] = uint8_t(m_latch);
            break;
        case Version:
            out[0] = 0x0A; // part number
            out[1] = 0x01; // device version
            break;
        case LockByte:
            out[0] = uint8_t(m_lock >> 8);
            out[1] = uint8_t(m_lock);
            break;
        case UartConfigReport:
            // The rate goes out high byte first, so 115200 (0x0001C200) gives 00 01 C2 00.
            out[0] = uint8_t(m_config.baudRate >> 24);
            out[1] = uint8_t(m_config.baudRate >> 16);
            out[2] = uint8_t(m_config.baudRate >> 8);
            out[3] = uint8_t(m_config.baudRate);
            out[4] = uint8_t(m_config.parity);
            out[5] = m_hardwareFlow ? 1 : 0;
            // The wire value counts from 5 data bits, so 8 is sent as 3; the set side adds the 5
            // back.
            out[6] = uint8_t(m_config.dataBits - 5);
            out[7] = m_config.stopBits == 2 ? 1 : 0;
            break;
        default:
            break;
        }
        *length = shape->size + 1;
        return MP_HID_OK;
    }

    int setFeatureReport(const uint8_t *data, size_t length) override
    {
        const FeatureShape *shape = shapeOf(data[0]);
        if (!shape || !shape->set)
            return MP_HID_ERROR;
        // Only a report that is too short is refused; bytes beyond the expected size are ignored.
        if (length < shape->size + 1)
            return MP_HID_ERROR_ARGUMENT;
        const uint8_t *in = data + 1;
        switch (shape->id) {
        case ResetDevice:
            // The chip leaves the bus and comes back at its power-up setting.
            m_bus.reenumerate(id(), [this] { powerOn(); });
            break;
        case UartEnable:
            m_enabled = in[0] != 0;
            // Sends what was held when the UART was switched off; when it is now disabled the call
            // does nothing.
            drainTransmit();
            break;
        case PurgeFifos:
            // Only bit 0 has an effect, as there is no receive buffer to empty.
            if (in[0] & 0x01)
                m_transmit.clear();
            break;
        case SetLatch: {
            const uint16_t value = uint16_t((in[0] << 8) | in[1]);
            const uint16_t mask = uint16_t((in[2] << 8) | in[3]);
            // Only bits set in the mask change: a latch of 0xFFFF with value 0x0000 and mask
            // 0x0004 becomes 0xFFFB.
            m_latch = uint16_t((m_latch & ~mask) | (value & mask));
            break;
        }
        case LockByte:
            m_lock = uint16_t((in[0] << 8) | in[1]);
            break;
        case UartConfigReport: {
            const uint32_t baud =
                (uint32_t(in[0]) << 24) | (uint32_t(in[1]) << 16) | (uint32_t(in[2]) << 8) | in[3];
            // Every field is checked before the first one is stored, so a refused report leaves
            // the former setting whole.
            if (baud < 300 || baud > 1000000 || in[4] > 4 || in[5] > 1 || in[6] > 3 || in[7] > 1)
                return MP_HID_ERROR;
            m_config.baudRate = baud;
            m_config.parity = in[4];
            m_hardwareFlow = in[5] == 1;
            m_config.dataBits = 5 + in[6];
            m_config.stopBits = in[7] == 1 ? 2 : 1;
            // Switching flow control off lets the held bytes go, at the setting just stored.
            drainTransmit();
            break;
        }
        case StartBreak:
            // Later output reports pile up in the transmit buffer until the break ends.
            m_break = true;
            break;
        case StopBreak:
            // Cleared before draining, because drainTransmit() sends nothing while it is set.
            m_break = false;
            drainTransmit();
            break;
        default:
            break;
        }
        return MP_HID_OK;
    }

    UartConfig uart() const override { return m_config; }

    // Bytes that arrive while the UART is disabled are lost, not kept for later. The others pass
    // through lineFromMeter(), and what comes out of it goes to the host.
    void fromMeter(const std::vector<uint8_t> &bytes) override
    {
        if (!m_enabled)
            return;
        const UartReceived line = lineFromMeter(bytes);
        // Parity and framing errors share one flag, which stays set until the status is read or
        // the chip is powered up again.
        if (line.parityError || line.framingError)
            m_errors |= 0x01;
        // 150 bytes leave as reports of 63, 63 and 24. Each report is the full 64 bytes, padded
        // with zeros, so the host has to go by the count in byte 0. No bytes give no report.
        for (size_t at = 0; at < line.bytes.size(); at += kMaxData) {
            const size_t count = std::min(kMaxData, line.bytes.size() - at);
            std::vector<uint8_t> report(kDataReportLength, 0);
            report[0] = uint8_t(count);
            std::copy(line.bytes.begin() + long(at), line.bytes.begin() + long(at + count),
                      report.begin() + 1);
            pushInput(report);
        }
    }

private:
    // The meter's cable carries no handshake lines, so with hardware flow control on the
    // chip never sees clear-to-send and keeps its bytes.
    void drainTransmit()
    {
        if (!m_enabled || m_hardwareFlow || m_break || m_transmit.empty())
            return;
        // The buffer is emptied before the bytes are passed on, so a call that came back into this
        // chip from toMeter() would not find them a second time.
        const std::vector<uint8_t> bytes = std::move(m_transmit);
        m_transmit.clear();
        toMeter(bytes);
    }

    bool m_enabled = false;
    UartConfig m_config;
    bool m_hardwareFlow = false;
    // Holds at most 480 bytes between calls; the oldest are dropped first.
    std::vector<uint8_t> m_transmit;
    uint8_t m_errors = 0;
    bool m_break = false;
    uint16_t m_latch = 0xFFFF;
    uint16_t m_lock = 0xFFFF;
};

} // namespace

std::shared_ptr<VirtualChip> makeTamrixChip(VirtualBus &bus, int id,
                                            const meterbench::BridgeSetup &setup)
{
    return std::make_shared<TamrixChip>(bus, id, setup);
}

} // namespace meterplatform
