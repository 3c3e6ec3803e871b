// Route and device look-ups, and the mute toggles.
#include "audio/CoreAudioHub.hpp"
#include "audio/Router/AudioRouter.hpp"
#include "audio/Router/AudioRouterSupport.hpp"
#include "audio/Routes/AudioDeviceBluetoothAddress.hpp"
#include "audio/Routes/HeadsetAddressText.hpp"
#include <fmt/format.h>

namespace WexAudio {

using namespace routerdetail;

// Flips mute and couples it to the volume: muting saves the level under the device ID and then
// writes 0, and unmuting writes the saved level back. A device at 0.4 has 0.4 stored, is muted and
// goes to 0; the next toggle unmutes it and sets 0.4 again. If the device can't mute, or its mute
// state can't be read, nothing is changed.
void AudioRouter::toggleMute(const AudioDevice& device, std::uint32_t channel, Scope scope) {
    const auto info = device.volumeControlInfo(channel, scope);
    if (!info || !info->canMute) {
        logger_.error(fmt::format("Can't toggle muted: device {} doesn't support mute for channel {}",
                                  displayName(device), channel));
        return;
    }
    const auto muted = device.isMuted(channel, scope);
    if (!muted) {
        logger_.error(fmt::format("Can't toggle muted: failed to query current mute state on device {}, channel {}",
                                  displayName(device), channel));
        return;
    }
    logger_.debug(fmt::format("Toggling muted on {}, channel {}", displayName(device), channel));
    if (!*muted) {
        // The level must be read before muting, since the success path below writes 0 and the old
        // level could no longer be queried.
        const auto volume = device.virtualMainVolume(scope);
        volumes_.withLock([&](Volumes& volumes) {
            if (volume) {
                volumes.deviceVolumeBeforeMuting[device.id()] = *volume;
            } else {
                // An unreadable volume drops any older entry, so the next unmute leaves the volume
                // alone instead of restoring a stale level.
                volumes.deviceVolumeBeforeMuting.erase(device.id());
            }
        });
    }
    const bool mute = !*muted;
    const char* state = mute ? "true" : "false";
    if (!device.setMute(mute, channel, scope)) {
        logger_.debug(fmt::format("Failed to set channel {} mute to {} on {}", channel, state, displayName(device)));
        // A refused mute change returns before the volume is written, so the device keeps its
        // level.
        return;
    }
    logger_.debug(fmt::format("Successfully set channel {} mute to {} on {}", channel, state, displayName(device)));
    if (mute) {
        (void)device.setVirtualMainVolume(0.0F, scope);
    } else if (const auto remembered = deviceVolumeBeforeMuting(device.id())) {
        (void)device.setVirtualMainVolume(*remembered, scope);
    }
}

void AudioRouter::toggleOutputMuted() {
    const auto device = ca_->defaultOutputDevice();
    if (!device) return logger_.error("Can't toggle muted: no device found");
    toggleMute(*device, 0, Scope::output);
}

void AudioRouter::toggleInputMuted() {
    const auto device = ca_->defaultInputDevice();
    if (!device) return logger_.error("Can't toggle muted: no device found");
    toggleMute(*device, 0, Scope::input);
}

// Copies the value out under the lock, so no caller holds a reference into the map. An ID without
// an entry gives nullopt, which toggleMute takes as nothing to restore; a stored 0 is a real
// value.
std::optional<float> AudioRouter::deviceVolumeBeforeMuting(std::uint32_t deviceID) const {
    return volumes_.withLock([&](Volumes& volumes) -> std::optional<float> {
        const auto found = volumes.deviceVolumeBeforeMuting.find(deviceID);
        if (found == volumes.deviceVolumeBeforeMuting.end()) return std::nullopt;
        return found->second;
    });
}

std::optional<float> AudioRouter::lastUserInitiatedVolume(std::uint32_t deviceID) const {
    return volumes_.withLock([&](Volumes& volumes) -> std::optional<float> {
        const auto found = volumes.lastUserInitiatedVolumeByDevice.find(deviceID);
        if (found == volumes.lastUserInitiatedVolumeByDevice.end()) return std::nullopt;
        return found->second;
    });
}

void AudioRouter::setLastUserInitiatedVolume(std::uint32_t deviceID, float volume) {
    volumes_.withLock([&](Volumes& volumes) { volumes.lastUserInitiatedVolumeByDevice[deviceID] = volume; });
}

// Finds the device by a UID built from the address instead of scanning device lists. Only the
// input scope asks for ":input"; every other scope asks for ":output". A miss is logged and
// returns null.
std::shared_ptr<AudioDevice> AudioRouter::lookupAudioDevice(const WexFoundation::WCBluetoothAddress& address,
                                                            Scope scope) const {
    auto device = ca_->device(headsetDeviceUID(address, scope == Scope::input ? ":input" : ":output"));
    if (device) {
        logger_.debug(fmt::format("{} Successfully looked up audio device {}", kRoutingPrefix, device->description()));
    } else {
        logger_.debug(fmt::format("{} Couldn't look up audio device with address {}", kRoutingPrefix,
                                  address.stringRepresentation()));
    }
    return device;
}

// Tries the current default device first, then lookupRoute, and only when both miss repopulates
// the routes and looks once more. nullopt therefore means that even a fresh list and a direct UID
// look-up had no match.
std::optional<AudioRoute> AudioRouter::route(const WexFoundation::WCBluetoothAddress& address, AudioRoute::Scope scope) {
    const bool input = scope == AudioRoute::Scope::input;
    const auto device = input ? ca_->defaultInputDevice() : ca_->defaultOutputDevice();
    // An empty optional never equals the address bytes, so a missing or unequal address simply
    // falls through to the look-up.
    if (device && bluetoothAddress(*device) == address.dataRepresentation()) {
        logger_.debug(fmt::format("{} Found {} as {} route already, constructing route from device", kRoutingPrefix,
                                  address.stringRepresentation(), text(scope)));
        return AudioRoute(device, scope);
    }
    if (auto found = lookupRoute(address, scope)) return found;
    logger_.debug(fmt::format("{} Route for {} not found, repopulating routes", kRoutingPrefix,
                              address.stringRepresentation()));
    populateRoutes();
    return lookupRoute(address, scope);
}

std::optional<AudioRoute> AudioRouter::lookupRoute(const WexFoundation::WCBluetoothAddress& address, AudioRoute::Scope scope) {
    const auto routes = waitOnMain([this] { return availableRoutes_.value(); });
    for (const auto& route : routes) {
        if (route.scope == scope && route.address == address.dataRepresentation()) return route;
    }
    // A device the hub knows by UID but the published list lacks still yields a route, built here
    // without being added to the list.
    if (auto device = lookupAudioDevice(address, scope == AudioRoute::Scope::input ? Scope::input : Scope::output)) {
        return AudioRoute(device, scope);
    }
    return std::nullopt;
}

// Returns the first candidate that matches either the object ID or the address, so list order
// decides when the two point at different devices: an earlier address match wins over a later ID
// match. Playthrough gives null whatever is passed.
std::shared_ptr<AudioDevice> AudioRouter::audioDevice(const std::optional<WexFoundation::WCBluetoothAddress>& address,
                                                      std::optional<std::uint32_t> objectID, Scope scope) const {
    std::vector<std::shared_ptr<AudioDevice>> candidates;
    switch (scope) {
    case Scope::input:
        candidates = ca_->allInputDevices();
        break;
    case Scope::output:
        candidates = ca_->allOutputDevices();
        break;
    case Scope::playthrough:
        return nullptr;
    case Scope::global:
    case Scope::master:
    case Scope::wildcard:
    case Scope::main:
        candidates = ca_->allDevices();
        break;
    }
    for (const auto& device : candidates) {
        if (objectID && device->id() == *objectID) return device;
        if (address) {
            if (const auto bytes = bluetoothAddress(*device); bytes && *bytes == address->dataRepresentation()) return device;
        }
    }
    // The UID look-up needs an address, so a search by object ID alone ends in null once the
    // candidates are used up.
    return address ? lookupAudioDevice(*address, scope) : nullptr;
}

// Scope is not compared, so a headset listed only as an input already counts as available.
bool AudioRouter::isRouteAvailable(const WexFoundation::WCBluetoothAddress& address) const {
    const auto routes = availableRoutes_.value();
    return std::any_of(routes.begin(), routes.end(),
                       [&](const AudioRoute& route) { return route.address == address.dataRepresentation(); });
}

std::optional<WexBase::Data> AudioRouter::fetchCurrentOutputDeviceAddress() const {
    const auto device = ca_->defaultOutputDevice();
    return device ? bluetoothAddress(*device) : std::nullopt;
}

} // namespace WexAudio
