/*
 * Holds in memory everything the scripting code asks about devices: a live feed, a registry and a
 * set of plain facts, joined in one fixture with the resolver, the checks and the properties built
 * on top. A test puts a device into the registry with remember() and into the feed with
 * makeLive(); doing both with one address gives a device known under two identifiers. The code
 * under test works on the same shared objects as the test, so a pin it sets can be read from the
 * registry's set, and a fact the test changes holds from the next query on.
 */
#pragma once

// A scripted live feed and an in-memory registry for the scripting layer's
// tests: devices are added to the registry by record and to the feed by
// found events.

#include "helper/Scripting/ScriptDeviceActionChecks.hpp"
#include "helper/Scripting/ScriptDeviceProperties.hpp"
#include "helper/Scripting/ScriptDeviceResolver.hpp"

#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <string>

namespace WexloHelper::Testing {

// The fake registry with the ignored and pinned lists and the favourite
// taken by identifier.
struct ScriptingRegistry : FakeDeviceDescriptionsStorageManager {
    // Tests compare this set directly; it holds whichever identifier the caller passed, live or
    // remembered.
    std::set<std::string> pinnedIdentifiers;
    std::optional<WexFoundation::DeviceDescription> favorite;

    // The address is ignored, so a device ignored under its registry identifier is not matched
    // when asked about under its live one.
    bool isIgnoredDevice(const std::string& id, const std::optional<WexFoundation::Data>&) const override {
        return std::find(ignoredIdentifiers.begin(), ignoredIdentifiers.end(), id) != ignoredIdentifiers.end();
    }
    bool isPinnedDevice(const std::string& id, const std::optional<WexFoundation::Data>&) const override {
        return pinnedIdentifiers.contains(id);
    }
    // Repeating a call changes nothing: a second pin leaves one entry, and removing an absent
    // identifier has no effect.
    void setDevicePinned(bool pinned, const std::string& id, const std::optional<WexFoundation::Data>&) override {
        if (pinned) {
            pinnedIdentifiers.insert(id);
        } else {
            pinnedIdentifiers.erase(id);
        }
    }
    std::optional<WexFoundation::DeviceDescription> favoriteDevice() const override { return favorite; }
    // An empty optional clears the favourite.
    void setFavoriteDevice(const std::optional<WexFoundation::DeviceDescription>& description) override {
        favorite = description;
    }
    // Unlike the two lists, the favourite also matches by address: with a favourite reg-1 at
    // address(1), asking for live-1 with address(1) is true. Without an address only the
    // identifier counts, and without a favourite the answer is false.
    bool isFavorite(const std::string& id, const std::optional<WexFoundation::Data>& address) const override {
        return favorite && (favorite->id == id || (address && favorite->address == address));
    }
};

// Only the last byte varies: address(1) is 00:11:22:33:44:01. Equal arguments give equal
// addresses, which is how tests tie a live device to a remembered one.
inline WexFoundation::Data address(std::uint8_t last) { return {0x00, 0x11, 0x22, 0x33, 0x44, last}; }

// The device is paired; a test that needs it connected or with batteries sets that on the result
// before calling makeLive().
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
    std::map<WexFoundation::Data, ScriptClassicState> classicStates; // by address
    std::map<std::string, std::vector<WexFoundation::ListeningMode>> listeningModes; // by device id
    std::set<std::string> dataConnections;                       // device ids
    std::set<std::string> disconnectable;                        // device ids
    std::optional<ScriptAudioRoute> outputRoute;
    std::optional<ScriptAudioRoute> inputRoute;
    std::set<std::string> batteryAlertModels;
    // This set and the next say what is allowed, not what is pinned or favourite now; that state
    // is in the registry.
    std::set<std::string> pinnableIDs;
    std::set<std::string> favoriteIDs;
    std::optional<ScriptSpatialAudioState> spatialState;
    WexFoundation::SpatialAudioSettings routerSpatialSettings;

