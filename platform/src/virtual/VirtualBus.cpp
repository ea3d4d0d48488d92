#include "../HidBackend.h"

namespace meterplatform {
namespace {

class EmptyBench : public HidBackend
{
public:
    const char *name() const override { return "virtual"; }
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

std::unique_ptr<HidBackend> makeVirtualBackend()
{
    return std::make_unique<EmptyBench>();
}

} // namespace meterplatform
