#pragma once

// Turns what a script names a device by into one Device, and builds the
// dictionary's two device lists: every device the system knows (the
// registry's records joined with the live feed) and the live ones.
//
// GUARANTEES
// - A name is trimmed, then tried in this order: a live identifier; a live
//   address (text in MAC form); then over scriptingDevices(): an identifier
//   (the device's own or any of its registry record's), an address, an exact
//   name (case ignored), a unique part of a name (case and diacritics
//   ignored). Failures are ScriptingBridgeError with the trimmed text; none
//   changes any state.
// - Lists are built anew on each call and sorted by display name in the
//   file browser's order, then by identifier.
//
//   ScriptDeviceResolver resolver(feed, registry, knowledge);
//   auto device = resolver.resolveDevice(ScriptValue::text("Travel Set"));

#include "helper/Scripting/ScriptDevice.hpp"
#include "helper/Scripting/ScriptValue.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexUI/Coordinator/WexDeviceFeed.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace WexloHelper {

class ScriptDeviceResolver {
public:
    // All non-null.
    ScriptDeviceResolver(std::shared_ptr<const WexUI::WexDeviceFeed> feed,
                         std::shared_ptr<const WexFoundation::DeviceDescriptionsStorageManager> registry,
                         std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge);

    // Nothing raises missingDevice; a text resolves as a name; anything else
    // raises invalidArgument with its printed form.
    WexFoundation::Device resolveDevice(const ScriptValue& argument) const;
    WexFoundation::Device resolveDevice(const ScriptDevice& device) const { return device.currentDevice(); }
    WexFoundation::Device resolveDevice(std::string_view name) const;

    // The registry's records that are not ignored, each as its live device
    // when one is live, else made from the record; then the live devices no
    // record took. Unsorted.
    std::vector<WexFoundation::Device> scriptingDevices() const;
    std::vector<ScriptDevice> scriptDevices(bool liveOnly) const;
    // The live device at the address, or none (none for no address).
    std::optional<ScriptDevice> scriptDevice(const std::optional<WexFoundation::Data>& address) const;

    // The registry's record of the device: the one matching it, else the one
    // stored under its address.
    std::optional<WexFoundation::DeviceDescription> registryDescription(const WexFoundation::Device& device) const;
    // The registry's custom name, else the device's own.
    std::string displayName(const WexFoundation::Device& device) const;
    // What a script record names the device by: its registry record's
    // identifier when the registry knows it, else its own.
    std::string targetID(const WexFoundation::Device& device) const;

    const std::shared_ptr<const WexUI::WexDeviceFeed>& feed() const { return feed_; }
    const std::shared_ptr<const WexFoundation::DeviceDescriptionsStorageManager>& registry() const { return registry_; }
    const std::shared_ptr<WexFoundation::DeviceKnowledgeManager>& knowledge() const { return knowledge_; }

private:
    std::optional<WexFoundation::Device> searchScriptingDevices(const std::string& text) const;
    // The same answers over an index of the registry made for one run.
    std::vector<WexFoundation::Device> scriptingDevices(const WexFoundation::DeviceDescriptionsIndex& index) const;
    static std::optional<WexFoundation::DeviceDescription> registryDescription(
        const WexFoundation::DeviceDescriptionsIndex& index, const WexFoundation::Device& device);
    static std::string displayName(const WexFoundation::DeviceDescriptionsIndex& index,
                                   const WexFoundation::Device& device);

    std::shared_ptr<const WexUI::WexDeviceFeed> feed_;
    std::shared_ptr<const WexFoundation::DeviceDescriptionsStorageManager> registry_;
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge_;
};

} // namespace WexloHelper
