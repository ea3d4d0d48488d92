// Placeholder for the hidraw backend: shows no devices. The Linux backend replaces this file
// with its own definition of makeLinuxBackend() (declared in ../HidBackend.h) and lists its
// sources in platform/CMakeLists.txt instead of this one.

#include "../HidBackend.h"

namespace meterplatform {
namespace {

class NoDevicesBackend : public HidBackend
{
public:
    const char *name() const override { return "linux"; }
    std::vector<mp_hid_info> enumerate() override { return {}; }
    std::vector<std::string> inaccessible(uint16_t, uint16_t) override { return {}; }
    std::unique_ptr<HidDevice> open(const std::string &, int *status) override
    {
        *status = MP_HID_ERROR_NOT_FOUND;
        return nullptr;
    }
    std::unique_ptr<HidMonitor> openMonitor() override { return nullptr; }
};

} // namespace

std::unique_ptr<HidBackend> makeLinuxBackend()
{
    return std::make_unique<NoDevicesBackend>();
}

} // namespace meterplatform
