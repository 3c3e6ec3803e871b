/*
 * Implements the request's option presets, the three-way view of its input setting, its log-style
 * text and its hashes. The optional inputEnabled is the single stored state; inputHandling() and
 * setInputHandling() translate it in both directions. The description is built from that view plus
 * whichever other options are set.
 */
#include "audio/Routes/AudioRouteRequest.hpp"

#include "WexFoundation/Records/Hasher.hpp"

#include <fmt/format.h>

namespace WexAudio {

using InputHandling = AudioRouteRequest::Options::InputHandling;

std::string_view text(InputHandling handling) {
    switch (handling) {
    case InputHandling::noChange: return "-";
    case InputHandling::enableDeviceInput: return "I+O";
    case InputHandling::disableDeviceInput: return "O";
    }
    // Reached only for a value outside the enumeration, which reads as no change.
    return "-";
}

// False is not the same as absent here: inputHandling() gives disableDeviceInput, shown as "IH:
// O".
AudioRouteRequest::Options AudioRouteRequest::Options::standard() { return Options{.inputEnabled = false}; }

AudioRouteRequest::Options AudioRouteRequest::Options::withListeningMode(WexFoundation::ListeningMode mode) {
    return Options{.inputEnabled = false, .listeningMode = mode};
}

InputHandling AudioRouteRequest::Options::inputHandling() const {
    // Tests presence, not the stored bool; the value itself is read on the next line.
    if (!inputEnabled) return InputHandling::noChange;
    return *inputEnabled ? InputHandling::enableDeviceInput : InputHandling::disableDeviceInput;
}

void AudioRouteRequest::Options::setInputHandling(InputHandling handling) {
    switch (handling) {
    // Clearing the optional, rather than storing false, is what keeps "no change" apart from
    // "disable".
    case InputHandling::noChange: inputEnabled.reset(); break;
    case InputHandling::enableDeviceInput: inputEnabled = true; break;
    case InputHandling::disableDeviceInput: inputEnabled = false; break;
    }
}

std::string AudioRouteRequest::Options::description() const {
    // The call is qualified because the local variable text hides the function. With only a volume
    // of 0.25 set, the result is "IH: - VOL: 0.25".
    std::string text = fmt::format("IH: {}", WexAudio::text(inputHandling()));
    if (listeningMode) text += fmt::format(" LM: {}", WexFoundation::description(*listeningMode));
    if (spatialAudioSettings) text += fmt::format(" SM: {}", spatialAudioSettings->description());
    if (systemVolume) text += fmt::format(" VOL: {:.2f}", *systemVolume);
    return text;
}

// Passes empty options, so the input is left as it is, unlike with standard().
AudioRouteRequest::AudioRouteRequest(WexFoundation::WCBluetoothAddress deviceAddress_)
    : AudioRouteRequest(std::move(deviceAddress_), Options()) {}

AudioRouteRequest::AudioRouteRequest(WexFoundation::WCBluetoothAddress deviceAddress_, Options options_,
                                     bool deviceSupportsArbitration_)
    : deviceAddress(std::move(deviceAddress_)), options(std::move(options_)),
      deviceSupportsArbitration(deviceSupportsArbitration_) {}

} // namespace WexAudio

// Absent options take part too. An option added to the struct joins the defaulted equality by
// itself but must be added here by hand.
std::size_t std::hash<WexAudio::AudioRouteRequest::Options>::operator()(
    const WexAudio::AudioRouteRequest::Options& options) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(options.spatialAudioSettings, options.inputEnabled, options.systemVolume, options.listeningMode);
    return hasher.finalize();
}

// The id is included, so a copy hashes like its source while a separately made request with the
// same options normally does not.
std::size_t std::hash<WexAudio::AudioRouteRequest>::operator()(const WexAudio::AudioRouteRequest& request) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(request.id, request.deviceAddress, request.options, request.deviceSupportsArbitration);
    return hasher.finalize();
}
