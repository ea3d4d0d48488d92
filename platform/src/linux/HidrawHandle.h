// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

namespace hidraw {

// One open hidraw node. Reports always have the report ID in byte 0, 0 when the device uses
// none. One reader and one writer may use a handle at the same time; cancel() may come from
// any thread.
class HidrawHandle
{
public:
    enum Result
    {
        Ok,
        TimedOut,
        Cancelled,
        Failed,     // the device refused, or the call failed otherwise
        Gone,       // the device has been unplugged
        BadArgument // the call cannot be made as asked
    };

    // Takes ownership of fd, which should be open with O_NONBLOCK.
    HidrawHandle(int fd, bool usesReportIds);
    ~HidrawHandle();
    HidrawHandle(const HidrawHandle &) = delete;
    HidrawHandle &operator=(const HidrawHandle &) = delete;

    // False when the cancel descriptors could not be made; such a handle fails every call.
    bool isValid() const { return m_fd >= 0 && m_readCancel >= 0 && m_writeCancel >= 0; }
    int fd() const { return m_fd; }
    bool usesReportIds() const { return m_usesReportIds; }

    // One input report from the interrupt pipe. A negative time-out waits without limit.
    Result read(uint8_t *buffer, size_t capacity, size_t &length, int timeoutMs);
    // One output report, byte 0 its report ID.
    Result write(const uint8_t *report, size_t length, int timeoutMs);
    // Ends the read and the write that are waiting now.
    void cancel();

    // Control pipe. byte 0 of the buffer names the report; length is the buffer size in, the
    // report's size out for the two gets.
    Result getFeature(uint8_t *buffer, size_t &length);
    Result setFeature(const uint8_t *report, size_t length);
    Result getInputReport(uint8_t *buffer, size_t &length);
    Result setOutputReport(const uint8_t *report, size_t length);

    // Whether a report ID can address this device: only 0 on one without report IDs, any but
    // 0 on one with them.
    static bool reportIdFits(bool usesReportIds, uint8_t reportId)
    {
        return usesReportIds ? reportId != 0 : reportId == 0;
    }

private:
    enum Direction
    {
        Reading,
        Writing
    };
    Result waitFor(Direction direction, int timeoutMs);
    Result control(unsigned long request, uint8_t *buffer, size_t &length);

    int m_fd;
    int m_readCancel;
    int m_writeCancel;
    bool m_usesReportIds;
};

} // namespace hidraw
