/*
 * Finds the one device a script means and builds the device lists scripts see. A text is tried on
 * the live feed first and then on the joined list of registry records and live devices, where the
 * search goes from identifiers over addresses to names and stops at the first step that decides.
 * Search and lists make one registry index per run and pass it to the static helpers, so that
 * joining, matching and naming share the same look-ups. The feed, registry and knowledge are only
 * held and asked; results are fresh copies.
 */
#include "helper/Scripting/ScriptDeviceResolver.hpp"

#include "helper/Scripting/ScriptNameFolding.hpp"
#include "helper/Scripting/ScriptingBridgeError.hpp"

#include "WexFoundation/LodoFoundation/StringHelpers.hpp"

#include <algorithm>
#include <set>

namespace WexloHelper {

using namespace WexFoundation;

ScriptDeviceResolver::ScriptDeviceResolver(std::shared_ptr<const WexUI::WexDeviceFeed> feed,
                                           std::shared_ptr<const DeviceDescriptionsStorageManager> registry,
                                           std::shared_ptr<DeviceKnowledgeManager> knowledge)
    : feed_(std::move(feed)), registry_(std::move(registry)), knowledge_(std::move(knowledge)) {}

Device ScriptDeviceResolver::resolveDevice(const ScriptValue& argument) const {
    if (argument.isNothing()) throw ScriptingBridgeError::missingDevice();
    if (const auto* text = std::get_if<std::string>(&argument.storage())) return resolveDevice(std::string_view(*text));
    throw ScriptingBridgeError::invalidArgument(argument.printedDescription());
}

Device ScriptDeviceResolver::resolveDevice(std::string_view name) const {
    const auto text = trimmingWhitespace(name);
    // A text of nothing but spaces counts as no device named, the same failure as a missing
    // argument, and not as a name that was not found.
    if (text.empty()) throw ScriptingBridgeError::missingDevice();
    // The live look-ups come first and ignore the registry's ignored marks:
    // an ignored device that is live still resolves.
    if (auto live = feed_->device(text)) return std::move(*live);
    // A text in MAC form ends the live search here, found or not.
    if (WCBluetoothAddress::isValidMACAddress(text))
        if (auto live = feed_->device(WCBluetoothAddress(std::string_view(text)))) return std::move(*live);
    if (auto found = searchScriptingDevices(text)) return std::move(*found);
    throw ScriptingBridgeError::deviceNotFound(text);
}

std::optional<Device> ScriptDeviceResolver::searchScriptingDevices(const std::string& text) const {
    // One look-up index for the whole search: the registry's own look-ups
    // scan every record, once per device.
    const auto index = registry_->makeLookupIndex();
    const auto devices = scriptingDevices(*index);
    // Both identifier tests run per device, so list order decides: the first device that fits by
    // its own identifier or by one of its record's is returned.
    for (const auto& device : devices) {
        if (device.id == text) return device;
        if (const auto description = registryDescription(*index, device))
            if (index->allIdentifiers(*description).contains(text)) return device;
    }
    if (WCBluetoothAddress::isValidMACAddress(text)) {
        const auto bytes = WCBluetoothAddress(std::string_view(text)).dataRepresentation();
        for (const auto& device : devices)
            if (device.address == bytes) return device;
    }
    // Each name is folded once for both name tries.
    std::vector<FoldedName> names;
    names.reserve(devices.size());
    // Filled in the order of devices, so names[i] belongs to devices[i]. The position lists below
    // rely on this.
    for (const auto& device : devices) names.push_back(foldedName(displayName(*index, device)));
    const auto wanted = foldedName(text);
    std::vector<std::size_t> exact;
    for (std::size_t position = 0; position < devices.size(); ++position)
        if (names[position].caseFolded == wanted.caseFolded) exact.push_back(position);
    // An exact name wins before parts are looked at. With "Travel Set" and "Travel Set 2", the
    // text "travel set" has one exact match and gives the first, though it is a part of both
    // names.
    if (exact.size() == 1) return devices[exact.front()];
    // Several exact matches end the search here, since trying parts of names could only find the
    // same devices again.
    if (exact.size() > 1) throw ScriptingBridgeError::ambiguousDeviceName(text);
    std::vector<std::size_t> partial;
    for (std::size_t position = 0; position < devices.size(); ++position)
        if (names[position].searchFolded.find(wanted.searchFolded) != std::string::npos) partial.push_back(position);
    // With "Travel Set" and "Travel Set 2", the text "travel" has no exact match and two partial
    // ones, so it is refused rather than settled by list order.
    if (partial.size() > 1) throw ScriptingBridgeError::ambiguousDeviceName(text);
    if (partial.empty()) return std::nullopt;
    return devices[partial.front()];
}

// The index is made and used in one expression, so it lives until the list is built.
std::vector<Device> ScriptDeviceResolver::scriptingDevices() const { return scriptingDevices(*registry_->makeLookupIndex()); }

std::vector<Device> ScriptDeviceResolver::scriptingDevices(const DeviceDescriptionsIndex& index) const {
    const auto live = feed_->allDevices();
    const auto descriptions = registry_->devices();
    std::set<std::string> taken;
    std::vector<Device> devices;
    // Devices are large: never copied again when the list grows.
    devices.reserve(descriptions.size() + live.size());
    for (const auto& description : descriptions) {
        // Skips the record only. Its live device is then taken by no record and is added by the
        // last loop.
        if (registry_->isIgnoredDevice(description)) continue;
        const auto identifiers = index.allIdentifiers(description);
        // An empty stored address must not match, or the record would take a live device whose
        // address is empty too.
        const bool hasAddress = description.address && !description.address->empty();
        const auto match = std::find_if(live.begin(), live.end(), [&](const Device& device) {
            // A live device goes to one record at most. Without this test, two records sharing an
            // address would list the same device twice.
            if (taken.contains(device.id)) return false;
            return identifiers.contains(device.id) || (hasAddress && device.address == *description.address);
        });
        if (match != live.end()) {
            taken.insert(match->id);
            devices.push_back(*match);
            continue;
        }
        std::optional<WCBluetoothAddress> address;
        if (description.address) address = WCBluetoothAddress(*description.address);
        devices.push_back(deviceFromDescription(description, *knowledge_, address));
    }
    // Live devices no record took, ignored ones among them.
    for (const auto& device : live)
        if (!taken.contains(device.id)) devices.push_back(device);
    return devices;
}

std::vector<ScriptDevice> ScriptDeviceResolver::scriptDevices(bool liveOnly) const {
    const auto index = registry_->makeLookupIndex();
    // The live list is the feed's own and does not ask for ignored marks. The index is needed
    // either way, for the names.
    auto devices = liveOnly ? feed_->allDevices() : scriptingDevices(*index);
    std::vector<std::pair<std::string, Device>> named;
    named.reserve(devices.size());
    // The name is worked out before the device is moved: std::move is only a cast, and the move
    // itself happens inside emplace_back. Naming each device once also spares the sort a look-up
    // per comparison.
    for (auto& device : devices) named.emplace_back(displayName(*index, device), std::move(device));
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
        const int order = LodoFoundation::localizedStandardCompare(a.first, b.first);
        // Equal names fall back to the identifier, so two devices called the same keep their order
        // from one call to the next, whatever order the feed gives.
        return order != 0 ? order < 0 : a.second.id < b.second.id;
    });
    std::vector<ScriptDevice> result;
    result.reserve(named.size());
    for (auto& entry : named) result.emplace_back(std::move(entry.second), feed_);
    return result;
}

