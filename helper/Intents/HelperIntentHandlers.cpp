/*
 * Answers the helper's intents: requests that read or change devices, display settings and Spatial
 * Audio. A RunIntent call brings an intent as JSON text; it is decoded, run by the intent driver
 * on a task of its own, and answered with a response code and the response as JSON. The registry
 * makes a handler from the factories registered here, and each handler works only through the
 * collaborators it was given. Devices travel as intent objects whose identifier is the live
 * device's id, and that identifier is how later intents find the device again. Device actions
 * answer through callbacks, which handlers wait for up to a fixed bound.
 */
#include "helper/Intents/HelperIntentHandlers.hpp"

#include "helper/Scripting/ScriptingConnection.hpp"

#include "WexCore/Intents/IntentClasses.hpp"
#include "WexCore/Intents/IntentHandling.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "platform/display/DisplayServices.hpp"
#include "platform/intents/IntentDriver.hpp"
#include "platform/intents/IntentsError.hpp"

#include "WexBase/ValueJSON.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <optional>
#include <set>

namespace WexloHelper {

namespace {

using WexFoundation::Device;
using WexFoundation::DeviceKind;
using namespace WexCore;

// Maps kind by kind with no default case, so a compiler can warn when a new DeviceKind is not
// handled. The return after the switch is reached only by a value outside the listed kinds, which
// then counts as a headset.
IntentDeviceKind intentKind(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::headset: return IntentDeviceKind::headset;
    case DeviceKind::mobile: return IntentDeviceKind::mobile;
    case DeviceKind::accessory: return IntentDeviceKind::accessory;
    case DeviceKind::host: return IntentDeviceKind::host;
    case DeviceKind::mac: return IntentDeviceKind::mac;
    }
    return IntentDeviceKind::headset;
}

// Builds the object that callers see and send back. Its identifier must stay the live device's id,
// because namedDevice and the headset handlers compare against it to find the device again.
std::shared_ptr<IntentDevice> intentDevice(const Device& device, const HelperIntentCollaborators& collaborators) {
    auto object = std::make_shared<IntentDevice>(device.id, collaborators.displayName(device), std::nullopt);
    // The address is set only when it is exactly six bytes long, the length of a Bluetooth
    // address; a device with none, or with some other length, goes out without one.
    if (device.address.size() == 6) object->setAddress(WexFoundation::WCBluetoothAddress(device.address).stringRepresentation());
    object->setKind(intentKind(device.kind));
    // The model string serves as identifier, display text and model code at once.
    // GetLatestFirmwareVersionHandler reads the model code back, so a model object without it
    // would be answered with failure there. A device with an empty model string gets no model
    // object.
    if (!device.model.empty()) {
        auto model = std::make_shared<IntentDeviceModel>(device.model, device.model, std::nullopt);
        model->setModelCode(device.model);
        object->setModel(std::move(model));
    }
    return object;
}

// Selects by kind alone, so headsets that are not connected are included; callers that need a
// connected one check isConnectedToHost themselves.
std::vector<Device> liveHeadsets(const HelperIntentCollaborators& collaborators) {
    std::vector<Device> headsets;
    for (auto& device : collaborators.liveDevices()) {
        if (device.kind == DeviceKind::headset) headsets.push_back(std::move(device));
    }
    return headsets;
}

// The choices offered for both headset intents, connected or not, in the order of the live
// devices.
platform::intents::INObjectCollection<IntentDevice> headsetOptions(const HelperIntentCollaborators& collaborators) {
    std::vector<std::shared_ptr<IntentDevice>> items;
    for (const auto& headset : liveHeadsets(collaborators)) items.push_back(intentDevice(headset, collaborators));
    return platform::intents::INObjectCollection<IntentDevice>(std::move(items));
}

// Waits (bounded) for a device action's one answer; none when it did not come.
template <class T, class Start>
std::optional<T> awaitAnswer(Start start) {
    // The promise is shared because the callback may be called after this function has stopped
    // waiting; a late answer then still has a valid promise to write to. This function also keeps
    // its own reference until it returns, so a callback dropped without an answer shows up as a
    // timeout and not as a broken promise.
    auto answered = std::make_shared<std::promise<T>>();
    auto future = answered->get_future();
    start([answered](T value) {
        // set_value throws a future_error when a value is already there. Swallowing it makes the
        // first answer count and a repeated one harmless to whoever delivers it.
        try {
            answered->set_value(std::move(value));
        } catch (const std::future_error&) {
        }
    });
    // This blocks the calling thread, so it must not run on the thread that delivers the answer,
    // or the wait would last the whole bound. The start function itself runs on this thread, which
    // is why callers can capture their locals by reference.
    if (future.wait_for(kActionBound) != std::future_status::ready) return std::nullopt;
    return future.get();
}

// Lists the live devices that pass every filter of the intent: kind, then connection, then
// nearness. A device is dropped at the first filter it fails.
class GetDevicesListHandler final : public GetDevicesListIntentHandling {
public:
    explicit GetDevicesListHandler(HelperIntentCollaborators collaborators) : collaborators_(std::move(collaborators)) {}

    std::shared_ptr<Response> handleGetDevicesList(const Intent& intent) override {
        std::vector<std::shared_ptr<IntentDevice>> devices;
        for (const auto& device : collaborators_.liveDevices()) {
            // Compares after mapping, so the request and the device are in the same enumeration.
            if (intentKind(device.kind) != intent.deviceKind()) continue;
            const auto connection = intent.connectionState();
            // Each filter value rejects only its opposite; any value other than these two lets
            // connected and disconnected devices through alike.
            if (connection == IntentConnectionFilter::connected && !device.isConnectedToHost) continue;
            if (connection == IntentConnectionFilter::disconnected && device.isConnectedToHost) continue;
            const auto nearby = intent.nearbyState();
            // Nearness is taken from where the record comes from: a device reported by the
            // multi-host service counts as not nearby, and one that does not come from it counts
            // as nearby.
            if (nearby == IntentNearbyFilter::nearby && device.isFromMultiHostService()) continue;
            if (nearby == IntentNearbyFilter::notNearby && !device.isFromMultiHostService()) continue;
            devices.push_back(intentDevice(device, collaborators_));
        }
        // No match is still a success, with an empty list.
        auto response = std::make_shared<Response>(Response::Code::success, std::nullopt);
        response->setDevices(std::move(devices));
        return response;
    }

private:
    const HelperIntentCollaborators collaborators_;
};

// Connects the headset the intent names, or the nearest one when it names none. A refused
// connection, a wait that runs out and missing device actions all come back as the same failure
// code.
class ConnectHeadsetHandler final : public ConnectHeadsetIntentHandling {
public:
    explicit ConnectHeadsetHandler(HelperIntentCollaborators collaborators) : collaborators_(std::move(collaborators)) {}

