// Route requests: a headset made the audio route in one request, and the
// devices in use before it recorded for the fallbacks.
#include "audio/CoreAudioHub.hpp"
#include "audio/Router/AudioRouter.hpp"
#include "audio/Router/AudioRouterSupport.hpp"
#include "audio/Router/SilencePlayer.hpp"
#include "audio/Routes/AudioDeviceBluetoothAddress.hpp"
#include "audio/ZorPods/ZorPodsAudioConnection.hpp"
#include "platform/audio/Selectors.hpp"
#include <fmt/format.h>

namespace WexAudio {

using namespace routerdetail;
namespace selector = platform::audio::selector;

namespace {

const char* truth(bool value) { return value ? "true" : "false"; }

std::string requestText(const AudioRouteRequest& request) {
    return fmt::format("{} {} {}", request.id.uuidString(), request.deviceAddress.stringRepresentation(),
                       request.options.description());
}

// Settings with neither mode set would write nothing to the device, so the request skips them.
bool hasMode(const WexFoundation::SpatialAudioSettings& settings) {
    return settings.stereo.has_value() || settings.multichannel.has_value();
}

} // namespace

// Records the devices in use, activates the connection, then finds the headset's output and
// applies the options to it. Only a missing route or output device throws a RouteError here;
// connection, input, listening mode and Spatial Audio failures are tolerated, so a returned route
// doesn't prove that every option took effect.
AudioRoute AudioRouter::route(const AudioRouteRequest& request) {
    populateRoutes();
    const auto& address = request.deviceAddress;
    const auto& options = request.options;
    // This must come before the connection is activated, because activation may change the default
    // devices and the fallback record would then hold the wrong ones.
    prepareForRouteChange(address);
    logger_.debug("Performing ZorPodsAudioConnection with request " + requestText(request));
    {
        ZorPodsAudioConnection connection(request, {.audioHAL = audioHAL_, .ca = ca_.get()});
        // A failed activation is only logged, since the headset may still be reachable as an audio
        // device; the look-ups below decide whether the request fails. The silence player starts
        // only after activation succeeds.
        try {
            connection.activate();
            silencePlayer_->play();
        } catch (const std::exception& error) {
            logger_.error(fmt::format("ZorPodsAudioConnection failed for {}: {}", address.stringRepresentation(),
                                      errorText(error)));
        }
    }

    auto found = route(address, AudioRoute::Scope::output);
    if (!found) throw RouteError(RouteError::couldNotFindDeviceRoute);
    const auto device = audioDevice(address, std::nullopt, Scope::output);
    if (!device) throw RouteError(RouteError::couldNotFindOutputAudioDevice);

    // A refusal is logged but doesn't stop the request, and the volume and mode steps still
    // address this device directly.
    const bool isDefault = device->setDefaultDevice(selector::kDefaultOutput);
    logger_.debug(fmt::format("{} Result of setting the device as output: {}", kRoutingPrefix, truth(isDefault)));

    if (options.systemVolume) {
        const float volume = *options.systemVolume;
        logger_.debug(fmt::format("{} Changing volume to {:.2f} as requested", kRoutingPrefix, volume));
        const bool changed = device->setVirtualMainVolume(volume, Scope::output);
        logger_.debug(fmt::format("{} Volume change result: {}", kRoutingPrefix, truth(changed)));
        // A requested volume of 0 leaves the mute state alone, so asking for silence doesn't
        // unmute the device. A request for 0.3 sets 0.3 and then clears the output mute.
        if (volume != 0) {
            (void)device->setMute(false, 0, Scope::output);
            if (options.inputEnabled == true) (void)device->setMute(false, 0, Scope::input);
        }
    }

    // Comparing the optional with true and false separately keeps an absent value out of both
    // branches, so the input then stays as it is.
    if (options.inputEnabled == true) {
        if (const auto input = audioDevice(address, std::nullopt, Scope::input)) {
            (void)input->setDefaultDevice(selector::kDefaultInput);
        } else {
            logger_.error(fmt::format("{} WARN: Couldn't find input audio device corresponding to route {}",
                                      kRoutingPrefix, found->description()));
        }
    } else if (options.inputEnabled == false) {
        switchInputToFallbackDevice(*device);
    }

    if (options.listeningMode) {
        logger_.debug(fmt::format("{} Applying listening mode from request: {}", kRoutingPrefix,
                                  WexFoundation::description(*options.listeningMode)));
        // Listening mode is best effort: a standard exception is dropped so that the route is
        // still returned.
        try {
            updateListeningMode(AudioRoute(device, AudioRoute::Scope::output), *options.listeningMode);
        } catch (const std::exception&) {
        }
    }

    if (options.spatialAudioSettings && hasMode(*options.spatialAudioSettings)) {
        logger_.debug(fmt::format("{} Applying Spatial Audio settings from request: {}", kRoutingPrefix,
                                  options.spatialAudioSettings->description()));
        try {
            applySpatialAudioSettings(*options.spatialAudioSettings);
        } catch (const std::exception& error) {
            logger_.error(fmt::format("{} Failed to apply Spatial Audio settings: {}", kRoutingPrefix,
                                      errorText(error)));
        }
    }
    // This is the route found before the options were applied, so it doesn't reflect later
    // changes.
    return *found;
}

// The check and the record are one locked step, so two requests at once
// never record a mix of their devices.
void AudioRouter::prepareForRouteChange(const WexFoundation::WCBluetoothAddress& address) {
    // Set only when a new record with an input is made, which lets the log line run after the lock
    // is released.
    std::shared_ptr<AudioDevice> stored;
    devicesBeforeRouteChange_.withLock([&](DevicesBeforeRouteChange& recorded) {
        // A record whose input is already the requested headset is kept as it stands.
        if (recorded.input && bluetoothAddress(*recorded.input) == address.dataRepresentation()) return;
        const auto current = ca_->defaultInputDevice();
        const auto currentAddress = current ? bluetoothAddress(*current) : std::nullopt;
        const auto recordedAddress = recorded.input ? bluetoothAddress(*recorded.input) : std::nullopt;
        // The record is replaced only when the default input's address differs from the recorded
        // one. With headset A recorded and headset B now the default, B's input and the current
        // default output are stored together.
        if (currentAddress == recordedAddress) return;
        recorded.input = current;
        recorded.output = ca_->defaultOutputDevice();
        stored = current;
    });
    if (stored) {
        logger_.debug(fmt::format("{} Registered audio input before route change: {}", kRoutingPrefix,
                                  displayName(*stored)));
    }
}

} // namespace WexAudio
