/*
 * Builds a route by reading a device once in one direction, then answers from those stored values.
 * The short constructor gathers the readings, with fallbacks, and delegates to the long one, which
 * reads the UID and logs its absence. The two capability methods go back to the device instead, so
 * their answers can differ from the cached fields. Equality and hashing work on the stored fields
 * and must be kept in step.
 */
#include "audio/Routes/AudioRoute.hpp"

#include "audio/AudioDevice.hpp"
#include "audio/DiskLogAudio.hpp"
#include "audio/Routes/AudioDeviceBluetoothAddress.hpp"
#include "audio/Routes/DeviceProperties.hpp"

#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/Records/Hasher.hpp"

#include <fmt/format.h>

#include <bit>

namespace WexAudio {

namespace {

Scope deviceScope(AudioRoute::Scope scope) { return scope == AudioRoute::Scope::output ? Scope::output : Scope::input; }

// Tries the live name, then the name the device has cached, then a fixed placeholder, so a route
// always has a name text.
std::string snapshotName(const AudioDevice& device) {
    if (auto name = device.name()) return *name;
    if (const auto& cached = device.cachedDeviceName()) return *cached;
    return "<Unknown Device Name>";
}

} // namespace

// This text is part of uniqueID() and description(), so changing it changes the route identifiers
// too.
std::string_view text(AudioRoute::Scope scope) { return scope == AudioRoute::Scope::output ? "Output" : "Input"; }

WexFoundation::ListeningMode listeningModeFromDeviceValue(std::optional<std::uint32_t> value) {
    using WexFoundation::ListeningMode;
    // An absent value and an unlisted one, such as 0 or 7, both end as normal.
    if (!value) return ListeningMode::normal;
    switch (*value) {
    case 2: return ListeningMode::noiseCancellation;
    case 3: return ListeningMode::transparency;
    case 4: return ListeningMode::adaptive;
    default: return ListeningMode::normal;
    }
}

// The device must not be null: uid is read through the member underlyingDevice, which is declared
// first and so is already set when uid is initialised. The parameter has been moved from by then.
AudioRoute::AudioRoute(std::shared_ptr<AudioDevice> underlyingDevice_, std::uint32_t id_, std::string name_,
                       std::optional<WexBase::Data> address_, Scope scope_, float volume_, bool isMuted_,
                       WexFoundation::ListeningMode listeningMode_, bool cachedSupportsSpatialAudio_,
                       bool cachedAdaptiveVolumeEnabled_)
    : underlyingDevice(std::move(underlyingDevice_)), id(id_), uid(underlyingDevice->uid()), name(std::move(name_)),
      address(std::move(address_)), scope(scope_), volume(volume_), isMuted(isMuted_), listeningMode(listeningMode_),
      cachedSupportsSpatialAudio(cachedSupportsSpatialAudio_),
      cachedAdaptiveVolumeEnabled(cachedAdaptiveVolumeEnabled_) {
    if (!uid) {
        // The message is built in a lambda handed to the logger. The route is still constructed,
        // with uid left empty.
        DiskLog::audio().errorLog([&] {
            return fmt::format("AudioDevice temporarily has no UID; route will not be available to UID-based "
                               "features. Device: {}; object ID: {}",
                               LodoFoundation::quoted(name), id);
        });
    }
}

// The device pointer is copied, not moved, because the other arguments also read through it and
// their evaluation order is unspecified. An unreadable volume becomes 0 and an unreadable mute
// state false, so these fields alone do not show whether a reading succeeded.
AudioRoute::AudioRoute(std::shared_ptr<AudioDevice> device, Scope scope_)
    : AudioRoute(device, device->id(), snapshotName(*device), WexAudio::bluetoothAddress(*device), scope_,
                 device->virtualMainVolume(deviceScope(scope_)).value_or(0.0F),
                 device->isMuted(0, deviceScope(scope_)).value_or(false),
                 listeningModeFromDeviceValue(readDeviceValue(*device, deviceproperty::kListeningMode)),
                 readDeviceFlag(*device, deviceproperty::kSpatialAudioAvailable),
                 readDeviceFlag(*device, deviceproperty::kAdaptiveVolumeEnabled)) {}

// The direction is needed because one device can have a route each way: object 73 gives
// "73-Output" and "73-Input".
std::string AudioRoute::uniqueID() const { return fmt::format("{}-{}", id, text(scope)); }

std::string AudioRoute::debugName() const { return fmt::format("#{}", id); }

std::string AudioRoute::debugMutedState() const { return isMuted ? " muted" : ""; }

// The mute text sits inside the volume parentheses: a muted input at half volume gives "#73
// (Input) (0.50 muted)", with no mode part.
std::string AudioRoute::description() const {
    const std::string mode = scope == Scope::output
                                 ? fmt::format(" ({})", WexFoundation::description(listeningMode))
                                 : std::string();
    return fmt::format("{} ({}) ({:.2f}{}){}", debugName(), text(scope), volume, debugMutedState(), mode);
}

// Asks the device on each call and leaves cachedSupportsSpatialAudio as it was, so equality and
// hash do not shift.
bool AudioRoute::supportsSpatialAudio() const {
    return readDeviceFlag(*underlyingDevice, deviceproperty::kSpatialAudioAvailable);
}

bool AudioRoute::isAdaptiveVolumeEnabled() const {
    return readDeviceFlag(*underlyingDevice, deviceproperty::kAdaptiveVolumeEnabled);
}

// Wraps the stored bytes without touching the device; no bytes, no address.
std::optional<WexFoundation::WCBluetoothAddress> AudioRoute::bluetoothAddress() const {
    if (!address) return std::nullopt;
    return WexFoundation::WCBluetoothAddress(*address);
}

std::optional<std::string> AudioRoute::addressString() const {
    auto value = bluetoothAddress();
    if (!value) return std::nullopt;
    return value->stringRepresentation();
}

bool operator==(const AudioRoute& a, const AudioRoute& b) {
    // Devices are compared by value only when both pointers are set. Otherwise the pointers are
    // compared: two nulls match, one null does not.
    const bool sameDevice = a.underlyingDevice && b.underlyingDevice ? *a.underlyingDevice == *b.underlyingDevice
                                                                     : a.underlyingDevice == b.underlyingDevice;
    return sameDevice && a.id == b.id && a.uid == b.uid && a.name == b.name && a.address == b.address &&
           a.scope == b.scope && a.volume == b.volume && a.isMuted == b.isMuted &&
           a.listeningMode == b.listeningMode && a.cachedSupportsSpatialAudio == b.cachedSupportsSpatialAudio &&
           a.cachedAdaptiveVolumeEnabled == b.cachedAdaptiveVolumeEnabled;
}

} // namespace WexAudio

// Covers the same fields as operator==, with the device reduced to its object ID and a null device
// to 0. A field ignored by equality must not be added here, or equal routes could hash
// differently.
std::size_t std::hash<WexAudio::AudioRoute>::operator()(const WexAudio::AudioRoute& route) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(route.underlyingDevice ? route.underlyingDevice->id() : 0U, route.id, route.uid, route.name,
                   route.address, route.scope, route.volume, route.isMuted, route.listeningMode,
                   route.cachedSupportsSpatialAudio, route.cachedAdaptiveVolumeEnabled);
    return hasher.finalize();
}
