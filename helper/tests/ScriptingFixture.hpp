#pragma once

// A scripted live feed and an in-memory registry for the scripting layer's
// tests: devices are added to the registry by record and to the feed by
// found events.

#include "helper/Scripting/ScriptDeviceActionChecks.hpp"
#include "helper/Scripting/ScriptDeviceResolver.hpp"

#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <string>

namespace WexloHelper::Testing {

// The fake registry with the ignored list taken as identifiers.
struct ScriptingRegistry : FakeDeviceDescriptionsStorageManager {
    bool isIgnoredDevice(const std::string& id, const std::optional<WexFoundation::Data>&) const override {
        return std::find(ignoredIdentifiers.begin(), ignoredIdentifiers.end(), id) != ignoredIdentifiers.end();
    }
};

inline WexFoundation::Data address(std::uint8_t last) { return {0x00, 0x11, 0x22, 0x33, 0x44, last}; }

inline WexFoundation::Device device(std::string id, std::string name, WexFoundation::Data bytes,
                                    WexFoundation::DeviceKind kind = WexFoundation::DeviceKind::headset) {
    WexFoundation::Device made;
    made.source = WexFoundation::DeviceSource::local();
    made.id = std::move(id);
    made.name = std::move(name);
    made.kind = kind;
    made.address = std::move(bytes);
    made.isPaired = true;
    return made;
}

// The helper's other services as a test sets them.
struct ScriptedDeviceFacts final : ScriptDeviceFacts {
    std::map<WexFoundation::Data, bool> classicConnections;     // by address
    std::map<std::string, std::vector<WexFoundation::ListeningMode>> listeningModes; // by device id
    std::set<std::string> dataConnections;                       // device ids
    std::set<std::string> disconnectable;                        // device ids
    std::optional<ScriptOutputRoute> outputRoute;
    std::set<std::string> batteryAlertModels;
    std::set<std::string> pinnableIDs;
    std::set<std::string> favoriteIDs;

    std::optional<bool> classicConnection(const WexFoundation::WCBluetoothAddress& address) const override {
        const auto found = classicConnections.find(address.dataRepresentation());
        return found == classicConnections.end() ? std::nullopt : std::optional(found->second);
    }
    std::vector<WexFoundation::ListeningMode> supportedListeningModes(const WexFoundation::Device& device) const override {
        const auto found = listeningModes.find(device.id);
        return found == listeningModes.end() ? std::vector<WexFoundation::ListeningMode>{} : found->second;
    }
    bool hasDataConnectionToHost(const WexFoundation::Device& device) const override {
        return dataConnections.contains(device.id);
    }
    bool canDisconnect(const WexFoundation::Device& device) const override { return disconnectable.contains(device.id); }
    std::optional<ScriptOutputRoute> currentOutputRoute() const override { return outputRoute; }
    bool hasBatteryAlertCapability(const WexFoundation::DeviceDescription& description) const override {
        return batteryAlertModels.contains(description.model);
    }
    bool supportsFeature(WexCore::DeviceSettingsFeature feature,
                         const WexFoundation::DeviceDescription& description) const override {
        return (feature == WexCore::DeviceSettingsFeature::pinnedDevice ? pinnableIDs : favoriteIDs).contains(description.id);
    }
};

struct ScriptingFixture {
    std::shared_ptr<WexUI::WexDeviceFeed> feed = std::make_shared<WexUI::WexDeviceFeed>();
    std::shared_ptr<ScriptingRegistry> registry = std::make_shared<ScriptingRegistry>();
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge =
        std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>();
    ScriptDeviceResolver resolver{feed, registry, knowledge};
    std::shared_ptr<ScriptedDeviceFacts> facts = std::make_shared<ScriptedDeviceFacts>();
    ScriptDeviceActionChecks checks{resolver, facts};

    void remember(const std::string& id, const std::string& name, const WexFoundation::Data& bytes,
                  WexFoundation::DeviceKind kind = WexFoundation::DeviceKind::headset) {
        registry->descriptions.push_back(WexFoundation::DeviceDescription::make(
            WexFoundation::DeviceSource::local(), id, kind, name, "Model", std::nullopt, std::nullopt, bytes));
    }
    void makeLive(const WexFoundation::Device& live) {
        WexCore::DeviceFeedEvent event;
        event.feed = live.kind == WexFoundation::DeviceKind::mobile ? WexCore::DeviceFeedKind::mobile
                     : live.kind == WexFoundation::DeviceKind::accessory ? WexCore::DeviceFeedKind::accessory
                                                                          : WexCore::DeviceFeedKind::headset;
        event.devices = {live};
        feed->apply(event);
    }
};

} // namespace WexloHelper::Testing