    // An address without an entry gives no state at all, which a caller can tell from a state
    // whose fields are unset.
    std::optional<ScriptClassicState> classicState(const WexFoundation::WCBluetoothAddress& address) const override {
        const auto found = classicStates.find(address.dataRepresentation());
        return found == classicStates.end() ? std::nullopt : std::optional(found->second);
    }
    std::vector<WexFoundation::ListeningMode> supportedListeningModes(const WexFoundation::Device& device) const override {
        const auto found = listeningModes.find(device.id);
        return found == listeningModes.end() ? std::vector<WexFoundation::ListeningMode>{} : found->second;
    }
    bool hasDataConnectionToHost(const WexFoundation::Device& device) const override {
        return dataConnections.contains(device.id);
    }
    bool canDisconnect(const WexFoundation::Device& device) const override { return disconnectable.contains(device.id); }
    std::optional<ScriptAudioRoute> currentOutputRoute() const override { return outputRoute; }
    std::optional<ScriptAudioRoute> currentInputRoute() const override { return inputRoute; }
    std::optional<ScriptSpatialAudioState> spatialAudioState() const override { return spatialState; }
    WexFoundation::SpatialAudioSettings spatialAudioSettings() const override { return routerSpatialSettings; }
    // Goes by model and not by identifier, so one entry covers every device of that model.
    bool hasBatteryAlertCapability(const WexFoundation::DeviceDescription& description) const override {
        return batteryAlertModels.contains(description.model);
    }
    // No value means the feature is allowed; otherwise the text is the reason for refusing it. Any
    // feature other than pinning is judged as the favourite. With pinnableIDs holding only
    // reg-live, pinning reg-away gives "This device cannot be pinned."
    std::optional<std::string> featureRefusal(WexCore::DeviceSettingsFeature feature,
                                              const WexFoundation::DeviceDescription& description) const override {
        const bool pin = feature == WexCore::DeviceSettingsFeature::pinnedDevice;
        if ((pin ? pinnableIDs : favoriteIDs).contains(description.id)) return std::nullopt;
        return pin ? "This device cannot be pinned." : "This device cannot be a favorite.";
    }
};

struct ScriptingFixture {
    // Members are initialised in the order they are declared, and later ones take earlier ones:
    // the feed needs this store, the resolver the feed and the registry, the checks the resolver,
    // the properties the checks. Moving one above what it takes would hand over an object not yet
    // built.
    std::shared_ptr<WexCore::LiveDevicesStore> liveDevices = std::make_shared<WexCore::LiveDevicesStore>();
    std::shared_ptr<WexUI::WexDeviceFeed> feed = std::make_shared<WexUI::WexDeviceFeed>(liveDevices);
    std::shared_ptr<ScriptingRegistry> registry = std::make_shared<ScriptingRegistry>();
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge =
        std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>();
    ScriptDeviceResolver resolver{feed, registry, knowledge};
    std::shared_ptr<ScriptedDeviceFacts> facts = std::make_shared<ScriptedDeviceFacts>();
    ScriptDeviceActionChecks checks{resolver, facts};
    ScriptDeviceProperties properties{checks, registry, facts};

    // Appends without looking for the identifier, so remembering the same one twice leaves two
    // records.
    void remember(const std::string& id, const std::string& name, const WexFoundation::Data& bytes,
                  WexFoundation::DeviceKind kind = WexFoundation::DeviceKind::headset) {
        registry->descriptions.push_back(WexFoundation::DeviceDescription::make(
            WexFoundation::DeviceSource::local(), id, kind, name, "Model", std::nullopt, std::nullopt, bytes));
    }
    // Feeds are chosen by kind, and every kind other than mobile and accessory goes to the headset
    // feed. The device is copied into the event, so changes made to the caller's object afterwards
    // do not reach the feed.
    void makeLive(const WexFoundation::Device& live) {
        WexCore::DeviceFeedEvent event;
        event.feed = live.kind == WexFoundation::DeviceKind::mobile ? WexCore::DeviceFeedKind::mobile
                     : live.kind == WexFoundation::DeviceKind::accessory ? WexCore::DeviceFeedKind::accessory
                                                                          : WexCore::DeviceFeedKind::headset;
        event.devices = {live};
        (void)liveDevices->apply(event);
    }
};

} // namespace WexloHelper::Testing