    std::shared_ptr<Response> handleConnectHeadset(const Intent& intent) override {
        // The actions are held weakly, so a handler does not keep them alive. Locking gives a
        // reference that lasts through the whole call, including the wait below; an expired one
        // ends the intent at once.
        const auto actions = collaborators_.deviceActions.lock();
        if (!actions) return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        using Target = HeadsetConnectionRequest::Target;
        const auto headset = intent.headset();
        // A headset object without an identifier is treated like no headset at all and falls back
        // to the nearest. An identifier is passed on as it is, without checking it against the
        // live devices.
        const auto target = headset && headset->identifier() ? Target::deviceID(*headset->identifier()) : Target::nearest();
        const auto answer = awaitAnswer<WexUI::ConnectionResponse>([&](auto done) {
            actions->connect(HeadsetConnectionRequest(target, std::nullopt, std::nullopt), std::move(done));
        });
        // The answer is tested before its value is read, since it is empty when the wait ran out.
        const bool connected = answer && std::holds_alternative<WexUI::ConnectionResponse::Success>(answer->value());
        return std::make_shared<Response>(connected ? Response::Code::success : Response::Code::failure, std::nullopt);
    }

    platform::intents::INObjectCollection<IntentDevice> provideHeadsetOptionsCollectionForConnectHeadset(const Intent&) override {
        return headsetOptions(collaborators_);
    }

private:
    const HelperIntentCollaborators collaborators_;
};

// Disconnects one named headset, or every connected one. Only the named case can answer not found
// or not connected; the other answers success or failure.
class DisconnectHeadsetHandler final : public DisconnectHeadsetIntentHandling {
public:
    explicit DisconnectHeadsetHandler(HelperIntentCollaborators collaborators) : collaborators_(std::move(collaborators)) {}

    std::shared_ptr<Response> handleDisconnectHeadset(const Intent& intent) override {
        const auto actions = collaborators_.deviceActions.lock();
        if (!actions) return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        std::vector<Device> chosen;
        // Read once, so the choice below works on one list: the iterator from the search points
        // into it and has to stay valid until the device is copied into chosen.
        const auto headsets = liveHeadsets(collaborators_);
        if (intent.target() == IntentDisconnectTarget::allHeadsets) {
            for (const auto& headset : headsets) {
                // Headsets that are already disconnected are passed over. When none is connected,
                // chosen stays empty, the loop below does nothing and the intent succeeds.
                if (headset.isConnectedToHost) chosen.push_back(headset);
            }
        } else {
            const auto named = intent.headset();
            const auto found = std::find_if(headsets.begin(), headsets.end(), [&](const Device& device) {
                // Without a named headset or an identifier the test is false for every device, so
                // an incomplete request ends as not found.
                return named && named->identifier() && device.id == *named->identifier();
            });
            if (found == headsets.end()) return Response::notFoundIntentResponseWithHeadset(named);
            // An address that is not six bytes long cannot be used for the disconnect call, so
            // such a headset is answered as not connected even if its record says otherwise.
            if (!found->isConnectedToHost || found->address.size() != 6) {
                return Response::notConnectedIntentResponseWithHeadset(named);
            }
            chosen.push_back(*found);
        }
        // The headsets are disconnected one after another, each with its own bounded wait, so
        // three that never answer take three times the bound.
        bool allDisconnected = true;
        for (const auto& headset : chosen) {
            const auto answer = awaitAnswer<bool>([&](auto done) {
                actions->disconnect(WexFoundation::WCBluetoothAddress(headset.address), std::move(done));
            });
            // The wait has already happened when the results are combined, so one failure does not
            // keep the rest from being tried. With answers true, false, true all three headsets
            // are asked and the result is false. No answer in time counts as false.
            allDisconnected = allDisconnected && answer.value_or(false);
        }
        return std::make_shared<Response>(allDisconnected ? Response::Code::success : Response::Code::failure, std::nullopt);
    }

    platform::intents::INObjectCollection<IntentDevice> provideHeadsetOptionsCollectionForDisconnectHeadset(const Intent&) override {
        return headsetOptions(collaborators_);
    }

private:
    const HelperIntentCollaborators collaborators_;
};

// The live device an intent names by identifier, when it is live.
std::optional<Device> namedDevice(const std::shared_ptr<const platform::intents::INObject>& named,
                                  const HelperIntentCollaborators& collaborators) {
    // A named object is of use only through its identifier; its display text and address are not
    // consulted. Callers get the same empty result for nothing named and for a device that is no
    // longer live.
    if (!named || !named->identifier()) return std::nullopt;
    for (auto& device : collaborators.liveDevices()) {
        // The first record with this id wins and ends the search.
        if (device.id == *named->identifier()) return std::move(device);
    }
    return std::nullopt;
}

// Offers only devices with a six-byte address, matching the check in the two Bluetooth handlers
// below, which answer deviceNotFound for any other. Unlike headsetOptions it takes every kind of
// device.
platform::intents::INObjectCollection<IntentDevice> deviceOptions(const HelperIntentCollaborators& collaborators) {
    std::vector<std::shared_ptr<IntentDevice>> items;
    for (const auto& device : collaborators.liveDevices()) {
        if (device.address.size() == 6) items.push_back(intentDevice(device, collaborators));
    }
    return platform::intents::INObjectCollection<IntentDevice>(std::move(items));
}

// Connects a device of any kind by its address. Unlike the headset handler it has no fallback to
// the nearest device, and it tells its failures apart with separate response codes.
class ConnectBluetoothDeviceHandler final : public ConnectBluetoothDeviceIntentHandling {
public:
    explicit ConnectBluetoothDeviceHandler(HelperIntentCollaborators collaborators) : collaborators_(std::move(collaborators)) {}

    std::shared_ptr<Response> handleConnectBluetoothDevice(const Intent& intent) override {
        const auto actions = collaborators_.deviceActions.lock();
        // Expired device actions are reported as Bluetooth being unavailable, before the device is
        // even looked up.
        if (!actions) return std::make_shared<Response>(Response::Code::bluetoothUnavailable, std::nullopt);
        const auto device = namedDevice(intent.device(), collaborators_);
        // The device is looked up afresh among the live ones, so the address and connection state
        // used below come from the current record and not from what the caller sent.
        if (!device || device->address.size() != 6) return std::make_shared<Response>(Response::Code::deviceNotFound, std::nullopt);
        // Answered without calling the actions, so an existing connection is left alone. The
        // length check has to come first: a connected device without a usable address is reported
        // as not found.
        if (device->isConnectedToHost) return std::make_shared<Response>(Response::Code::alreadyConnected, std::nullopt);
        const auto answer = awaitAnswer<WexUI::ConnectionResponse>([&](auto done) {
            // The target is the address from the live record, where ConnectHeadsetHandler passes
            // the identifier.
            actions->connect(HeadsetConnectionRequest(HeadsetConnectionRequest::Target::deviceAddress(device->address),
                                                      std::nullopt, std::nullopt),
                             std::move(done));
        });
        // No answer within the bound has its own code here, and must be ruled out before the
        // answer's value is read. It says only that the wait ended; the connection attempt is not
        // cancelled by this handler.
        if (!answer) return std::make_shared<Response>(Response::Code::timedOut, std::nullopt);
        const bool connected = std::holds_alternative<WexUI::ConnectionResponse::Success>(answer->value());
        return std::make_shared<Response>(connected ? Response::Code::success : Response::Code::failure, std::nullopt);
    }

