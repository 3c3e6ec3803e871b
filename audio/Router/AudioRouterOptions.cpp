// Route discovery without the shared router's state, and a request's
// options applied to a headset on their own.
#include "audio/CoreAudioHub.hpp"
#include "audio/BTAudioHAL/BTAudioHALClient.hpp"
#include "audio/Router/AudioRouter.hpp"
#include "audio/Router/AudioRouterSupport.hpp"
#include "audio/Router/SilencePlayer.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include <fmt/format.h>

namespace WexAudio {

using namespace routerdetail;

// Inputs are listed before outputs, and a device in both hub lists yields two routes, one per
// scope.
std::vector<AudioRoute> AudioRouter::fetchRoutes(const CoreAudioHub& hub) {
    std::vector<AudioRoute> routes;
    for (const auto& device : hub.allInputDevices()) routes.emplace_back(device, AudioRoute::Scope::input);
    for (const auto& device : hub.allOutputDevices()) routes.emplace_back(device, AudioRoute::Scope::output);
    return routes;
}

// Works in a fixed order: output device, input choice, volume, ownership and silence, listening
// mode, then Spatial Audio. A missing output device throws before any option is applied, while a
// missing input device is only logged and the remaining options still run.
void AudioRouter::applyOptions(const AudioRouteRequest::Options& options, const WexFoundation::WCBluetoothAddress& address) {
    const auto& log = optionsLogger_;
    log.log("Apply options " + options.description());
    populateRoutes();

    const auto device = audioDevice(address, std::nullopt, Scope::output);
    if (!device) {
        log.errorLog("Couldn't find output audio device for " + address.stringRepresentation());
        throw LodoFoundation::TextError("Couldn't find output audio device");
    }
    log.log("Output device: " + device->description());
    setOutputEnabled(true, device);

    // The option has three states: absent leaves the input as it is, true enables the headset's
    // input, and false moves the input to a fallback device. The headset's input device is needed
    // for both true and false.
    if (options.inputEnabled) {
        if (const auto input = audioDevice(address, std::nullopt, Scope::input)) {
            log.log("Input device: " + input->description());
            if (*options.inputEnabled) {
                setInputEnabled(true, input);
            } else {
                switchInputToFallbackDevice(*input);
            }
        } else {
            log.errorLog("Couldn't find input audio device for " + address.stringRepresentation());
        }
    }

    const AudioRoute outputRoute(device, AudioRoute::Scope::output);
    if (options.systemVolume) {
        const float volume = *options.systemVolume;
        log.log(fmt::format("Setting volume to {:.2f}", volume));
        // The volume goes to whatever the system reports as default output at this point, so the
        // headset is first made the current route if its ID differs. The mute is cleared for any
        // requested volume, 0 included, unlike in a route request. Capturing by reference relies
        // on the call waiting for the block to finish.
        waitOnMain([&] {
            const auto current = currentOutputRoute_.value();
            if (!current || current->id != outputRoute.id) (void)setOutputEnabled(true, outputRoute);
            auto output = ca_->defaultOutputDevice();
            if (!output) output = ca_->defaultSystemOutputDevice();
            if (!output) throw LodoFoundation::TextError("Couldn't find output device");
            (void)output->setVirtualMainVolume(volume, Scope::output);
            (void)output->setMute(false, 0, Scope::output);
        });
    }

    audioHAL_->sendOwnership(address, BTAudioHALClient::ConnectionType::A2DP, true);
    silencePlayer_->play();

    if (options.listeningMode) {
        log.log("Setting listening mode to " + std::string(WexFoundation::description(*options.listeningMode)));
        // There is no catch here, so an exception from this call leaves applyOptions and the
        // Spatial Audio step below is not reached.
        updateListeningMode(outputRoute, *options.listeningMode);
    }

    // Spatial Audio settings are applied as route requests apply them.
    if (const auto& settings = options.spatialAudioSettings; settings && (settings->stereo || settings->multichannel)) {
        log.log("Applying Spatial Audio settings " + settings->description());
        // A failure here is logged and swallowed, so the options already applied still count as a
        // success for the caller.
        try {
            applySpatialAudioSettings(*settings);
        } catch (const std::exception& error) {
            log.errorLog("Failed to apply Spatial Audio settings: " + errorText(error));
        }
    }
}

} // namespace WexAudio
