#pragma once

// An attached mobile device as a device icon container, so DeviceIconView
// draws it: the mobile artwork of its model code, without colour; its
// default battery position is `main` (it has no headset parts).

#include "mobile-device-client/Device/UnpairedMobileDevice.hpp"

#include "WexUI/DeviceList/DeviceIconContainer.hpp"

namespace Wexlo {

class UnpairedMobileDeviceIcon : public WexUI::DeviceIconContainer {
public:
    explicit UnpairedMobileDeviceIcon(const WexIMDClient::UnpairedMobileDevice& device);
    WexUI::DeviceAssetSelector iconAssetSelector() const override;

private:
    WexUI::DeviceAssetSelector selector_;
};

} // namespace Wexlo