    platform::intents::INObjectCollection<IntentDevice> provideDeviceOptionsCollectionForConnectBluetoothDevice(const Intent&) override {
        return deviceOptions(collaborators_);
    }

private:
    const HelperIntentCollaborators collaborators_;
};

// The counterpart of ConnectBluetoothDeviceHandler, with the same lookup and address check but the
// opposite connection check.
class DisconnectBluetoothDeviceHandler final : public DisconnectBluetoothDeviceIntentHandling {
public:
    explicit DisconnectBluetoothDeviceHandler(HelperIntentCollaborators collaborators)
        : collaborators_(std::move(collaborators)) {}

    std::shared_ptr<Response> handleDisconnectBluetoothDevice(const Intent& intent) override {
        const auto actions = collaborators_.deviceActions.lock();
        if (!actions) return std::make_shared<Response>(Response::Code::bluetoothUnavailable, std::nullopt);
        const auto device = namedDevice(intent.device(), collaborators_);
        if (!device || device->address.size() != 6) return std::make_shared<Response>(Response::Code::deviceNotFound, std::nullopt);
        // A device that is already disconnected gets its own code and no disconnect call is made.
        if (!device->isConnectedToHost) return std::make_shared<Response>(Response::Code::notConnected, std::nullopt);
        const auto answer = awaitAnswer<bool>([&](auto done) {
            actions->disconnect(WexFoundation::WCBluetoothAddress(device->address), std::move(done));
        });
        // A refusal and a wait that ran out are not told apart: both become notDisconnectable.
        return std::make_shared<Response>(answer.value_or(false) ? Response::Code::success : Response::Code::notDisconnectable,
                                          std::nullopt);
    }

    platform::intents::INObjectCollection<IntentDevice> provideDeviceOptionsCollectionForDisconnectBluetoothDevice(
        const Intent&) override {
        return deviceOptions(collaborators_);
    }

private:
    const HelperIntentCollaborators collaborators_;
};

// "on" or "off", the state texts of the get-state intents.
std::string stateText(bool on) { return on ? "on" : "off"; }

// The state a toggle intent asks for, from the current one; none for an unknown action.
std::optional<bool> wantedState(IntentToggleAction action, const std::optional<bool>& state, bool current) {
    // A toggle ignores any state sent along and inverts the current one, so callers must have read
    // the current state first: on gives off, off gives on.
    if (action == IntentToggleAction::toggle) return !current;
    // Setting a state needs the state itself; without it the result is empty and the callers
    // answer failure. The current value plays no part, so asking for on while already on still
    // returns true and is written again.
    if (action == IntentToggleAction::setState && state) return *state;
    return std::nullopt;
}

// Reads and sets the dark theme through the display services. One class answers both intents, so
// both treat theme value 1 as dark in the same way.
class DarkModeHandlers final : public GetDarkModeStateIntentHandling, public SetDarkModeStateIntentHandling {
public:
    explicit DarkModeHandlers(std::shared_ptr<platform::display::DisplayServices> display) : display_(std::move(display)) {}

    std::shared_ptr<GetDarkModeStateIntentResponse> handleGetDarkModeState(const GetDarkModeStateIntent&) override {
        using Response = GetDarkModeStateIntentResponse;
        // With no display services the theme stays empty, the same as a theme that cannot be read,
        // and both end in failure.
        const auto theme = display_ ? display_->theme() : std::nullopt;
        if (!theme) return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        auto response = std::make_shared<Response>(Response::Code::success, std::nullopt);
        // Only the value 1 reads as "on"; every other theme value reads as "off".
        response->setState(stateText(*theme == 1));
        return response;
    }

    std::shared_ptr<SetDarkModeStateIntentResponse> handleSetDarkModeState(const SetDarkModeStateIntent& intent) override {
        using Response = SetDarkModeStateIntentResponse;
        // The condition covers both tests: the services must exist and have their theme functions
        // before the theme is read. The current theme is needed even for a plain set, so an
        // unreadable one fails the intent without changing anything.
        const auto theme = display_ && display_->hasThemeFunctions() ? display_->theme() : std::nullopt;
        if (!theme) return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        const auto wanted = wantedState(intent.action(), intent.state(), *theme == 1);
        if (!wanted) return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        // display_ cannot be null here, because a theme was read from it above. The values
        // written, 1 and 0, are the ones that the comparison with 1 reads back as on and off.
        display_->setTheme(*wanted ? 1 : 0);
        return std::make_shared<Response>(Response::Code::success, std::nullopt);
    }

private:
    const std::shared_ptr<platform::display::DisplayServices> display_;
};

// Reads and sets the night light. Both intents go through readable(), so neither acts on a desktop
// that lacks the feature or whose state cannot be read.
class NightShiftHandlers final : public GetNightShiftStateIntentHandling, public SetNightShiftStateIntentHandling {
public:
    explicit NightShiftHandlers(std::shared_ptr<platform::display::DisplayServices> display) : display_(std::move(display)) {}

    std::shared_ptr<GetNightShiftStateIntentResponse> handleGetNightShiftState(const GetNightShiftStateIntent&) override {
        using Response = GetNightShiftStateIntentResponse;
        const auto status = readable();
        if (!status) return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        auto response = std::make_shared<Response>(Response::Code::success, std::nullopt);
        // Reports whether the night light is active at this moment, taken from the status just
        // read.
        response->setState(stateText(status->active));
        return response;
    }

    std::shared_ptr<SetNightShiftStateIntentResponse> handleSetNightShiftState(const SetNightShiftStateIntent& intent) override {
        using Response = SetNightShiftStateIntentResponse;
        const auto status = readable();
        if (!status) return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        const auto wanted = wantedState(intent.action(), intent.state(), status->active);
        if (!wanted) return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        // A status from readable() implies that display_ is set, so it needs no check of its own
        // here. Dropping the status check above would remove that guarantee.
        display_->setNightLightActive(*wanted);
        return std::make_shared<Response>(Response::Code::success, std::nullopt);
    }

private:
    // Gathers the three reasons for having no status: no display services, no night light support,
    // and a reading that comes back empty. Support is asked before the reading is tried.
    std::optional<platform::display::NightLightStatus> readable() const {
        if (!display_ || !display_->supportsNightLight()) return std::nullopt;
        return display_->readNightLight();
    }

