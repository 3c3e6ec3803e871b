/*
 * Answers the application object's reads from the shared command services and queues its one
 * write. Audio routes and Spatial Audio state are read through onMainThread, while device look-ups
 * and snapshots run on the calling thread. Devices leave here as ScriptDevice values tied to the
 * resolver's feed, and "nothing there" is an empty optional. The Spatial Audio setter reports
 * refusals on the command at once but leaves the change itself to the main queue.
 */
#include "helper/Scripting/ScriptApplication.hpp"

#include "helper/Scripting/ScriptArgumentReaders.hpp"
#include "helper/Scripting/ScriptCommand.hpp"
#include "helper/Scripting/ScriptingOperationSupport.hpp"

#include "platform/dispatch/MainQueue.hpp"

namespace WexloHelper {

using namespace WexFoundation;
using platform::xpc::XPCObject;

namespace {

// The device properties a snapshot holds, beside its two lists.
constexpr const char* kSnapshotProperties[] = {
    "id", "name", "kind", "model", "brand", "address", "connected", "nearby", "distance", "source", "audioState",
    "inputRoute", "outputRoute", "listeningMode", "supportedListeningModes", "pinned", "favorite", "supportedActions",
    "leftBudInEar", "rightBudInEar", "anyBudInEar", "anyBudInCase", "caseLidClosed"};

} // namespace

ScriptApplication::ScriptApplication(Collaborators collaborators) : collaborators_(std::move(collaborators)) {}

std::vector<ScriptDevice> ScriptApplication::devices() const { return services().resolver->scriptDevices(false); }

std::vector<ScriptDevice> ScriptApplication::liveDevices() const { return services().resolver->scriptDevices(true); }

std::optional<ScriptDevice> ScriptApplication::valueInDevicesWithUniqueID(const ScriptValue& identifier) const {
    // A value that is not readable as text gives none without asking the resolver.
    const auto text = readScriptText(identifier);
    if (!text) return std::nullopt;
    // Only the bridge's own errors become "not found"; other exceptions still reach the caller.
    try {
        return ScriptDevice(services().resolver->resolveDevice(std::string_view(*text)), services().resolver->feed());
    } catch (const ScriptingBridgeError&) {
        return std::nullopt;
    }
}

XPCObject ScriptApplication::deviceSnapshot(const ScriptDevice& device) const {
    XPCObject::Dictionary entries;
    // The result is dereferenced unchecked, so each name in the table must be one that
    // ScriptDeviceProperties answers. The 23 names and the two lists below make the 25 keys, so a
    // new name also changes the documented count.
    for (const auto* name : kSnapshotProperties) entries[name] = *properties().value(device, name);
    XPCObject::Array batteries;
    for (const auto& battery : this->batteries().batteries(device)) batteries.push_back(this->batteries().snapshot(battery));
    // One context for the list and every alert's rule.
    const auto context = this->batteries().batteryAlertContext(device);
    XPCObject::Array alerts;
    // Sharing the context keeps each alert's snapshot in step with the list it came from, and
    // saves building it again per alert.
    for (const auto& alert : ScriptBatteryModel::batteryAlerts(device, context))
        alerts.push_back(ScriptBatteryModel::snapshot(alert, context));
    entries["batterySnapshots"] = XPCObject::array(std::move(batteries));
    entries["batteryAlertSnapshots"] = XPCObject::array(std::move(alerts));
    return XPCObject::dictionary(std::move(entries));
}

XPCObject ScriptApplication::liveDeviceSnapshots() const {
    XPCObject::Array snapshots;
    for (const auto& device : liveDevices()) snapshots.push_back(deviceSnapshot(device));
    return XPCObject::array(std::move(snapshots));
}

std::optional<ScriptDevice> ScriptApplication::currentOutputDevice() const {
    // Only the route is read on the main thread; its address is matched to a device afterwards, so
    // the device may have changed or gone by then.
    const auto route = onMainThread([&] { return services().facts->currentOutputRoute(); });
    return route ? services().resolver->scriptDevice(route->address) : std::nullopt;
}

std::optional<ScriptDevice> ScriptApplication::currentInputDevice() const {
    const auto route = onMainThread([&] { return services().facts->currentInputRoute(); });
    return route ? services().resolver->scriptDevice(route->address) : std::nullopt;
}

// Joins a plain device from the coordinator to the resolver's feed, as the other look-ups do, and
// passes none through.
std::optional<ScriptDevice> ScriptApplication::wrap(std::optional<Device> device) const {
    if (!device) return std::nullopt;
    return ScriptDevice(std::move(*device), services().resolver->feed());
}

std::optional<ScriptDevice> ScriptApplication::nearestHeadset() const { return wrap(services().nearestHeadset()); }

std::optional<ScriptDevice> ScriptApplication::favoriteHeadset() const { return wrap(services().favoriteHeadset()); }

// Called without a test for an empty function, so the collaborator must be set; the same goes for
// desktopWidgetsFloating.
bool ScriptApplication::audioInputLockEnabled() const { return collaborators_.audioInputLockEnabled(); }

bool ScriptApplication::desktopWidgetsFloating() const { return collaborators_.desktopWidgetsFloating(); }

SpatialAudioMode ScriptApplication::spatialAudioMode() const {
    const auto mode = onMainThread([&]() -> std::optional<SpatialAudioMode> {
        if (const auto state = services().facts->spatialAudioState()) {
            // Once there is a state, its setting is final even when unset: with 2 channels and no
            // stereo mode the answer is off, though a multichannel mode may be set. The router's
            // settings below are asked only when there is no state.
            return state->channelCount < 3 ? state->settings.stereo : state->settings.multichannel;
        }
        const auto settings = services().facts->spatialAudioSettings();
        return settings.multichannel ? settings.multichannel : settings.stereo;
    });
    return mode.value_or(SpatialAudioMode::off);
}

void ScriptApplication::setSpatialAudioMode(const ScriptValue& value, ScriptCommandContext& command) const {
    // Read before anything else, so an unreadable value neither sets an error nor touches the
    // audio route.
    const auto mode = readSpatialAudioMode(value);
    if (!mode) return;
    const auto route = onMainThread([&] { return services().facts->currentOutputRoute(); });
    // A route without an address counts as no device, because the feed is searched by address.
    const auto device = route && route->address ? services().resolver->feed()->device(WCBluetoothAddress(*route->address))
                                                : std::nullopt;
    if (!device) {
        command.setScriptError(ScriptCommand::operationNotSupportedErrorNumber,
                               "There is no current Wexlo audio output route.");
        return;
    }
    // The device's own refusal text becomes the script error, so the script sees why this device
    // was turned down.
    if (auto refusal = services().checks->spatialAudioCheck(*device)) {
        command.setScriptError(ScriptCommand::operationNotSupportedErrorNumber, std::move(*refusal));
        return;
    }
    // The block holds the services by shared pointer rather than this, so it can still run after
    // the application object is gone. Setting both modes alike makes the choice hold whatever the
    // channel count: a 2-channel and a 6-channel output then read the same mode.
    platform::dispatch::mainQueue().async([services = collaborators_.services, mode = *mode] {
        services->applySpatialAudioSettings({.stereo = mode, .multichannel = mode});
    });
}

} // namespace WexloHelper
