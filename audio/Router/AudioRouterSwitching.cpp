// Switching a headset's input and output on and off with a fallback device,
// its listening mode, and route updates in one call.
#include "audio/CoreAudioHub.hpp"
#include "audio/Router/AudioRouter.hpp"
#include "audio/Router/AudioRouterSupport.hpp"
#include "audio/Routes/AudioDeviceBluetoothAddress.hpp"
#include "platform/audio/Selectors.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include <fmt/format.h>

namespace WexAudio {

using namespace routerdetail;
namespace selector = platform::audio::selector;

namespace {

// Nullopt means the route has no address. The listening mode treats that as an error, while the
// device lookups pass it on beside the route's id.
std::optional<WexFoundation::WCBluetoothAddress> addressOf(const AudioRoute& route) {
    if (!route.address) return std::nullopt;
    return WexFoundation::WCBluetoothAddress(*route.address);
}

} // namespace

// Both checks throw before anything is set, so a failed call changes nothing. A route without an
// address can't be served because the controller is keyed by address alone.
void AudioRouter::updateListeningMode(const AudioRoute& route, WexFoundation::ListeningMode mode) {
    const auto controller = listeningModeController();
    if (!controller) throw LodoFoundation::TextError("Listening mode controller not available");
    const auto address = addressOf(route);
    if (!address) throw LodoFoundation::TextError("Can't set listening mode on route without an address");
    controller->setListeningMode(*address, mode);
}

// Resolves the address to an input route and lets the route overload do the rest. An address with
// no input route throws here, before any device is looked up.
AudioRoute AudioRouter::toggleInputRouted(const WexFoundation::WCBluetoothAddress& address) {
    const auto found = route(address, AudioRoute::Scope::input);
    if (!found) throw RouteError(RouteError::couldNotFindInputDeviceRoute);
    logger_.debug("Toggling input on " + found->description());
    return toggleInputRouted(*found);
}

// Looks the device up by address, which may be absent, together with the route's id. It throws
// rather than return null, so callers may dereference the result unchecked.
std::shared_ptr<AudioDevice> AudioRouter::inputDeviceOf(const AudioRoute& route) const {
    auto device = audioDevice(addressOf(route), route.id, Scope::input);
    if (!device) throw RouteError(RouteError::couldNotFindInputAudioDevice);
    return device;
}

// The new state is the opposite of what the device is now: a default input gets false and gives
// way to a fallback, any other device gets true and becomes the default. The route handed back is
// the caller's own, not a fresh snapshot.
AudioRoute AudioRouter::toggleInputRouted(const AudioRoute& route) {
    const auto device = inputDeviceOf(route);
    setInputEnabled(!device->isDefaultInputDevice(), device);
    return route;
}

AudioRoute AudioRouter::setInputEnabled(bool enabled, const AudioRoute& route) {
    setInputEnabled(enabled, inputDeviceOf(route));
    return route;
}

// Only enabling makes the device the default: disabling moves the default to
// the fallback, or leaves it where it was.
void AudioRouter::setInputEnabled(bool enabled, const std::shared_ptr<AudioDevice>& device) {
    logger_.debug(fmt::format("Setting input enabled to {} for device {}", enabled ? "true" : "false",
                              device->description()));
    if (enabled) {
        (void)device->setDefaultDevice(selector::kDefaultInput);
    } else {
        switchInputToFallbackDevice(*device);
    }
    // publish() asserts the main queue, hence the hop. Running inline there lets callers already
    // on the main queue use this without waiting on themselves. The value published is the one
    // asked for.
    waitOnMain([&] { publish(isInputEnabledForBluetoothDeviceRoute_, enabled); }, WhenOnMain::runInline);
}

AudioRoute AudioRouter::setOutputEnabled(bool enabled, const AudioRoute& route) {
    auto device = audioDevice(addressOf(route), route.id, Scope::output);
    if (!device) throw RouteError(RouteError::couldNotFindOutputAudioDevice);
    setOutputEnabled(enabled, device);
    return route;
}

// Takes the same two paths as the input side but publishes no flag.
void AudioRouter::setOutputEnabled(bool enabled, const std::shared_ptr<AudioDevice>& device) {
    if (enabled) {
        (void)device->setDefaultDevice(selector::kDefaultOutput);
    } else {
        switchOutputToFallbackDevice(*device);
    }
}

void AudioRouter::updateRoute(const AudioRoute& route, AudioRoute::Scope scope, float volume, bool isMuted,
                              std::optional<bool> isEnabled) {
    const bool output = scope == AudioRoute::Scope::output;
    // Without a value the default device stays as it is, and just volume and mute are applied.
    if (isEnabled) {
        const auto current = waitOnMain([&] { return output ? currentOutputRoute_.value() : currentInputRoute_.value(); },
                                        WhenOnMain::runInline);
        // No current route counts as not current. Disabling a route that isn't current therefore
        // compares false with false and switches nothing, so no needless move to a fallback
        // happens.
        const bool isCurrent = current && current->id == route.id;
        if (*isEnabled != isCurrent) {
            if (output) {
                setOutputEnabled(*isEnabled, route);
            } else {
                setInputEnabled(*isEnabled, route);
            }
        }
    }
    // Looked up after the switch above, so volume and mute go to whichever device is the default
    // by then, which need not be the route's own device.
    std::shared_ptr<AudioDevice> device;
    if (output) {
        device = ca_->defaultOutputDevice();
        if (!device) device = ca_->defaultSystemOutputDevice();
        if (!device) throw LodoFoundation::TextError("Couldn't find output device");
    } else {
        device = ca_->defaultInputDevice();
        if (!device) throw LodoFoundation::TextError("Couldn't find input device");
    }
    const auto scopeOfDevice = output ? Scope::output : Scope::input;
    (void)device->setVirtualMainVolume(volume, scopeOfDevice);
    (void)device->setMute(isMuted, 0, scopeOfDevice);
}

void AudioRouter::setDevicesBeforeRouteChange(std::shared_ptr<AudioDevice> input, std::shared_ptr<AudioDevice> output) {
    // Both devices are stored as one value, and a later fallback switch takes the half for its
    // direction. Either may be null, which counts as nothing recorded.
    devicesBeforeRouteChange_.setValue({std::move(input), std::move(output)});
}

void AudioRouter::switchInputToFallbackDevice(const AudioDevice& awayFrom) {
    switchToFallbackDevice(AudioRoute::Scope::input, awayFrom);
}

void AudioRouter::switchOutputToFallbackDevice(const AudioDevice& awayFrom) {
    switchToFallbackDevice(AudioRoute::Scope::output, awayFrom);
}

// The direction picks the recorded device, the list to search and the selector to set; these three
// must stay in step. Finding no fallback is logged and not thrown, and leaves the default device
// unchanged.
void AudioRouter::switchToFallbackDevice(AudioRoute::Scope direction, const AudioDevice& awayFrom) {
    const bool input = direction == AudioRoute::Scope::input;
    const auto recorded = devicesBeforeRouteChange_.value();
    const auto fallback = fallbackDevice(awayFrom, input ? recorded.input : recorded.output,
                                         input ? ca_->allInputDevices() : ca_->allOutputDevices());
    const char* kind = input ? "input" : "output";
    if (!fallback) {
        return logger_.error(fmt::format("{} Couldn't find a fallback {} device for route change to {}", kRoutingPrefix,
                                         kind, displayName(awayFrom)));
    }
    logger_.debug(fmt::format("{} Switching {} to fallback device {}", kRoutingPrefix, kind, displayName(*fallback)));
    (void)fallback->setDefaultDevice(input ? selector::kDefaultInput : selector::kDefaultOutput);
}

// Devices are told apart by their Bluetooth addresses; two absent ones are
// equal. A recorded device is chosen even when it has gone since.
std::shared_ptr<AudioDevice> AudioRouter::fallbackDevice(const AudioDevice& awayFrom,
                                                         const std::shared_ptr<AudioDevice>& recorded,
                                                         const std::vector<std::shared_ptr<AudioDevice>>& devices) {
    // Say the headset has address A and nothing is recorded: a built-in device without an address
    // differs from A, so the first such device is taken. If the device being left has no address
    // itself, others without one are passed over and the first device with an address wins.
    const auto away = bluetoothAddress(awayFrom);
    if (recorded && bluetoothAddress(*recorded) != away) return recorded;
    for (const auto& device : devices) {
        if (bluetoothAddress(*device) != away) return device;
    }
    return nullptr;
}

} // namespace WexAudio
