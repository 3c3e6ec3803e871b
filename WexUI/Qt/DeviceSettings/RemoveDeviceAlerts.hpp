#pragma once

// The confirmations before known devices are removed from Wexlo. A removed
// device goes on the registry's ignored list (its data stays until the user
// deletes removed devices' data for good).
//
// GUARANTEES
// - "Remove" marks every given device removed and completes with true;
//   "Cancel", Escape or a dismissed alert change nothing and complete with
//   false. The completion runs once, on the main queue.
//
//   runRemoveDeviceAlert(*alerts, registry, description, [](bool removed) { ... });

#include "WexFoundation/Registry/DeviceDescription.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace WexFoundation {
class DeviceDescriptionsStorageManager;
}
namespace platform::ui {
class AlertPresenter;
}

namespace WexUI {

void runRemoveDeviceAlert(platform::ui::AlertPresenter& alerts,
                          std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry,
                          const WexFoundation::DeviceDescription& description, std::function<void(bool removed)> completion);
void runRemoveDevicesAlert(platform::ui::AlertPresenter& alerts,
                           std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry,
                           std::vector<WexFoundation::DeviceDescription> descriptions,
                           std::function<void(bool removed)> completion);

} // namespace WexUI
