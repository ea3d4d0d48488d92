// SPDX-License-Identifier: MIT
#include "SysfsTree.h"

#include "ReportDescriptor.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace hidraw {

namespace {

constexpr uint16_t busUsb = 0x03;
// The kernel's limit for report descriptors; anything longer is not one.
constexpr size_t maxDescriptorSize = 4096;

// A file longer than limit is refused, not cut short. content may already hold the text when this
// returns false, so callers must go by the result.
bool readFile(const std::string &path, std::string &content, size_t limit = 65536)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad() || content.size() > limit)
        return false;
    return true;
}

// A sysfs attribute: its text without the trailing line feed; empty when absent.
std::string attribute(const std::string &dir, const char *name)
{
    std::string text;
    if (!readFile(dir + "/" + name, text))
        return std::string();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Resolves links to an absolute path, or returns an empty string when that fails, as for a path
// that does not exist.
std::string canonical(const std::string &path)
{
    // With a null buffer realpath() allocates the result, which has to be copied and then released
    // with free().
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return std::string();
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// At most 8 digits are taken, so result cannot overflow 32 bits; the limit is checked on the
// number, not on the digits, so "00001234" passes a limit of 0xFFFF. On failure value is left
// alone, and readRecord() counts on that to keep a release number of 0.
bool parseHex(const std::string &text, uint32_t limit, uint32_t &value)
{
    if (text.empty() || text.size() > 8)
        return false;
    uint32_t result = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        result = result * 16 + uint32_t(digit);
    }
    if (result > limit)
        return false;
    value = result;
    return true;
}

// "/a/b" gives "/a", and "/a" gives "/". The root is its own parent, so a loop that climbs needs
// its own end condition.
std::string parentDir(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool isFile(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

SysfsTree::SysfsTree(std::string root, std::string devRoot)
    : m_root(std::move(root)), m_devRoot(std::move(devRoot))
{
    // findUsbDevice() compares this root with the start of resolved device paths, so links in it
    // must be resolved as well. A root that cannot be resolved stays as given.
    const std::string resolved = canonical(m_root);
    if (!resolved.empty())
        m_root = resolved;
}

std::map<std::string, std::string> SysfsTree::parseUevent(const std::string &text)
{
    std::map<std::string, std::string> values;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its line feed.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        // The split is at the first '=', so a value may contain more of them. Lines without a key
        // are skipped, and a repeated key keeps its last value.
        if (equals != std::string::npos && equals > 0)
            values[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return values;
}

// The text is bus, vendor and product in hex: "0003:00001234:0000ABCD" gives 3, 0x1234 and 0xABCD.
// A third colon ends up in the last part and makes parseHex() fail. The outputs are written after
// all three parts have passed.
bool SysfsTree::parseHidId(const std::string &text, uint16_t &bus, uint16_t &vendorId,
                           uint16_t &productId)
{
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    uint32_t values[3];
    if (!parseHex(text.substr(0, first), 0xFFFF, values[0]) ||
        !parseHex(text.substr(first + 1, second - first - 1), 0xFFFF, values[1]) ||
        !parseHex(text.substr(second + 1), 0xFFFF, values[2]))
        return false;
    bus = uint16_t(values[0]);
    vendorId = uint16_t(values[1]);
    productId = uint16_t(values[2]);
    return true;
}

std::string SysfsTree::findUsbDevice(const std::string &hidDevice) const
{
    // hid device → USB interface → USB device; stop at the root of the tree.
    for (std::string dir = parentDir(hidDevice);
         dir.size() > m_root.size() && dir.compare(0, m_root.size(), m_root) == 0;
         dir = parentDir(dir)) {
        // A USB interface directory does not carry these two files, so the climb goes past it to
        // the device that does.
        if (isFile(dir + "/idVendor") && isFile(dir + "/idProduct"))
            return dir;
    }
    return std::string();
}

// Everything is gathered in a local result, so record is left untouched when this returns false.
// The HID ID and a valid report descriptor are required; texts that are missing stay empty.
bool SysfsTree::readRecord(const std::string &sysPath, const std::string &devNode,
                           DeviceRecord &record) const
{
    // The resolved path is needed because findUsbDevice() climbs it by name, and the parents of
    // the link itself would lead elsewhere.
    const std::string hidDevice = canonical(sysPath + "/device");
    if (hidDevice.empty())
        return false;

    std::string uevent;
    if (!readFile(hidDevice + "/uevent", uevent))
        return false;
    const auto values = parseUevent(uevent);
    const auto hidId = values.find("HID_ID");
    uint16_t bus = 0;
    DeviceRecord result;
    if (hidId == values.end() || !parseHidId(hidId->second, bus, result.vendorId, result.productId))
        return false;

    std::string descriptor;
    if (!readFile(hidDevice + "/report_descriptor", descriptor, maxDescriptorSize))
        return false;
    const ReportDescriptor reports = ReportDescriptor::parse(
        reinterpret_cast<const uint8_t *>(descriptor.data()), descriptor.size());
    if (!reports.valid)
        return false;

    auto value = [&values](const char *key) {
        const auto found = values.find(key);
        return found == values.end() ? std::string() : found->second;
    };

    result.path = devNode;
    result.sysPath = sysPath;
    result.description = value("HID_NAME");
    result.physicalObjectName = value("HID_PHYS");
    result.inputLength = reports.inputLength;
    result.outputLength = reports.outputLength;
    result.featureLength = reports.featureLength;
    result.usesReportIds = reports.usesReportIds;

    // A device may give USB as its bus and still have no USB device above it in the tree; it then
    // takes the generic branch below.
    const std::string usbDevice = bus == busUsb ? findUsbDevice(hidDevice) : std::string();
    if (!usbDevice.empty()) {
        result.enumeratorName = "USB";
        uint32_t release = 0;
        if (parseHex(attribute(usbDevice, "bcdDevice"), 0xFFFF, release))
            result.releaseNumber = uint16_t(release);
        result.manufacturer = attribute(usbDevice, "manufacturer");
        result.product = attribute(usbDevice, "product");
        result.serialNumber = attribute(usbDevice, "serial");
        // The device descriptor says which of its strings has index 1.
        std::string descriptors;
        // The file starts with the 18-byte device descriptor, whose bytes 14, 15 and 16 hold the
        // string indexes of manufacturer, product and serial number. With 1, 2, 3 there, the
        // manufacturer becomes the indexed string.
        if (readFile(usbDevice + "/descriptors", descriptors) && descriptors.size() >= 18) {
            if (uint8_t(descriptors[14]) == 1)
                result.indexedString = result.manufacturer;
            else if (uint8_t(descriptors[15]) == 1)
                result.indexedString = result.product;
            else if (uint8_t(descriptors[16]) == 1)
                result.indexedString = result.serialNumber;
        }
    } else {
        // Without a USB device the HID core's own values stand in: the name doubles as the product
        // and HID_UNIQ gives the serial number.
        result.enumeratorName = "HID";
        result.product = result.description;
        result.serialNumber = value("HID_UNIQ");
    }

    record = std::move(result);
    return true;
}

std::vector<DeviceRecord> SysfsTree::enumerate() const
{
    std::vector<std::string> names;
    const std::string classDir = m_root + "/class/hidraw";
    if (DIR *dir = ::opendir(classDir.c_str())) {
        while (dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // This also leaves out the "." and ".." entries.
            if (name.compare(0, 6, "hidraw") == 0)
                names.push_back(name);
        }
        ::closedir(dir);
    }
    // hidraw10 after hidraw9, as the kernel numbers them.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        // Plain text order would put hidraw10 before hidraw9, so the shorter name goes first and
        // text order decides between names of equal length.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });

    std::vector<DeviceRecord> records;
    for (const std::string &name : names) {
        const std::string sysPath = canonical(classDir + "/" + name);
        DeviceRecord record;
        // A node that has vanished or cannot be read is left out without spoiling the rest of the
        // list.
        if (!sysPath.empty() && readRecord(sysPath, m_devRoot + "/" + name, record))
            records.push_back(std::move(record));
    }
    return records;
}

} // namespace hidraw