std::optional<ScriptDevice> ScriptDeviceResolver::scriptDevice(const std::optional<Data>& address) const {
    if (!address) return std::nullopt;
    // Only the feed is asked. A device that the registry knows but that is not live gives none.
    auto live = feed_->device(WCBluetoothAddress(*address));
    if (!live) return std::nullopt;
    return ScriptDevice(std::move(*live), feed_);
}

std::optional<DeviceDescription> ScriptDeviceResolver::registryDescription(const Device& device) const {
    if (auto description = registry_->existingDeviceDescription(device)) return description;
    return registry_->fetch(device.address);
}

// Keeps the same two steps as the member version above, but on the index. If one changes, the
// other must too, or a search and a later read could settle on different records.
std::optional<DeviceDescription> ScriptDeviceResolver::registryDescription(const DeviceDescriptionsIndex& index,
                                                                           const Device& device) {
    if (auto description = index.fetch(device.id, device.address)) return description;
    return index.fetch(device.address);
}

std::string ScriptDeviceResolver::displayName(const Device& device) const { return registry_->displayName(device); }

std::string ScriptDeviceResolver::targetID(const Device& device) const {
    if (const auto description = registryDescription(device)) return description->id;
    return device.id;
}

std::string ScriptDeviceResolver::displayName(const DeviceDescriptionsIndex& index, const Device& device) {
    if (auto custom = index.customName(device.id, device.address)) return std::move(*custom);
    return device.defaultDisplayName();
}

} // namespace WexloHelper
