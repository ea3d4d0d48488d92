// SPDX-License-Identifier: MIT
#pragma once

// Shared set-up of the ZarnikDLL tests: the virtual bench's Zarnik bridge, opened through the
// library, and the handles a test leaves open.

#include "HidProbe.h"

#include <ZarnikDLL.h>
#include <meterplatform/bench.h>

#include <QtTest>

#include <vector>

Q_DECLARE_METATYPE(std::vector<uint8_t>)
Q_DECLARE_METATYPE(hidprobe::Call)

namespace zarniktest {

inline const std::vector<uint8_t> &pollFrame()
{
    static const std::vector<uint8_t> frame{0xAB, 0xCD, 0x03, 0x5E, 0x01, 0xD9};
    return frame;
}

// A 65-byte input report with that count byte and those data bytes.
inline std::vector<uint8_t> inputReport(uint8_t count, const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> report(65, 0);
    report[1] = count;
    std::copy(data.begin(), data.end(), report.begin() + 2);
    return report;
}

inline std::vector<uint8_t> counting(int n, uint8_t first)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < n; ++i)
        bytes.push_back(static_cast<uint8_t>(first + i));
    return bytes;
}

class Bench
{
public:
    // A fresh bench with one Zarnik bridge and an empty probe log.
    void reset()
    {
        closeAll();
        QVERIFY2(hidprobe::installed(), "the probe is not the HID layer's backend");
        QVERIFY2(meterbench::reset(), meterbench::lastError().c_str());
        const std::vector<int> bridges = meterbench::bridges();
        QCOMPARE(bridges.size(), size_t(1));
        m_bridge = bridges.front();
        m_path = meterbench::devicePath(m_bridge);
        QVERIFY(!m_path.empty());
        hidprobe::reset();
    }

    ZARNIK_HANDLE open()
    {
        ZARNIK_HANDLE handle = ZarnikOpenDevicePath(m_path.c_str());
        if (handle != ZARNIK_INVALID_HANDLE)
            m_handles.push_back(handle);
        return handle;
    }

    // Sets the chip's UART to the meter's 9600 baud, as every real user does first.
    static bool setMeterSpeed(ZARNIK_HANDLE handle)
    {
        ZarnikConfig config{};
        if (!ZarnikGetCFG(handle, &config))
            return false;
        config.bytes[6] = 0x00;
        config.bytes[7] = 0x00;
        config.bytes[8] = 0x25;
        config.bytes[9] = 0x80;
        return ZarnikSetCFG(handle, config) == 1;
    }

    void closeAll()
    {
        for (ZARNIK_HANDLE handle : m_handles)
            ZarnikCloseDevice(handle);
        m_handles.clear();
    }

    int bridge() const { return m_bridge; }
    const std::string &path() const { return m_path; }

private:
    int m_bridge = -1;
    std::string m_path;
    std::vector<ZARNIK_HANDLE> m_handles;
};

} // namespace zarniktest
