// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hidraw {

// What sysfs tells about one hidraw node.
struct DeviceRecord
{
    std::string path;    // device node, for example /dev/hidraw0
    std::string sysPath; // its directory in sysfs
    std::string description;
    std::string physicalObjectName;
    std::string enumeratorName; // "USB" or "HID"
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
    std::string indexedString; // string descriptor 1 when it is one of the three above
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t releaseNumber = 0; // bcdDevice; 0 off USB
    uint16_t inputLength = 0;
    uint16_t outputLength = 0;
    uint16_t featureLength = 0;
    bool usesReportIds = false;
};

// Reads hidraw device descriptions from a sysfs tree. The root is injectable so that tests
// run on a small copy of the tree instead of the machine's devices.
class SysfsTree
{
public:
    explicit SysfsTree(std::string root = "/sys", std::string devRoot = "/dev");

    const std::string &root() const { return m_root; }

    // Describes the hidraw node whose sysfs directory is sysPath (…/hidraw/hidrawN) and whose
    // device node is devNode. False when the node's HID ID or report descriptor is missing or
    // unusable; such a device cannot be served.
    bool readRecord(const std::string &sysPath, const std::string &devNode,
                    DeviceRecord &record) const;

    // Every describable node under <root>/class/hidraw, in name order, without udev.
    std::vector<DeviceRecord> enumerate() const;

    static std::map<std::string, std::string> parseUevent(const std::string &text);
    // HID_ID as the kernel writes it: bus:vendor:product in hex ("0003:00001A86:0000E429").
    static bool parseHidId(const std::string &text, uint16_t &bus, uint16_t &vendorId,
                           uint16_t &productId);

private:
    std::string findUsbDevice(const std::string &hidDevice) const;

    std::string m_root;
    std::string m_devRoot;
};

} // namespace hidraw
