#pragma once

// One audio device seen in one direction, with what the router shows of it:
// volume, mute, listening mode and two capability flags read when the route
// was made. A route is a value: two routes are equal when all eleven fields
// are (the device by its object ID), so a route whose volume changed is a
// different value. The router never edits routes; it reads fresh ones with
// the snapshot constructor.
//
//   AudioRoute route(device, AudioRoute::Scope::output);
//   route.description();   // "#73 (Output) (0.50) (Normal)"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"
#include "WexFoundation/Records/EnumTable.hpp"
#include "WexBase/Data.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace WexAudio {

class AudioDevice;

class AudioRoute {
public:
    // Raw values 0 and 1; texts "Output" and "Input".
    enum class Scope { output, input };

    // Stores the arguments; uid is read from the device now. A device without
    // a UID still gives a route (uid absent), with an error line in the audio log.
    AudioRoute(std::shared_ptr<AudioDevice> underlyingDevice, std::uint32_t id, std::string name,
               std::optional<WexBase::Data> address, Scope scope, float volume, bool isMuted,
               WexFoundation::ListeningMode listeningMode, bool cachedSupportsSpatialAudio,
               bool cachedAdaptiveVolumeEnabled);

    // The snapshot: reads the device in the scope (name, address, volume, mute,
    // listening mode, both capabilities). Never fails; unreadable values take
    // their fallbacks.
    AudioRoute(std::shared_ptr<AudioDevice> device, Scope scope);

    std::shared_ptr<AudioDevice> underlyingDevice;
    std::uint32_t id = 0;
    std::optional<std::string> uid;
    std::string name;
    std::optional<WexBase::Data> address;
    Scope scope = Scope::output;
    float volume = 0;
    bool isMuted = false;
    WexFoundation::ListeningMode listeningMode = WexFoundation::ListeningMode::normal;
    bool cachedSupportsSpatialAudio = false;
    bool cachedAdaptiveVolumeEnabled = false;

    // "73-Output".
    std::string uniqueID() const;
    // "#73".
    std::string debugName() const;
    // " muted" or "".
    std::string debugMutedState() const;
    // "#73 (Output) (0.50) (Normal)"; input routes carry no listening mode.
    std::string description() const;

    // Read live from the device ('spav' and 'advl'): true only when present,
    // readable and not 0.
    bool supportsSpatialAudio() const;
    bool isAdaptiveVolumeEnabled() const;

    std::optional<WexFoundation::WCBluetoothAddress> bluetoothAddress() const;
    // The colon text of the address.
    std::optional<std::string> addressString() const;

    friend bool operator==(const AudioRoute& a, const AudioRoute& b);
};

// "Output" or "Input".
std::string_view text(AudioRoute::Scope scope);

// The listening mode of a device's 'lstm' value: 2 ANC, 3 transparency,
// 4 adaptive, anything else (or nothing) normal.
WexFoundation::ListeningMode listeningModeFromDeviceValue(std::optional<std::uint32_t> value);

} // namespace WexAudio

template <>
struct WexFoundation::EnumTraits<WexAudio::AudioRoute::Scope> {
    using S = WexAudio::AudioRoute::Scope;
    static constexpr std::string_view typeName = "Scope";
    static constexpr EnumCase<S> cases[] = {{S::output, 0, "output"}, {S::input, 1, "input"}};
};

template <>
struct std::hash<WexAudio::AudioRoute> {
    std::size_t operator()(const WexAudio::AudioRoute& route) const noexcept;
};
