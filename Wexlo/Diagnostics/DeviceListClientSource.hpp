#pragma once

// The device-list dump's source over WexUI's device list client: every
// feed's devices (the list the settings window shows), the first
// filter-group behaviour, not one-shot. The client reads an empty filter set
// as admitting nothing, so the three feeds are named. Each row is written in
// its keyed form:
//   {"device": the device's keyed form, "displayedBattery": the position's
//    ordinal (left out for a whole device), "nameWithPart": text}
// Built where the tree has WexUI's device list (CMakeLists.txt).

#if __has_include("WexUI/DeviceList/DeviceListClient.hpp")

#include "Wexlo/Diagnostics/DeviceListSource.hpp"

#include "WexUI/DeviceList/DeviceListClient.hpp"

namespace Wexlo {

class DeviceListClientSource final : public DeviceListSource {
public:
    explicit DeviceListClientSource(WexCore::DeviceFeedsClient::Options feeds = {});

    void start() override;
    Fetched fetchFilteredDevices() override;

    static WexBase::Value keyedForm(const WexUI::DeviceListViewModel& row);

private:
    WexUI::DeviceListClient client_;
};

} // namespace Wexlo

#endif
