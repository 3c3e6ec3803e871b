#pragma once

// The intents the helper answers, registered in the process's intents
// registry (platform/intents), and the scripting method that runs them.
//
// HANDLERS
// - GetDevicesList: the live devices of the asked kind, filtered by their
//   connection to this computer (any, connected, disconnected) and by where
//   they were seen (nearby: by this computer; not nearby: relayed by another
//   host), each as an IntentDevice (identifier = the device's id, display
//   string = its display name, its address text, its kind and model).
// - ConnectHeadset: connects the headset it names (by identifier), else the
//   nearest one, through the device actions; success, or failure. Its
//   options are the live headsets.
// - DisconnectHeadset: the chosen headset (notFound when no live headset has
//   its identifier, notConnected when it is not connected to this computer)
//   or every connected headset; success, or failure when a disconnection
//   did not happen. Its options are the live headsets.
// - ConnectBluetoothDevice / DisconnectBluetoothDevice: the live device it
//   names with a Bluetooth address (deviceNotFound otherwise), connected
//   (alreadyConnected) or disconnected (notConnected, notDisconnectable when
//   the disconnection did not happen) through the device actions; a connect
//   without an answer in time is timedOut. Their options are the live
//   devices with an address.
// - Get/SetDarkModeState (the desktop's dark theme) and Get/SetNightShiftState
//   (its night light): states as the texts "on" and "off"; a toggle flips
//   the current state, setState takes `state`; without the facility, or with
//   an unknown action, failure.
// - Get/SetTrueToneState: failure (Linux desktops have no such adaptation);
//   GetFirmwareVersion: failure (the version travels on the headset's
//   accessory channel, which is not opened here), its options the live devices.
// - GetLatestFirmwareVersion: the firmware service's latest version of the
//   model (its model code), with that model; failure without an answer in
//   time or without the service. Its options are the live headsets' models.
// - GetDeviceStatus: the live device it names (its connection, batteries,
//   the lowest level as the device's, audio state and, for headsets, where
//   the buds and the case are); a device that is not live is unsupported
//   (deviceNotFound) at its resolution, or fails with continueWithoutResult.
// - GetDeviceBattery: the named live device's battery at the position
//   (deviceNotFound, batteryNotAvailable); an unknown position is
//   unsupported at its resolution.
// - GetHeadsetStateDetails: of the named live headset, 1 or 0 for the buds'
//   and the case's state, the connection and audio in use, or the listening
//   mode's raw value; failure where its record does not tell.
// - GetSpatialAudioMode: the router's Spatial Audio on the current output
//   (whether it is available, the mode that applies to what plays, its
//   codec and channel count): success where the output offers Spatial
//   Audio; failure with that state where it does not (every output of a
//   PulseAudio or PipeWire server: the sound server has no spatial
//   rendering), failure without a state when there is no output route.
// - SetSpatialAudioMode: the mode (off when spatialAudioEnabled is false;
//   fixed when no mode is given) for multichannel content, and for stereo
//   content too when spatializeStereoEnabled says so (off when it is
//   false), applied through the router; failure without an output route,
//   where the output offers no Spatial Audio, or when the router fails.
// - GetDisplayBrightness: the named display's level (else the first
//   adjustable display's) as whole percent, "50%"; SetDisplayBrightness sets
//   a level from 0 to 1 on the named displays (every adjustable one when
//   none is named); a display that is not known, or a level outside 0 to 1,
//   fails. Displays are IntentDisplayDevice objects whose identifier is the
//   system's display id; the options are the adjustable displays.
// Each handler blocks until the device actions answer (at most
// kActionBound); a handler made after the collaborators went answers failure
// (bluetoothUnavailable where the intent has that code).
//
// SCRIPTING: "RunIntent" (arguments: the intent's keyed form as JSON text;
// results: the response's code and its keyed form as JSON text, empty when
// a resolution stopped the run) on the scripting connection, so it passes
// the same-user check and the scripting gate like every other call. The
// text is decoded only against the registered intent classes; a text that
// is no intent, or an intent without a handler, is refused with
// "<interface>.Error.ArgumentsWrong" and its reason. The run happens on a
// worker, never on the main queue.
//
//   auto registrations = registerHelperIntentHandlers(*registry, collaborators);
//   addRunIntentMethod(scripting, registry);

#include "helper/Scripting/HelperScriptDeviceFacts.hpp"

#include "WexUI/DeviceActions/DeviceActionsService.hpp"

#include "WexFoundation/Device/Device.hpp"
#include "platform/intents/IntentHandlerRegistry.hpp"

#include "WexBase/Cancellable.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::display {
class DisplayServices;
}

namespace WexloHelper {

class ScriptingConnection;

inline constexpr std::chrono::seconds kActionBound{60};

struct HelperIntentCollaborators {
    std::function<std::vector<WexFoundation::Device>()> liveDevices;
    std::function<std::string(const WexFoundation::Device&)> displayName;
    // Held weakly by the handlers: the coordinator owns it.
    std::weak_ptr<WexUI::DeviceActionsService> deviceActions;
    // The display features (theme, night light, brightness); none: each such intent fails.
    std::shared_ptr<platform::display::DisplayServices> display{};
    // The firmware service's latest version of a model, answered once on
    // any thread (none when there is no answer); empty: not offered.
    std::function<void(const std::string& model, std::function<void(std::optional<std::string>)>)> latestFirmwareVersion{};
    // The audio router's routes and Spatial Audio; empty: both Spatial Audio intents fail.
    HelperScriptAudio audio{};
};

[[nodiscard]] std::vector<WexBase::Cancellable> registerHelperIntentHandlers(platform::intents::IntentHandlerRegistry& registry,
                                                                             HelperIntentCollaborators collaborators);

// The "RunIntent" method (before the connection starts).
void addRunIntentMethod(ScriptingConnection& connection, std::shared_ptr<platform::intents::IntentHandlerRegistry> registry);

} // namespace WexloHelper
