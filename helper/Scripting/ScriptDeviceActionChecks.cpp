/*
 * Decides what a script may do with a device at this moment. Each check returns the first reason
 * against the action, or none when it may go ahead, so an empty result means yes. supportedActions
 * builds its list from these checks and from the same facts, which keeps the offered actions in
 * step with the refusals. A change to a check's rule therefore has to hold for both uses.
 */
#include "helper/Scripting/ScriptDeviceActionChecks.hpp"

#include "helper/Scripting/ScriptingOperationSupport.hpp"

#include <algorithm>

namespace WexloHelper {

using namespace WexFoundation;

namespace {

// Mobiles, hosts and Macs fail here, so both connecting and disconnecting them is refused.
bool isConnectable(const Device& device) {
    return device.kind == DeviceKind::headset || device.kind == DeviceKind::accessory;
}

} // namespace

ScriptDeviceActionChecks::ScriptDeviceActionChecks(const ScriptDeviceResolver& resolver,
                                                   std::shared_ptr<const ScriptDeviceFacts> facts)
    : resolver_(resolver), facts_(std::move(facts)) {}

// For an accessory the classic record wins over the device's flag: a record saying disconnected
// gives false even if isConnectedToHost is true. Without a record, and for other kinds, the flag
// decides.
bool ScriptDeviceActionChecks::isDeviceConnected(const Device& device) const {
    if (device.kind == DeviceKind::accessory)
        if (const auto classic = facts_->classicState(WCBluetoothAddress(device.address))) return classic->isConnected;
    return device.isConnectedToHost;
}

ScriptCheckResult ScriptDeviceActionChecks::connectCheck(const Device& device) const {
    if (!isConnectable(device)) return "Only headsets and paired Bluetooth accessories can be connected.";
    if (isDeviceConnected(device)) return "The device is already connected.";
    // Pairing is asked of accessories only; an unpaired headset passes. An accessory that is
    // already connected has been refused above, whatever its pairing.
    if (device.kind == DeviceKind::accessory && !device.isPaired)
        return "The Bluetooth accessory is not paired with this computer.";
    return std::nullopt;
}

ScriptCheckResult ScriptDeviceActionChecks::disconnectCheck(const Device& device) const {
    if (!isConnectable(device)) return "Only headsets and paired Bluetooth accessories can be disconnected.";
    if (!isDeviceConnected(device)) return "The device is not connected.";
    // Asked last, so a device refused above costs no trip to the main thread. The lambda may
    // capture by reference because its result is needed before this function goes on.
    if (!onMainThread([&] { return facts_->canDisconnect(device); }))
        return "The device cannot be disconnected in its current transport state.";
    return std::nullopt;
}

// Without a mode, this asks only whether the device has modes at all. An unsupported mode is
// reported before a missing connection, so a disconnected headset asked for such a mode hears
// about the mode.
ScriptCheckResult ScriptDeviceActionChecks::listeningModeCheck(const Device& device,
                                                               const std::optional<ListeningMode>& mode,
                                                               bool requireConnection) const {
    const auto supported = facts_->supportedListeningModes(device);
    if (supported.empty()) return "The device does not support listening modes.";
    if (mode && std::find(supported.begin(), supported.end(), *mode) == supported.end())
        return "The requested listening mode is not supported by this device.";
    if (requireConnection && !facts_->hasDataConnectionToHost(device))
        return "The device must be connected before its listening mode can be changed.";
    return std::nullopt;
}

ScriptCheckResult ScriptDeviceActionChecks::spatialAudioCheck(const Device& device) const {
    // The route is read once and all three tests use that one reading, within a single trip to the
    // main thread.
    return onMainThread([&]() -> ScriptCheckResult {
        const auto route = facts_->currentOutputRoute();
        if (!route) return "There is no current audio output route.";
        // A device stores its address as bytes, possibly none: both absent
        // or both equal is the same device.
        const std::optional<Data> deviceAddress =
            device.address.empty() ? std::nullopt : std::optional<Data>(device.address);
        if (route->address != deviceAddress) return "Spatial Audio can only be changed for the current output route.";
        if (!route->supportsSpatialAudio) return "The current output route does not support Spatial Audio.";
        return std::nullopt;
    });
}

std::vector<ScriptingDeviceAction> ScriptDeviceActionChecks::supportedActions(const Device& device) const {
    using A = ScriptingDeviceAction;
    std::vector<A> actions;
    // No refusal means the action is offered. For one connection state, connect and disconnect
    // exclude each other, as their checks want opposite answers from isDeviceConnected.
    if (!connectCheck(device)) actions.push_back(A::connect);
    if (!disconnectCheck(device)) actions.push_back(A::disconnect);
    // The same conditions as listeningModeCheck with no mode and a required connection.
    if (!facts_->supportedListeningModes(device).empty() && facts_->hasDataConnectionToHost(device))
        actions.insert(actions.end(), {A::setListeningMode, A::toggleListeningMode});
    if (!spatialAudioCheck(device)) actions.insert(actions.end(), {A::setSpatialAudioMode, A::toggleSpatialAudioMode});
    const auto& feed = *resolver_.feed();
    // Either key is enough: a device whose identifier is not present still counts if the feed has
    // one at its address.
    if (feed.isDevicePresent(device.id) || feed.device(WCBluetoothAddress(device.address)))
        actions.push_back(A::showStatusWindow);
    if (device.kind == DeviceKind::headset) actions.push_back(A::showDeviceMenu);
    // The remaining actions are judged on the registry's description, so a device the registry
    // does not know gets none of them.
    if (const auto description = resolver_.registryDescription(device)) {
        if (facts_->hasBatteryAlertCapability(*description))
            actions.insert(actions.end(), {A::configureBatteryAlerts, A::setLowBatteryAlert, A::setChargedBatteryAlert,
                                           A::deleteBatteryAlerts});
        if (!facts_->featureRefusal(WexCore::DeviceSettingsFeature::pinnedDevice, *description))
            actions.push_back(A::pin);
        if (!facts_->featureRefusal(WexCore::DeviceSettingsFeature::favorite, *description))
            actions.push_back(A::favorite);
    }
    return actions;
}

} // namespace WexloHelper