    const std::shared_ptr<platform::display::DisplayServices> display_;
};

// Linux desktops have no ambient colour adaptation: both answer failure.
class TrueToneHandlers final : public GetTrueToneStateIntentHandling, public SetTrueToneStateIntentHandling {
public:
    std::shared_ptr<GetTrueToneStateIntentResponse> handleGetTrueToneState(const GetTrueToneStateIntent&) override {
        return std::make_shared<GetTrueToneStateIntentResponse>(GetTrueToneStateIntentResponse::Code::failure, std::nullopt);
    }
    std::shared_ptr<SetTrueToneStateIntentResponse> handleSetTrueToneState(const SetTrueToneStateIntent&) override {
        return std::make_shared<SetTrueToneStateIntentResponse>(SetTrueToneStateIntentResponse::Code::failure, std::nullopt);
    }
};

// Off leaves the switch and shares the final return with any value outside the listed modes, so an
// unexpected mode reads as off.
IntentSpatialAudioMode intentMode(WexFoundation::SpatialAudioMode mode) {
    switch (mode) {
    case WexFoundation::SpatialAudioMode::fixed: return IntentSpatialAudioMode::fixed;
    case WexFoundation::SpatialAudioMode::headTracked: return IntentSpatialAudioMode::headTracked;
    case WexFoundation::SpatialAudioMode::off: break;
    }
    return IntentSpatialAudioMode::off;
}

// Spatial Audio as the audio router reports it for the current output.
class SpatialAudioHandlers final : public GetSpatialAudioModeIntentHandling, public SetSpatialAudioModeIntentHandling {
public:
    explicit SpatialAudioHandlers(HelperScriptAudio audio) : audio_(std::move(audio)) {}

    std::shared_ptr<GetSpatialAudioModeIntentResponse> handleGetSpatialAudioMode(const GetSpatialAudioModeIntent&) override {
        using Response = GetSpatialAudioModeIntentResponse;
        // Without a route there is nothing to describe, so the failure carries no state. This
        // differs from a route that lacks Spatial Audio, which is described in the state and then
        // answered as a failure too.
        const auto route = outputRoute();
        if (!route) return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        auto state = std::make_shared<IntentSpatialAudioState>(std::nullopt, "Spatial Audio", std::nullopt);
        // Both availability flags come from the route's single support flag, so they cannot
        // differ.
        state->setSpatialAudioAvailable(route->supportsSpatialAudio);
        state->setSpatializeStereoAvailable(route->supportsSpatialAudio);
        // Off is set first and stands unless the playing audio reports an active mode below. With
        // nothing playing, the answer is therefore mode off, with no channel count and no codec
        // name.
        state->setMode(IntentSpatialAudioMode::off);
        // The function is checked before the call because calling an empty std::function throws.
        if (const auto playing = audio_.spatialAudioState ? audio_.spatialAudioState() : std::nullopt) {
            state->setNumberOfChannels(playing->channelCount);
            if (playing->codecName) state->setCodecName(*playing->codecName);
            if (playing->activeMode) state->setMode(intentMode(*playing->activeMode));
        }
        // The state goes out either way; only the code depends on support, so a caller can still
        // read from a failure why Spatial Audio is not there.
        return route->supportsSpatialAudio ? Response::successIntentResponseWithState(state)
                                           : Response::failureIntentResponseWithState(state);
    }

    std::shared_ptr<SetSpatialAudioModeIntentResponse> handleSetSpatialAudioMode(const SetSpatialAudioModeIntent& intent) override {
        using Response = SetSpatialAudioModeIntentResponse;
        const auto route = outputRoute();
        // Everything needed is checked before the settings are built: a current route, support on
        // it, and a function that can apply them.
        if (!route || !route->supportsSpatialAudio || !audio_.applySpatialAudioSettings) {
            return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        }
        // Fixed is the starting point, so a request that asks neither for head tracking nor for
        // off ends up as fixed.
        auto mode = WexFoundation::SpatialAudioMode::fixed;
        if (intent.spatialAudioMode() == IntentSpatialAudioMode::headTracked) mode = WexFoundation::SpatialAudioMode::headTracked;
        // This test has to come after the one for head tracking, because off wins: a request for
        // headTracked with Spatial Audio disabled results in off.
        if (intent.spatialAudioMode() == IntentSpatialAudioMode::off || intent.spatialAudioEnabled() == false) {
            mode = WexFoundation::SpatialAudioMode::off;
        }
        WexFoundation::SpatialAudioSettings settings{.multichannel = mode};
        // Stereo follows the chosen mode when wanted and is off when not; if the intent does not
        // say, the settings keep their default for it. For example, headTracked with stereo false
        // gives multichannel headTracked and stereo off, while mode off with stereo true gives off
        // for both.
        if (const auto stereo = intent.spatializeStereoEnabled()) settings.stereo = *stereo ? mode : WexFoundation::SpatialAudioMode::off;
        // Applying may throw; the exception becomes a failure response here, so the intent still
        // gets a regular answer.
        try {
            audio_.applySpatialAudioSettings(settings);
        } catch (const std::exception&) {
            return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        }
        return std::make_shared<Response>(Response::Code::success, std::nullopt);
    }

private:
    // Returns no route both when the function was not supplied and when it reports none, so the
    // two intents need only one check.
    std::optional<ScriptAudioRoute> outputRoute() const {
        return audio_.currentOutputRoute ? audio_.currentOutputRoute() : std::nullopt;
    }

