/*
 * Turns a rename request into one of two registry calls, removing or setting the custom name, and
 * reduces the registry's length refusal to a false result.
 */
#include "WexUI/DeviceSettings/DeviceDescriptionsProvider.hpp"

#include "WexUI/WexUILog.hpp"

#include "WexFoundation/Registry/CustomDeviceNameTooLongError.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include <stdexcept>

namespace WexUI {

DeviceDescriptionsProvider::DeviceDescriptionsProvider(
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry)
    : registry_(std::move(registry)) {
    if (!registry_) throw std::invalid_argument("DeviceDescriptionsProvider needs a registry");
}

bool DeviceDescriptionsProvider::renameDevice(const WexFoundation::DeviceDescription& description,
                                              const std::string& name) {
    // Handled before the try block and answered with true, so a caller sees a reset to the
    // device's own name as a success.
    if (name.empty()) {
        registry_->removeCustomName(description);
        return true;
    }
    // Only the length error becomes false; another exception from the registry passes through to
    // the caller.
    try {
        registry_->setCustomName(name, description);
        return true;
    } catch (const WexFoundation::CustomDeviceNameTooLongError&) {
        // The name itself stays out of the log.
        WexUILog::deviceActions().errorLog("Custom device name refused: over the character limit");
        return false;
    }
}

} // namespace WexUI
