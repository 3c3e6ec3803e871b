/*
 * Builds the three naming callbacks over a registry they hold only weakly, so a tray that keeps
 * them does not keep the registry alive. Each locks it anew at every call.
 */
#include "helper/Tray/TrayDeviceNaming.hpp"

#include "WexFoundation/Registry/PersistentDeviceDescriptionsStorageManager.hpp"

namespace WexloHelper {

TrayDeviceNaming registryNaming(std::weak_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry) {
    using WexFoundation::Device;
    return {
        .displayName = [registry](const Device& device) {
            const auto strong = registry.lock();
            return strong ? strong->displayName(device) : device.defaultDisplayName();
        },
        .isListed = [registry](const Device& device) {
            const auto strong = registry.lock();
            // Without a registry nothing can be ignored, so the device is listed.
            return !strong || !strong->isIgnoredDevice(device);
        },
        // It tells of every change of its names and removed devices, the
        // settings application's included.
        .observe = [registry](std::function<void()> changed) -> WexBase::Cancellable {
            // The cast gives null for an ended registry and for one of another type; both yield an
            // empty token.
            const auto persistent =
                std::dynamic_pointer_cast<WexFoundation::PersistentDeviceDescriptionsStorageManager>(registry.lock());
            if (!persistent) return {};
            return persistent->observeDevices([changed = std::move(changed)](const auto&) { changed(); });
        },
    };
}

} // namespace WexloHelper
