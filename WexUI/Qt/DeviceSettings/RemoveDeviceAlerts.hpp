#pragma once

// The confirmations before known devices are removed from Wexlo. A removed
// device goes on the registry's ignored list (its data stays until the user
// deletes removed devices' data for good).
//
// GUARANTEES
// - "Remove" marks every given device removed and completes with true;
//   "Cancel", Escape or a dismissed alert change nothing and complete with
//   false. The completion runs once, on the main queue.
// - The registry is written on `queues.store` (its locked modify may wait
//   for the settings file), never on the alert's thread; "Remove" completes
//   on `queues.main` once every device is marked.
//
//   runRemoveDeviceAlert(*alerts, registry, description, {store, main}, [](bool removed) { ... });

#include "WexFoundation/Registry/DeviceDescription.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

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

// Where a removal is stored, and where its completion runs.
struct RemoveDeviceQueues {
    platform::dispatch::DispatchQueue store;
    platform::dispatch::DispatchQueue main;
};

void runRemoveDeviceAlert(platform::ui::AlertPresenter& alerts,
                          std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry,
                          const WexFoundation::DeviceDescription& description, RemoveDeviceQueues queues,
                          std::function<void(bool removed)> completion);
void runRemoveDevicesAlert(platform::ui::AlertPresenter& alerts,
                           std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry,
                           std::vector<WexFoundation::DeviceDescription> descriptions, RemoveDeviceQueues queues,
                           std::function<void(bool removed)> completion);

} // namespace WexUI