    const HelperScriptAudio audio_;
};

// Displays by their system id (the identifier), as "Display <id>".
std::vector<std::shared_ptr<IntentDisplayDevice>> adjustableDisplays(platform::display::DisplayServices& display) {
    std::vector<std::shared_ptr<IntentDisplayDevice>> displays;
    for (const auto id : display.displayList()) {
        const auto reading = display.readDisplay(id);
        // A display that cannot be read, or whose brightness cannot be changed, is left out of the
        // choices and out of the defaults used when an intent names no display.
        if (!reading || !reading->canChangeBrightness) continue;
        // The identifier is the plain decimal id, which displayID parses back: id 3 becomes
        // identifier "3" and the text "Display 3".
        displays.push_back(std::make_shared<IntentDisplayDevice>(std::to_string(id), "Display " + std::to_string(id), std::nullopt));
    }
    return displays;
}

// Turns an identifier from an intent back into a display id. The text comes from the caller, so
// anything that is not a plain number in range gives no id instead of an exception.
std::optional<std::uint32_t> displayID(const std::shared_ptr<IntentDisplayDevice>& display) {
    if (!display || !display->identifier()) return std::nullopt;
    const auto& text = *display->identifier();
    // Ten digits are enough for the largest 32-bit value, 4294967295. This check has to come
    // before std::stoull, which throws on empty text and accepts leading spaces, signs and
    // trailing characters. Ten digits also fit easily in 64 bits, so the conversion cannot
    // overflow.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const auto value = std::stoull(text);
    // Ten digits can still be too large: "4294967296" passes the check above and is refused here.
    // Without this the cast would wrap it round to display 0.
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Reads and sets display brightness. Displays arrive by identifier in both intents and go through
// displayID, and both fall back on the adjustable displays when none is named.
class BrightnessHandlers final : public GetDisplayBrightnessIntentHandling, public SetDisplayBrightnessIntentHandling {
public:
    explicit BrightnessHandlers(std::shared_ptr<platform::display::DisplayServices> display) : display_(std::move(display)) {}

    // The level as a whole percent text ("50%"), of the display named, else the first one.
    std::shared_ptr<GetDisplayBrightnessIntentResponse> handleGetDisplayBrightness(const GetDisplayBrightnessIntent& intent) override {
        using Response = GetDisplayBrightnessIntentResponse;
        std::optional<std::uint32_t> id = displayID(intent.display());
        // The fallback applies only when no display was named. A named display with an unusable
        // identifier must fail, and not silently report the brightness of another one.
        if (!id && display_ && !intent.display()) {
            const auto displays = adjustableDisplays(*display_);
            if (!displays.empty()) id = displayID(displays.front());
        }
        // Reads only when there are display services and an id; an id that no longer belongs to a
        // display gives an empty reading and so the failure below.
        const auto reading = display_ && id ? display_->readDisplay(*id) : std::nullopt;
        if (!reading) return Response::failureIntentResponseWithBrightness(std::nullopt);
        auto response = std::make_shared<Response>(Response::Code::success, std::nullopt);
        // The level is rounded to the nearest percent, not cut off: 0.496 becomes 49.6 and then
        // "50%".
        response->setBrightness(std::to_string(static_cast<int>(std::lround(reading->brightness * 100))) + "%");
        return response;
    }

    platform::intents::INObjectCollection<IntentDisplayDevice> provideDisplayOptionsCollectionForGetDisplayBrightness(
        const GetDisplayBrightnessIntent&) override {
        // Without display services the choice is an empty list, not an error.
        return platform::intents::INObjectCollection<IntentDisplayDevice>(display_ ? adjustableDisplays(*display_)
                                                                                  : std::vector<std::shared_ptr<IntentDisplayDevice>>{});
    }

    // A level from 0 to 1 for each display named (every adjustable one when none is).
    std::shared_ptr<SetDisplayBrightnessIntentResponse> handleSetDisplayBrightness(const SetDisplayBrightnessIntent& intent) override {
        using Response = SetDisplayBrightnessIntentResponse;
        const auto level = intent.brightness();
        // The finite check is needed because every comparison with NaN is false, so NaN would pass
        // both range tests. The ends count as valid: 0 and 1 are accepted, 1.01 is refused.
        if (!display_ || !level || !std::isfinite(*level) || *level < 0 || *level > 1) {
            return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        }
        // A missing list and an empty one are treated alike, and both mean every adjustable
        // display.
        auto displays = intent.displays().value_or(std::vector<std::shared_ptr<IntentDisplayDevice>>{});
        if (displays.empty()) displays = adjustableDisplays(*display_);
        // Still empty means there is nothing to adjust, which is a failure and not a success
        // without effect.
        if (displays.empty()) return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        for (const auto& display : displays) {
            const auto id = displayID(display);
            // Displays are set one at a time, in order. The first one with an unusable identifier
            // or without a reading ends the intent with failure, and those before it keep their
            // new level. The reading serves only as a test that the display is there.
            if (!id || !display_->readDisplay(*id)) return std::make_shared<Response>(Response::Code::failure, std::nullopt);
            display_->setDisplayBrightness(*id, static_cast<float>(*level));
        }
        return std::make_shared<Response>(Response::Code::success, std::nullopt);
    }

    platform::intents::INObjectCollection<IntentDisplayDevice> provideDisplaysOptionsCollectionForSetDisplayBrightness(
        const SetDisplayBrightnessIntent&) override {
        return platform::intents::INObjectCollection<IntentDisplayDevice>(display_ ? adjustableDisplays(*display_)
                                                                                  : std::vector<std::shared_ptr<IntentDisplayDevice>>{});
    }

private:
    const std::shared_ptr<platform::display::DisplayServices> display_;
};

// Used both to describe a battery and to match the position an intent asks for, so a position
// reported to a caller can be asked for again. A value outside the listed ones becomes unknown.
IntentBatteryPosition intentPosition(WexFoundation::Battery::Position position) {
    using Position = WexFoundation::Battery::Position;
    switch (position) {
    case Position::main: return IntentBatteryPosition::main;
    case Position::chargingCase: return IntentBatteryPosition::chargingCase;
    case Position::leftBud: return IntentBatteryPosition::leftBud;
    case Position::rightBud: return IntentBatteryPosition::rightBud;
    }
    return IntentBatteryPosition::unknown;
}

// Has no default case, so a compiler can point out an unhandled charge state; a value outside the
// listed ones becomes unknown.
IntentBatteryState intentChargeState(WexFoundation::Battery::ChargeState state) {
    using State = WexFoundation::Battery::ChargeState;
    switch (state) {
    case State::discharging: return IntentBatteryState::discharging;
    case State::charging: return IntentBatteryState::charging;
    case State::powerAdapter: return IntentBatteryState::powerAdapter;
    case State::smartChargingEngaged: return IntentBatteryState::smartChargingEngaged;
    }
    return IntentBatteryState::unknown;
}

// "80%": a level from 0 to 1 as whole percent.
std::string percentText(double level) { return std::to_string(static_cast<int>(std::lround(level * 100))) + "%"; }

// Gives the level twice, as a number for calculating and as text for showing: a level of 0.8 goes
// out as 0.8 and "80%". The object has no identifier, so batteries are told apart by their
// position.
std::shared_ptr<IntentBattery> intentBattery(const WexFoundation::Battery& battery) {
    const auto position = intentPosition(battery.position());
    auto object = std::make_shared<IntentBattery>(std::nullopt, percentText(battery.level()), std::nullopt);
    object->setPosition(position);
    object->setLevel(battery.level());
    object->setFormattedLevel(percentText(battery.level()));
    object->setChargingState(intentChargeState(battery.chargeState));
    return object;
}

// In the ear is checked first and wins if a bud is in both sets. A bud in neither, for example one
// lying on a table, is unknown.
IntentDeviceBudState budState(const Device& device, WexFoundation::BudState bud) {
    if (device.inEarState().contains(bud)) return IntentDeviceBudState::inEar;
    if (device.inCaseState().contains(bud)) return IntentDeviceBudState::inCase;
    return IntentDeviceBudState::unknown;
}

// A live device's status: its connection, batteries (the lowest level as the
// device's own), audio state and, for headsets, where its buds and case are.
std::shared_ptr<IntentDeviceStatus> intentStatus(const Device& device, const HelperIntentCollaborators& collaborators) {
    // Built once and used for the status's display text, its device and its model, so the three
    // agree.
    const auto represented = intentDevice(device, collaborators);
    auto status = std::make_shared<IntentDeviceStatus>(device.id, represented->displayString(), std::nullopt);
    status->setIsConnectedToThisMac(device.isConnectedToHost);
    status->setDevice(represented);
    status->setDeviceModel(represented->model());
    std::vector<std::shared_ptr<IntentBattery>> batteries;
    // Empty until the first battery, so a device without batteries is not mistaken for one at
    // zero.
    std::optional<double> lowest;
    for (const auto& battery : device.batteries) {
        batteries.push_back(intentBattery(battery));
        // The first level is taken as it is, later ones only when lower: 0.9, 0.4, 0.7 ends at
        // 0.4. Every battery counts, including that of a charging case.
        lowest = lowest ? std::min(*lowest, battery.level()) : battery.level();
    }
    status->setBatteries(std::move(batteries));
    // Without batteries the level and its text stay unset.
    if (lowest) {
        status->setBatteryLevel(*lowest);
        status->setFormattedBatteryLevel(percentText(*lowest));
    }
    // The audio state is set only when the device reports one; otherwise the field is left out,
    // which is different from idle.
    if (device.audioState) {
        using Audio = Device::AudioState;
        switch (*device.audioState) {
        case Audio::idle: status->setAudioState(IntentDeviceAudioState::idle); break;
        case Audio::listening: status->setAudioState(IntentDeviceAudioState::listening); break;
        case Audio::call: status->setAudioState(IntentDeviceAudioState::call); break;
        case Audio::micInUse: status->setAudioState(IntentDeviceAudioState::micInUse); break;
        }
    }
    if (device.kind == DeviceKind::headset) {
        auto headset = std::make_shared<IntentDeviceHeadsetState>(std::nullopt, represented->displayString(), std::nullopt);
        headset->setInSmartCase(device.isInSmartCase());
        // The lid is reported only for a headset with a charging case. The device says whether the
        // lid is open and the intent whether it is closed, hence the negation.
        if (device.chargingCase) headset->setChargingCaseLidClosed(!device.caseLidOpened());
        headset->setLeftBudState(budState(device, WexFoundation::BudState::left));
        headset->setRightBudState(budState(device, WexFoundation::BudState::right));
        status->setHeadsetState(std::move(headset));
    }
    return status;
}

// Answers with the full status of a live device. The resolve step can let a missing device through
// when the intent asks for that, so the handling step looks the device up again and does not rely
// on the resolve result.
class GetDeviceStatusHandler final : public GetDeviceStatusIntentHandling {
public:
    explicit GetDeviceStatusHandler(HelperIntentCollaborators collaborators) : collaborators_(std::move(collaborators)) {}

    std::shared_ptr<Response> handleGetDeviceStatus(const Intent& intent) override {
        const auto device = namedDevice(intent.device(), collaborators_);
        // Reached for a device that was let through without a live record, and also for one that
        // has gone since it was resolved.
        if (!device) return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        auto response = std::make_shared<Response>(Response::Code::success, std::nullopt);
        response->setStatus(intentStatus(*device, collaborators_));
        return response;
    }

    // A device no live record has is not found, unless the intent asks to go on without a result.
    GetDeviceStatusDeviceResolutionResult resolveDeviceForGetDeviceStatus(const Intent& intent) override {
        const auto named = intent.device();
        // The caller's own object is returned as resolved, not one rebuilt from the live record.
        if (namedDevice(named, collaborators_)) return GetDeviceStatusDeviceResolutionResult::successWithResolvedIntentDevice(named);
        // The resolution succeeds here even though nothing was found; handleGetDeviceStatus then
        // answers failure.
        if (intent.failureMode() == IntentFailureMode::continueWithoutResult) {
            return GetDeviceStatusDeviceResolutionResult::successWithResolvedIntentDevice(named);
        }
        return GetDeviceStatusDeviceResolutionResult::unsupportedForReason(GetDeviceStatusDeviceUnsupportedReason::deviceNotFound);
    }

    platform::intents::INObjectCollection<IntentDevice> provideDeviceOptionsCollectionForGetDeviceStatus(const Intent&) override {
        // Every live device is offered, whatever its kind and with or without an address, since a
        // status needs neither a headset nor a connection.
        std::vector<std::shared_ptr<IntentDevice>> items;
        for (const auto& device : collaborators_.liveDevices()) items.push_back(intentDevice(device, collaborators_));
        return platform::intents::INObjectCollection<IntentDevice>(std::move(items));
    }

private:
    const HelperIntentCollaborators collaborators_;
};

// Answers with one battery of a live device, chosen by position. A missing device and a missing
// battery have different codes.
class GetDeviceBatteryHandler final : public GetDeviceBatteryIntentHandling {
public:
    explicit GetDeviceBatteryHandler(HelperIntentCollaborators collaborators) : collaborators_(std::move(collaborators)) {}

    std::shared_ptr<Response> handleGetDeviceBattery(const Intent& intent) override {
        const auto device = namedDevice(intent.device(), collaborators_);
        if (!device) return std::make_shared<Response>(Response::Code::deviceNotFound, std::nullopt);
        // Positions are compared after mapping, and the first match is taken. A battery whose
        // position maps to unknown would match a request for unknown, which the resolve step below
        // refuses.
        const auto found = std::find_if(device->batteries.begin(), device->batteries.end(), [&](const auto& battery) {
            return intentPosition(battery.position()) == intent.battery();
        });
        if (found == device->batteries.end()) return std::make_shared<Response>(Response::Code::batteryNotAvailable, std::nullopt);
        auto response = std::make_shared<Response>(Response::Code::success, std::nullopt);
        response->setBattery(intentBattery(*found));
        return response;
    }

    // Checks only that a position was chosen. Whether the device has such a battery is settled in
    // handleGetDeviceBattery, where the device is looked up.
    GetDeviceBatteryBatteryResolutionResult resolveBatteryForGetDeviceBattery(const Intent& intent) override {
        if (intent.battery() == IntentBatteryPosition::unknown) {
            return GetDeviceBatteryBatteryResolutionResult::unsupportedForReason(
                GetDeviceBatteryBatteryUnsupportedReason::batteryNotAvailable);
        }
        return GetDeviceBatteryBatteryResolutionResult::successWithResolvedIntentBatteryPosition(intent.battery());
    }

private:
    const HelperIntentCollaborators collaborators_;
};

// Answers one property of a live headset as a number, so every kind of answer fits one result
// field.
class GetHeadsetStateDetailsHandler final : public GetHeadsetStateDetailsIntentHandling {
public:
    explicit GetHeadsetStateDetailsHandler(HelperIntentCollaborators collaborators)
        : collaborators_(std::move(collaborators)) {}

    // 1 or 0 for the yes-or-no properties; the listening mode's raw value.
    std::shared_ptr<Response> handleGetHeadsetStateDetails(const Intent& intent) override {
        const auto device = namedDevice(intent.device(), collaborators_);
        // A device of another kind is refused here, even when it is live.
        if (!device || device->kind != DeviceKind::headset) return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        // Stays empty when the headset has no value for the property, which becomes a failure.
        // That keeps "not known" apart from "no", which is 0.
        std::optional<double> result;
        const auto yes = [](bool value) { return value ? 1.0 : 0.0; };
        using Property = IntentHeadsetStateProperty;
        using WexFoundation::BudState;
        switch (intent.property()) {
        case Property::leftBudInEar: result = yes(device->inEarState().contains(BudState::left)); break;
        case Property::rightBudInEar: result = yes(device->inEarState().contains(BudState::right)); break;
        case Property::leftBudInCase: result = yes(device->inCaseState().contains(BudState::left)); break;
        case Property::rightBudInCase: result = yes(device->inCaseState().contains(BudState::right)); break;
        case Property::caseLidClosed:
            // Without a charging case there is no lid to report, so the result stays empty. With a
            // case, an open lid gives 0 and a closed one gives 1.
            if (device->chargingCase) result = yes(!device->caseLidOpened());
            break;
        case Property::inSmartCase: result = yes(device->isInSmartCase()); break;
        case Property::connectedToThisMac: result = yes(device->isConnectedToHost); break;
        case Property::audioInUse: result = yes(device->isAudioInUse()); break;
        case Property::listeningMode:
            // A headset that reports no current listening mode leaves the result empty and the
            // intent fails.
            if (device->currentListeningMode) result = static_cast<double>(WexFoundation::rawValue(*device->currentListeningMode));
            break;
        case Property::unknown: break;
        }
        if (!result) return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        auto response = std::make_shared<Response>(Response::Code::success, std::nullopt);
        response->setResult(*result);
        return response;
    }

private:
    const HelperIntentCollaborators collaborators_;
};

// A headset's installed firmware version travels on its accessory channel,
// which this platform does not open: the answer is failure. Its options are
// the live devices.
class GetFirmwareVersionHandler final : public GetFirmwareVersionIntentHandling {
public:
    explicit GetFirmwareVersionHandler(HelperIntentCollaborators collaborators) : collaborators_(std::move(collaborators)) {}

    std::shared_ptr<Response> handleGetFirmwareVersion(const Intent&) override {
        return std::make_shared<Response>(Response::Code::failure, std::nullopt);
    }

    platform::intents::INObjectCollection<IntentDevice> provideDeviceOptionsCollectionForGetFirmwareVersion(const Intent&) override {
        std::vector<std::shared_ptr<IntentDevice>> items;
        for (const auto& device : collaborators_.liveDevices()) items.push_back(intentDevice(device, collaborators_));
        return platform::intents::INObjectCollection<IntentDevice>(std::move(items));
    }

private:
    const HelperIntentCollaborators collaborators_;
};

// Looks up the newest firmware version for a model, not for a device, so no live headset is
// needed. The live headsets serve only to offer models to choose from.
class GetLatestFirmwareVersionHandler final : public GetLatestFirmwareVersionIntentHandling {
public:
    explicit GetLatestFirmwareVersionHandler(HelperIntentCollaborators collaborators)
        : collaborators_(std::move(collaborators)) {}

    std::shared_ptr<Response> handleGetLatestFirmwareVersion(const Intent& intent) override {
        const auto model = intent.model();
        // The lookup uses the model code alone, not the identifier or the display text.
        // intentDevice and the options below both set it.
        const auto code = model ? model->modelCode() : std::nullopt;
        // All that the lookup needs is checked first, including the function itself, because
        // calling an empty std::function throws.
        if (!code || code->empty() || !collaborators_.latestFirmwareVersion) {
            return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        }
        // The answer type is itself optional, so the result has two layers: the outer one is empty
        // when no answer came in time, the inner one when the answer was that there is no version.
        const auto version = awaitAnswer<std::optional<std::string>>(
            [&](auto done) { collaborators_.latestFirmwareVersion(*code, std::move(done)); });
        // Both layers must be checked before the double dereference below; either one being empty
        // is a failure.
        if (!version || !*version) return std::make_shared<Response>(Response::Code::failure, std::nullopt);
        auto response = std::make_shared<Response>(Response::Code::success, std::nullopt);
        response->setDeviceModel(model);
        response->setFirmwareVersion(**version);
        return response;
    }

    platform::intents::INObjectCollection<IntentDeviceModel> provideModelOptionsCollectionForGetLatestFirmwareVersion(
        const Intent&) override {
        std::vector<std::shared_ptr<IntentDeviceModel>> models;
        // Keeps each model once: two headsets of one model and one of another give two choices, in
        // the order they first appear.
        std::set<std::string> seen;
        for (const auto& headset : liveHeadsets(collaborators_)) {
            // The empty test comes first, so a blank model is never entered in the set. insert
            // reports false in second when the model was already there.
            if (headset.model.empty() || !seen.insert(headset.model).second) continue;
            auto model = std::make_shared<IntentDeviceModel>(headset.model, headset.model, std::nullopt);
            model->setModelCode(headset.model);
            models.push_back(std::move(model));
        }
        return platform::intents::INObjectCollection<IntentDeviceModel>(std::move(models));
    }

private:
    const HelperIntentCollaborators collaborators_;
};

// Builds the error for a request that cannot be used, with the same name and number each time, so
// callers can recognise it and only the message varies.
platform::xpc::PlainError wrongArguments(const std::string& reason) {
    return {.name = ScriptingConnection::interfaceName() + ".Error.ArgumentsWrong", .message = reason, .number = 6};
}

} // namespace

// Registers a factory for each intent and returns the registrations to the caller in the order
// they were made. The factories build a new handler whenever they are called, so handlers keep
// nothing from one to the next; lasting state belongs to the collaborators.
std::vector<WexBase::Cancellable> registerHelperIntentHandlers(platform::intents::IntentHandlerRegistry& registry,
                                                               HelperIntentCollaborators collaborators) {
    std::vector<WexBase::Cancellable> registrations;
    // The factory captures its own copy of the collaborators, because it is called after this
    // function has returned. The device actions inside are only weakly held, so these copies do
    // not keep them alive.
    registrations.push_back(registerIntentHandler<GetDevicesListIntentHandling>(
        registry, [collaborators] { return std::make_shared<GetDevicesListHandler>(collaborators); }));
    registrations.push_back(registerIntentHandler<ConnectHeadsetIntentHandling>(
        registry, [collaborators] { return std::make_shared<ConnectHeadsetHandler>(collaborators); }));
    registrations.push_back(registerIntentHandler<DisconnectHeadsetIntentHandling>(
        registry, [collaborators] { return std::make_shared<DisconnectHeadsetHandler>(collaborators); }));
    registrations.push_back(registerIntentHandler<ConnectBluetoothDeviceIntentHandling>(
        registry, [collaborators] { return std::make_shared<ConnectBluetoothDeviceHandler>(collaborators); }));
    registrations.push_back(registerIntentHandler<DisconnectBluetoothDeviceIntentHandling>(
        registry, [collaborators] { return std::make_shared<DisconnectBluetoothDeviceHandler>(collaborators); }));
    registrations.push_back(registerIntentHandler<GetDeviceStatusIntentHandling>(
        registry, [collaborators] { return std::make_shared<GetDeviceStatusHandler>(collaborators); }));
    registrations.push_back(registerIntentHandler<GetDeviceBatteryIntentHandling>(
        registry, [collaborators] { return std::make_shared<GetDeviceBatteryHandler>(collaborators); }));
    registrations.push_back(registerIntentHandler<GetHeadsetStateDetailsIntentHandling>(
        registry, [collaborators] { return std::make_shared<GetHeadsetStateDetailsHandler>(collaborators); }));
    registrations.push_back(registerIntentHandler<GetFirmwareVersionIntentHandling>(
        registry, [collaborators] { return std::make_shared<GetFirmwareVersionHandler>(collaborators); }));
    registrations.push_back(registerIntentHandler<GetLatestFirmwareVersionIntentHandling>(
        registry, [collaborators] { return std::make_shared<GetLatestFirmwareVersionHandler>(collaborators); }));
    // The display handlers need nothing but the display services, so their factories capture just
    // this pointer and share the one object. It may be null, which the handlers check for.
    const auto display = collaborators.display;
    // A class that answers two intents is registered once for each interface. The get and set
    // factories make separate handler objects, which agree because they read and write through the
    // same display services.
    registrations.push_back(registerIntentHandler<GetDarkModeStateIntentHandling>(
        registry, [display] { return std::make_shared<DarkModeHandlers>(display); }));
    registrations.push_back(registerIntentHandler<SetDarkModeStateIntentHandling>(
        registry, [display] { return std::make_shared<DarkModeHandlers>(display); }));
    registrations.push_back(registerIntentHandler<GetNightShiftStateIntentHandling>(
        registry, [display] { return std::make_shared<NightShiftHandlers>(display); }));
    registrations.push_back(registerIntentHandler<SetNightShiftStateIntentHandling>(
        registry, [display] { return std::make_shared<NightShiftHandlers>(display); }));
    registrations.push_back(registerIntentHandler<GetTrueToneStateIntentHandling>(
        registry, [] { return std::make_shared<TrueToneHandlers>(); }));
    registrations.push_back(registerIntentHandler<SetTrueToneStateIntentHandling>(
        registry, [] { return std::make_shared<TrueToneHandlers>(); }));
    // Only the audio functions are copied into the factory, not the whole set of collaborators.
    registrations.push_back(registerIntentHandler<GetSpatialAudioModeIntentHandling>(
        registry, [audio = collaborators.audio] { return std::make_shared<SpatialAudioHandlers>(audio); }));
    registrations.push_back(registerIntentHandler<SetSpatialAudioModeIntentHandling>(
        registry, [audio = collaborators.audio] { return std::make_shared<SpatialAudioHandlers>(audio); }));
    registrations.push_back(registerIntentHandler<GetDisplayBrightnessIntentHandling>(
        registry, [display] { return std::make_shared<BrightnessHandlers>(display); }));
    registrations.push_back(registerIntentHandler<SetDisplayBrightnessIntentHandling>(
        registry, [display] { return std::make_shared<BrightnessHandlers>(display); }));
    return registrations;
}

// Adds the method through which a scripting client runs an intent. It takes one text and returns a
// 64-bit integer and a text; the types declared here must match what the replies below build.
void addRunIntentMethod(ScriptingConnection& connection, std::shared_ptr<platform::intents::IntentHandlerRegistry> registry) {
    // The driver is made once, when the method is added, and shared by all calls; each task holds
    // a reference to it while it runs.
    connection.addMethod(
        {.name = "RunIntent", .arguments = "s", .results = "xs"},
        [driver = std::make_shared<platform::intents::IntentDriver>(std::move(registry))](
            const platform::xpc::PlainCall&, platform::xpc::XPCObject::Array arguments, platform::xpc::PlainReply reply) {
            // The argument list is checked before its first element is read, so a call without
            // arguments gets the same error as one whose argument is not text.
            const auto text = arguments.empty() ? std::nullopt : arguments[0].stringValue();
            if (!text) return reply.fail(wrongArguments("The intent is not text."));
            std::shared_ptr<platform::intents::INIntent> intent;
            try {
                // Reading the JSON and decoding the intent from the known classes can both throw,
                // and both end as the same arguments error with the reason appended. This happens
                // before a task is started, so a malformed intent does not reach a handler.
                intent = platform::intents::INIntent::decode(WexBase::ValueJSON::read(*text), intentClasses());
            } catch (const std::exception& error) {
                return reply.fail(wrongArguments(std::string("The intent does not decode: ") + error.what()));
            }
            // A handler may wait for a headset: never on the main queue.
            WexFoundation::Task<>::start([driver, intent, reply] {
                // The method has already returned when this runs, so the reply is the only way
                // left to tell the caller anything. Exceptions are caught in the task and turned
                // into an error reply, as the caller would otherwise get no answer.
                try {
                    const auto run = driver->run(*intent);
                    // An intent that ran without a response is answered with code 0 and an empty
                    // text, so the reply still has both results.
                    if (!run.response) return reply({platform::xpc::XPCObject::int64(0), platform::xpc::XPCObject::string("")});
                    // The code is sent beside the encoded response, so a client can tell the
                    // outcome without parsing the JSON. An exception while encoding is also caught
                    // below.
                    reply({platform::xpc::XPCObject::int64(run.response->rawCode()),
                           platform::xpc::XPCObject::string(WexBase::ValueJSON::write(run.response->encode()))});
                } catch (const platform::intents::IntentsError& error) {
                    // An error of the intent system itself is reported like wrong arguments,
                    // whereas any other exception gets the separate Failed name below.
                    reply.fail(wrongArguments(error.errorDescription()));
                } catch (const std::exception& error) {
                    reply.fail({.name = ScriptingConnection::interfaceName() + ".Error.Failed", .message = error.what()});
                }
            });
        });
}

} // namespace WexloHelper
