#pragma once

// What a caller asks the router to do for a headset, named by its Bluetooth
// address: every request has a fresh id, so two requests made alike differ.
// Options left absent leave their setting untouched; Options::standard()
// (the "default" options) turns the headset's input off, Options{} leaves
// the input as it is.
//
//   AudioRouteRequest request(address, AudioRouteRequest::Options::listeningMode(ListeningMode::transparency));

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"
#include "WexFoundation/Device/SpatialAudioSettings.hpp"
#include "WexFoundation/Records/EnumTable.hpp"
#include "WexBase/UUID.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace WexAudio {

struct AudioRouteRequest {
    struct Options {
        // Raw values 0, 1, 2 (unsigned 8-bit); texts "-", "I+O", "O".
        enum class InputHandling : std::uint8_t { noChange, enableDeviceInput, disableDeviceInput };

        std::optional<WexFoundation::SpatialAudioSettings> spatialAudioSettings{};
        std::optional<bool> inputEnabled{};
        std::optional<float> systemVolume{};
        std::optional<WexFoundation::ListeningMode> listeningMode{};

        // The options named "default": input off, nothing else.
        static Options standard();
        // The same with a listening mode.
        static Options withListeningMode(WexFoundation::ListeningMode mode);

        // A view of inputEnabled: absent noChange, true enable, false disable.
        InputHandling inputHandling() const;
        void setInputHandling(InputHandling handling);

        // "IH: I+O LM: ANC SM: Stereo: Off / Multichannel: ? VOL: 0.25", parts present only when set.
        std::string description() const;

        friend bool operator==(const Options&, const Options&) = default;
    };

    explicit AudioRouteRequest(WexFoundation::WCBluetoothAddress deviceAddress);
    AudioRouteRequest(WexFoundation::WCBluetoothAddress deviceAddress, Options options,
                      bool deviceSupportsArbitration = false);

    WexBase::UUID id;
    WexFoundation::WCBluetoothAddress deviceAddress;
    Options options;
    bool deviceSupportsArbitration = false;

    friend bool operator==(const AudioRouteRequest&, const AudioRouteRequest&) = default;
};

std::string_view text(AudioRouteRequest::Options::InputHandling handling);

} // namespace WexAudio

template <>
struct WexFoundation::EnumTraits<WexAudio::AudioRouteRequest::Options::InputHandling> {
    using H = WexAudio::AudioRouteRequest::Options::InputHandling;
    static constexpr std::string_view typeName = "InputHandling";
    static constexpr EnumCase<H> cases[] = {
        {H::noChange, 0, "noChange"}, {H::enableDeviceInput, 1, "enableDeviceInput"},
        {H::disableDeviceInput, 2, "disableDeviceInput"}};
};

template <>
struct std::hash<WexAudio::AudioRouteRequest::Options> {
    std::size_t operator()(const WexAudio::AudioRouteRequest::Options& options) const noexcept;
};

template <>
struct std::hash<WexAudio::AudioRouteRequest> {
    std::size_t operator()(const WexAudio::AudioRouteRequest& request) const noexcept;
};
