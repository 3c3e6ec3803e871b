#pragma once

// Changes the user makes to known devices from the settings: the custom name.
//
// GUARANTEES
// - renameDevice() stores the name under every identifier of the record; an
//   empty name removes the custom name, so the device's own name shows again.
// - A name the registry refuses (over its character limit) stores nothing
//   and is logged; the call answers false.
//
//   DeviceDescriptionsProvider provider(prefs->deviceDescriptions());
//   provider.renameDevice(description, "Ann's Buds");

#include "WexFoundation/Registry/DeviceDescription.hpp"

#include <memory>
#include <string>

namespace WexFoundation {
class DeviceDescriptionsStorageManager;
}

namespace WexUI {

class DeviceDescriptionsProvider {
public:
    // The registry must not be null.
    explicit DeviceDescriptionsProvider(std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry);
    virtual ~DeviceDescriptionsProvider() = default;

    // Whether the name was stored.
    virtual bool renameDevice(const WexFoundation::DeviceDescription& description, const std::string& name);

private:
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry_;
};

} // namespace WexUI
