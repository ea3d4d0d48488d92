// SPDX-License-Identifier: MIT
#pragma once

// What a program does to talk to a virtual meter through the HID layer, written out once for
// the bench tests: set the chip's UART, wrap bytes in the chip's reports and unwrap replies.

#include "meterplatform/bench.h"
#include "meterplatform/hid.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace benchclient {

using Bytes = std::vector<uint8_t>;

inline Bytes requestFrame(uint8_t code)
{
    Bytes frame{0xAB, 0xCD, 0x03, code};
    const unsigned sum = 0xAB + 0xCD + 0x03 + code;
    frame.push_back(uint8_t(sum >> 8));
    frame.push_back(uint8_t(sum));
    return frame;
}

// Whether bytes hold exactly one frame with a good sum.
inline bool isFrame(const Bytes &bytes)
{
    if (bytes.size() < 5 || bytes[0] != 0xAB || bytes[1] != 0xCD ||
        bytes.size() != size_t(bytes[2]) + 3)
        return false;
    unsigned sum = 0;
    for (size_t i = 0; i + 2 < bytes.size(); ++i)
        sum += bytes[i];
    return bytes[bytes.size() - 2] == uint8_t(sum >> 8) && bytes.back() == uint8_t(sum);
}

// Starts from an empty bench, so each test sees only the bridges it attaches.
inline void emptyBench()
{
    qputenv("METERDESK_BENCH", QByteArray("none"));
    meterbench::reset();
}

inline int attach(meterbench::BridgeKind bridge,
                  meterbench::MeterVariant variant = meterbench::MeterVariant::A, int function = 2)
{
    meterbench::BridgeSetup setup;
    setup.bridge = bridge;
    setup.variant = variant;
    setup.function = function;
    return meterbench::attach(setup);
}

inline mp_hid_device *open(int bridge)
{
    int status = 0;
    return mp_hid_open(meterbench::devicePath(bridge).c_str(), &status);
}

// The four control-pipe exchanges per direction of the Zarnik chip's block.
inline bool readZarnikBlock(mp_hid_device *device, Bytes *block)
{
    Bytes result(128, 0);
    for (uint8_t offset = 0; offset < 128; offset += 32) {
        uint8_t command[65] = {0x00, 0xA0, offset, 0x20};
        if (mp_hid_set_output_report(device, command, sizeof command) != MP_HID_OK)
            return false;
        uint8_t reply[65] = {0};
        size_t length = 0;
        if (mp_hid_get_input_report(device, reply, sizeof reply, &length) != MP_HID_OK ||
            length != 65)
            return false;
        std::copy(reply + 1, reply + 33, result.begin() + offset);
    }
    *block = result;
    return true;
}

inline bool writeZarnikBlock(mp_hid_device *device, const Bytes &block)
{
    for (uint8_t offset = 0; offset < 128; offset += 32) {
        uint8_t command[65] = {0x00, 0xA1, offset, 0x20};
        std::copy(block.begin() + offset, block.begin() + offset + 32, command + 4);
        if (mp_hid_set_output_report(device, command, sizeof command) != MP_HID_OK)
            return false;
    }
    return true;
}

inline bool setZarnikBaud(mp_hid_device *device, uint32_t baud)
{
    Bytes block;
    if (!readZarnikBlock(device, &block))
        return false;
    block[6] = uint8_t(baud >> 24);
    block[7] = uint8_t(baud >> 16);
    block[8] = uint8_t(baud >> 8);
    block[9] = uint8_t(baud);
    return writeZarnikBlock(device, block);
}

// Tamrix: UART configuration (parity 0..4, data bits code 0..3 for 5..8) and enable.
inline bool setTamrixUart(mp_hid_device *device, uint32_t baud, uint8_t parity = 0,
                          uint8_t dataBits = 3, bool enable = true)
{
    const uint8_t config[9] = {0x50,
                               uint8_t(baud >> 24),
                               uint8_t(baud >> 16),
                               uint8_t(baud >> 8),
                               uint8_t(baud),
                               parity,
                               0,
                               dataBits,
                               0};
    const uint8_t enabled[2] = {0x41, uint8_t(enable ? 1 : 0)};
    return mp_hid_set_feature_report(device, config, sizeof config) == MP_HID_OK &&
           mp_hid_set_feature_report(device, enabled, sizeof enabled) == MP_HID_OK;
}

inline bool setMeterSpeed(meterbench::BridgeKind bridge, mp_hid_device *device, uint32_t baud)
{
    return bridge == meterbench::BridgeKind::Zarnik ? setZarnikBaud(device, baud)
                                                    : setTamrixUart(device, baud);
}

// One UART send in the chip's interrupt report format.
inline bool sendUart(meterbench::BridgeKind bridge, mp_hid_device *device, const Bytes &bytes)
{
    uint8_t report[65] = {0};
    size_t length = 0;
    if (bridge == meterbench::BridgeKind::Zarnik) {
        report[1] = uint8_t(bytes.size());
        std::copy(bytes.begin(), bytes.end(), report + 2);
        length = 65;
    } else {
        report[0] = uint8_t(bytes.size());
        std::copy(bytes.begin(), bytes.end(), report + 1);
        length = 64;
    }
    return mp_hid_write(device, report, length, 100) == MP_HID_OK;
}

// The UART bytes of the input reports that come within the time, stopping early once a
// complete frame has come; *reports counts the reports.
inline Bytes receiveUart(meterbench::BridgeKind bridge, mp_hid_device *device, int withinMs,
                         int *reports = nullptr)
{
    Bytes bytes;
    int count = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < withinMs && !isFrame(bytes)) {
        uint8_t report[65];
        size_t length = 0;
        const int left = int(withinMs - clock.elapsed());
        if (mp_hid_read(device, report, sizeof report, left > 0 ? left : 0, &length) != MP_HID_OK)
            break;
        ++count;
        const bool zarnik = bridge == meterbench::BridgeKind::Zarnik;
        const size_t n = zarnik ? report[1] : report[0];
        const uint8_t *data = zarnik ? report + 2 : report + 1;
        bytes.insert(bytes.end(), data, data + n);
    }
    if (reports)
        *reports = count;
    return bytes;
}

// Sends one request and returns what comes back.
inline Bytes exchange(meterbench::BridgeKind bridge, mp_hid_device *device, uint8_t code,
                      int withinMs = 1000)
{
    if (!sendUart(bridge, device, requestFrame(code)))
        return {};
    return receiveUart(bridge, device, withinMs);
}

} // namespace benchclient
