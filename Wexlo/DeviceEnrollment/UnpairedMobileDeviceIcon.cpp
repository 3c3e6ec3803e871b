/*
 * Builds the icon selector once from the device's model code and returns it on request, so the
 * icon keeps no reference to the device.
 */
#include "Wexlo/DeviceEnrollment/UnpairedMobileDeviceIcon.hpp"

namespace Wexlo {

UnpairedMobileDeviceIcon::UnpairedMobileDeviceIcon(const WexIMDClient::UnpairedMobileDevice& device)
    : selector_{.kind = WexFoundation::DeviceKind::mobile,
                .model = device.modelCode,
                .colorCode = 0,
                .position = WexFoundation::Battery::Position::main} {}

WexUI::DeviceAssetSelector UnpairedMobileDeviceIcon::iconAssetSelector() const { return selector_; }

} // namespace Wexlo
