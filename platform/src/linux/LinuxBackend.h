// SPDX-License-Identifier: MIT
#pragma once

#include "../HidBackend.h"
#include "SysfsTree.h"

namespace hidraw {

// The hidraw backend. On the machine's own /sys it lists nodes through udev and watches a
// udev monitor; on another sysfs root (a test tree) it walks <root>/class/hidraw itself and
// has no monitor.
class LinuxBackend : public meterplatform::HidBackend
{
public:
    explicit LinuxBackend(std::string sysRoot = "/sys", std::string devRoot = "/dev");

    const char *name() const override { return "linux"; }
    std::vector<mp_hid_info> enumerate() override;
    std::vector<std::string> inaccessible(uint16_t vendorId, uint16_t productId) override;
    std::unique_ptr<meterplatform::HidDevice> open(const std::string &path, int *status) override;
    std::unique_ptr<meterplatform::HidMonitor> openMonitor() override;

    static mp_hid_info toInfo(const DeviceRecord &record);

private:
    std::vector<DeviceRecord> records() const;

    SysfsTree m_tree;
    bool m_useUdev;
};

} // namespace hidraw
