// SPDX-License-Identifier: MIT
#include "LinuxBackend.h"

#include "HidrawHandle.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libudev.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hidraw {

namespace {

using meterplatform::copyText;
using meterplatform::HidDevice;
using meterplatform::HidMonitor;

// Effective IDs count, as for open() itself.
bool mayOpen(const std::string &node)
{
    // Asks for read and write together because open() takes the node with O_RDWR. A node that does
    // not exist fails here too, so inaccessible() has to tell the two cases apart itself.
    return ::faccessat(AT_FDCWD, node.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

// There is no default label, so a compiler that checks enum switches can point out a new
// enumerator. At run time such a value would end as MP_HID_ERROR.
int status(HidrawHandle::Result result)
{
    switch (result) {
    case HidrawHandle::Ok:
        return MP_HID_OK;
    case HidrawHandle::TimedOut:
        return MP_HID_TIMEOUT;
    case HidrawHandle::Cancelled:
        return MP_HID_CANCELLED;
    case HidrawHandle::Gone:
        return MP_HID_ERROR_GONE;
    case HidrawHandle::BadArgument:
        return MP_HID_ERROR_ARGUMENT;
    case HidrawHandle::Failed:
        break;
    }
    return MP_HID_ERROR;
}

// Adapts one HidrawHandle to the HidDevice interface: transfers go to the handle and their results
// through status(). The info is a copy taken at open(), so it stays readable after the device is
// unplugged.
class LinuxDevice : public HidDevice
{
public:
    LinuxDevice(std::unique_ptr<HidrawHandle> handle, const mp_hid_info &info)
        : m_handle(std::move(handle)), m_info(info)
    {}

    mp_hid_info info() const override { return m_info; }
    int read(uint8_t *buffer, size_t capacity, int timeoutMs, size_t *length) override
    {
        return status(m_handle->read(buffer, capacity, *length, timeoutMs));
    }
    int write(const uint8_t *data, size_t length, int timeoutMs) override
    {
        return status(m_handle->write(data, length, timeoutMs));
    }
    // m_handle is set in the constructor and never replaced, so another thread needs no lock to
    // reach the handle while a read is waiting.
    void cancel() override { m_handle->cancel(); }
    int setOutputReport(const uint8_t *data, size_t length) override
    {
        return status(m_handle->setOutputReport(data, length));
    }
    // The handle uses one length both ways, buffer size in and report size out, so capacity has to
    // be in *length before the call. The same holds for getFeatureReport().
    int getInputReport(uint8_t *buffer, size_t capacity, size_t *length) override
    {
        *length = capacity;
        return status(m_handle->getInputReport(buffer, *length));
    }
    int getFeatureReport(uint8_t *buffer, size_t capacity, size_t *length) override
    {
        *length = capacity;
        return status(m_handle->getFeature(buffer, *length));
    }
    int setFeatureReport(const uint8_t *data, size_t length) override
    {
        return status(m_handle->setFeature(data, length));
    }

private:
    std::unique_ptr<HidrawHandle> m_handle;
    mp_hid_info m_info;
};

class LinuxMonitor : public HidMonitor
{
public:
    // A step that fails returns early and leaves m_fd at -1, which isValid() reports; the
    // destructor then releases whatever was made so far.
    explicit LinuxMonitor(const SysfsTree &tree) : m_tree(tree)
    {
        m_udev = ::udev_new();
        if (m_udev == nullptr)
            return;
        // Without udevd nobody sends processed events; the kernel's own then stand in.
        const char *source = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
        m_monitor = ::udev_monitor_new_from_netlink(m_udev, source);
        // The filter goes in before receiving is enabled, so that events of other subsystems do
        // not queue up on the socket first.
        if (m_monitor == nullptr ||
            ::udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0 ||
            ::udev_monitor_enable_receiving(m_monitor) < 0)
            return;
        m_fd = ::udev_monitor_get_fd(m_monitor);
        // next() must not block when nothing waits.
        if (m_fd >= 0)
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~LinuxMonitor() override
    {
        if (m_monitor != nullptr)
            ::udev_monitor_unref(m_monitor);
        if (m_udev != nullptr)
            ::udev_unref(m_udev);
    }

    int fd() const override { return m_fd; }

    // Returns 1 with the next arrival or removal, or 0 when nothing more can be received. Other
    // actions, such as "change", are consumed and skipped inside the loop, so a caller that drains
    // until 0 does not see them.
    int next(mp_hid_event *event) override
    {
        for (;;) {
            udev_device *device = ::udev_monitor_receive_device(m_monitor);
            if (device == nullptr)
                return 0;
            // action and node point into device, so they must be used or copied before
            // udev_device_unref().
            const char *action = ::udev_device_get_action(device);
            const char *node = ::udev_device_get_devnode(device);
            int kind = 0;
            if (action != nullptr && node != nullptr) {
                if (std::strcmp(action, "add") == 0)
                    kind = MP_HID_ARRIVAL;
                else if (std::strcmp(action, "remove") == 0)
                    kind = MP_HID_REMOVAL;
            }
            if (kind != 0) {
                event->kind = kind;
                copyText(event->path, sizeof event->path, node);
                // A removed node cannot be asked: its info stays empty and the dispatcher
                // puts in the record it saw last. Nodes this user may not open get none.
                DeviceRecord record;
                // The access check comes first and spares the sysfs reads for a node that gets no
                // info anyway. When either check fails event->info is not written, so it keeps
                // what the caller put there.
                if (kind == MP_HID_ARRIVAL && mayOpen(node) &&
                    m_tree.readRecord(::udev_device_get_syspath(device), node, record))
                    event->info = LinuxBackend::toInfo(record);
            }
            ::udev_device_unref(device);
            if (kind != 0)
                return 1;
        }
    }

    bool isValid() const { return m_fd >= 0; }

private:
    // The monitor's own copy of the tree, so it does not depend on the backend's lifetime.
    SysfsTree m_tree;
    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    int m_fd = -1;
};

} // namespace

// m_useUdev is worked out from m_tree, which needs m_tree to be declared first in the class and so
// constructed first.
LinuxBackend::LinuxBackend(std::string sysRoot, std::string devRoot)
    : m_tree(std::move(sysRoot), std::move(devRoot)), m_useUdev(m_tree.root() == "/sys")
{}

mp_hid_info LinuxBackend::toInfo(const DeviceRecord &record)
{
    mp_hid_info info;
    std::memset(&info, 0, sizeof info);
    copyText(info.path, sizeof info.path, record.path);
    copyText(info.description, sizeof info.description, record.description);
    copyText(
        info.hardware_id, sizeof info.hardware_id,
        meterplatform::hardwareIdText(record.vendorId, record.productId, record.releaseNumber));
    copyText(info.physical_object_name, sizeof info.physical_object_name,
             record.physicalObjectName);
    copyText(info.enumerator_name, sizeof info.enumerator_name, record.enumeratorName);
    copyText(info.manufacturer, sizeof info.manufacturer, record.manufacturer);
    copyText(info.product, sizeof info.product, record.product);
    copyText(info.serial_number, sizeof info.serial_number, record.serialNumber);
    copyText(info.indexed_string1, sizeof info.indexed_string1, record.indexedString);
    info.vendor_id = record.vendorId;
    info.product_id = record.productId;
    info.release_number = record.releaseNumber;
    info.input_report_length = record.inputLength;
    info.output_report_length = record.outputLength;
    info.feature_report_length = record.featureLength;
    return info;
}

// Lists nodes whether or not this user may open them; enumerate() keeps the ones that can be
// opened and inaccessible() looks for the others. If no udev context can be made, the walk through
// sysfs takes over.
std::vector<DeviceRecord> LinuxBackend::records() const
{
    udev *context = m_useUdev ? ::udev_new() : nullptr;
    if (context == nullptr)
        return m_tree.enumerate();

    std::vector<DeviceRecord> records;
    udev_enumerate *enumeration = ::udev_enumerate_new(context);
    if (enumeration != nullptr &&
        ::udev_enumerate_add_match_subsystem(enumeration, "hidraw") >= 0 &&
        ::udev_enumerate_scan_devices(enumeration) >= 0) {
        udev_list_entry *entry;
        udev_list_entry_foreach(entry, ::udev_enumerate_get_list_entry(enumeration))
        {
            const char *sysPath = ::udev_list_entry_get_name(entry);
            // Gives null when the device has vanished since the scan; the entry is then left out.
            udev_device *device = ::udev_device_new_from_syspath(context, sysPath);
            const char *node = device ? ::udev_device_get_devnode(device) : nullptr;
            DeviceRecord record;
            // node belongs to device, so readRecord() has to run before the unref below. A false
            // return drops just this node.
            if (node != nullptr && m_tree.readRecord(sysPath, node, record))
                records.push_back(std::move(record));
            if (device != nullptr)
                ::udev_device_unref(device);
        }
    }
    if (enumeration != nullptr)
        ::udev_enumerate_unref(enumeration);
    ::udev_unref(context);
    return records;
}

std::vector<mp_hid_info> LinuxBackend::enumerate()
{
    std::vector<mp_hid_info> infos;
    for (const DeviceRecord &record : records()) {
        if (mayOpen(record.path))
            infos.push_back(toInfo(record));
    }
    return infos;
}

std::vector<std::string> LinuxBackend::inaccessible(uint16_t vendorId, uint16_t productId)
{
    std::vector<std::string> paths;
    for (const DeviceRecord &record : records()) {
        struct stat node;
        // mayOpen() is false both for a node closed to this user and for one that has gone since
        // it was listed. stat() rules out the second, which is no permission problem.
        if (record.vendorId == vendorId && record.productId == productId &&
            ::stat(record.path.c_str(), &node) == 0 && !mayOpen(record.path))
            paths.push_back(record.path);
    }
    return paths;
}

std::unique_ptr<HidDevice> LinuxBackend::open(const std::string &path, int *status)
{
    // Callers upper-case paths; the node's real name is the enumerated one.
    for (const DeviceRecord &record : records()) {
        if (!meterplatform::samePath(record.path, path))
            continue;
        // HidrawHandle expects O_NONBLOCK. O_CLOEXEC keeps the descriptor from being inherited by
        // programs this process starts.
        const int fd = ::open(record.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // A refused permission gets its own code. ENOENT, ENODEV and ENXIO fit a device that left
        // after records() listed it, so they count as not found.
        if (fd < 0) {
            *status = errno == EACCES || errno == EPERM ? MP_HID_ERROR_ACCESS
                      : errno == ENOENT || errno == ENODEV || errno == ENXIO
                          ? MP_HID_ERROR_NOT_FOUND
                          : MP_HID_ERROR;
            return nullptr;
        }
        // The handle owns fd from here on, so the error return below needs no close() of its own.
        auto handle = std::make_unique<HidrawHandle>(fd, record.usesReportIds);
        if (!handle->isValid()) {
            *status = MP_HID_ERROR;
            return nullptr;
        }
        *status = MP_HID_OK;
        return std::make_unique<LinuxDevice>(std::move(handle), toInfo(record));
    }
    *status = MP_HID_ERROR_NOT_FOUND;
    return nullptr;
}

std::unique_ptr<HidMonitor> LinuxBackend::openMonitor()
{
    // udev reports the machine's own devices, which would not match records read from another
    // root.
    if (!m_useUdev)
        return nullptr;
    auto monitor = std::make_unique<LinuxMonitor>(m_tree);
    if (!monitor->isValid())
        return nullptr;
    return monitor;
}

} // namespace hidraw

namespace meterplatform {

// LinuxBackendStub.cpp defines the same function, so a build can link just one of the two.
std::unique_ptr<HidBackend> makeLinuxBackend()
{
    return std::make_unique<hidraw::LinuxBackend>();
}

} // namespace meterplatform
