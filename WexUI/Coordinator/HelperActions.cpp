/*
 * Builds a table from action identifier to a blocking function and registers a HelperAction for
 * each entry. When an action performs, its function checks the collaborators it needs, calls the
 * service and, where the service answers through a reply, waits in awaitReply() for a bounded
 * time. The result comes back as an Outcome, and a thrown exception is turned into one, so the
 * context hears of success and failure in the same way. The actions share one constant set of
 * collaborators. Night light work hops to the main queue from the worker.
 */
#include "WexUI/Coordinator/HelperActions.hpp"

#include "WexCore/Display/DisplayFeaturesController.hpp"
#include "WexCore/Preferences/ActionIdentifiers.hpp"
#include "WexCore/Preferences/KeyboardShortcut.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <map>
#include <utility>

namespace WexUI {

namespace {

using Outcome = HelperActionCollaborators::Outcome;
using Perform = std::function<Outcome()>;
using ActionCode = HelperActionsDomain::Code;
using WexFoundation::Device;
using WexFoundation::WCBluetoothAddress;
namespace Identifier = WexCore::ActionIdentifier;

WexBase::DomainError fails(ActionCode code, std::string message) { return HelperActionsDomain::error(code, std::move(message)); }

// A thrown cause as the action's error: a DomainError as it is, anything
// else failed with its description.
WexBase::DomainError thrownCause(const std::exception& error) {
    // Tested first so that a typed error keeps its own domain and code; the two fallbacks below
    // put their text under this file's domain with the code failed.
    if (const auto* typed = dynamic_cast<const WexBase::DomainError*>(&error)) {
        return WexBase::DomainError(typed->domain(), typed->code(), typed->errorDescription());
    }
    if (const auto* described = dynamic_cast<const WexBase::Error*>(&error)) return fails(ActionCode::failed, described->errorDescription());
    return fails(ActionCode::failed, error.what());
}

// The keyboard shortcut's title of the action, else its identifier.
std::string titleOf(std::string_view identifier) {
    // The shortcuts are searched at each call and the first one with this identifier gives the
    // title. An action without a default shortcut still gets a non-empty title as long as its
    // identifier is not empty.
    for (const auto& shortcut : WexCore::KeyboardShortcut::defaultShortcuts()) {
        if (shortcut.actionIdentifier == identifier) return shortcut.title();
    }
    return std::string(identifier);
}

// Adapts one function of the table to the registry's Action interface. Both fields are constant,
// so the object itself holds nothing that changes between runs.
class HelperAction final : public WexCore::Action {
public:
    // The identifier is copied into a string, so the action does not depend on the storage behind
    // the view it was made from.
    HelperAction(std::string_view identifier, Perform perform) : identifier_(identifier), perform_(std::move(perform)) {}

    std::string identifier() const override { return identifier_; }
    std::string title() const override { return titleOf(identifier_); }
    // Blocks the calling worker until the function returns. The stop token is left unnamed because
    // it is not consulted: a run ends by its answer, its error or its time bound.
    void perform(WexCore::ActionContext& context, std::stop_token) override {
        Outcome outcome;
        try {
            outcome = perform_();
        } catch (const std::exception& error) {
            outcome = thrownCause(error);
        }
        // Stands outside the try block, so an exception from the context's own handler is not
        // caught here and reported as a second outcome of the action.
        context.actionFinished(std::move(outcome));
    }

private:
    const std::string identifier_;
    const Perform perform_;
};

// Waits on this worker for the one answer a service gives through its reply,
// at most the bound (the device actions' client waits as long); none after it.
template <class T, class Call>
std::optional<T> awaitReply(std::chrono::seconds bound, Call&& call) {
    // The promise is shared with the reply closure because the answer may come after the wait has
    // given up and this frame is gone. Sharing also keeps the closure copyable, which
    // std::function requires and a captured promise would prevent.
    auto promise = std::make_shared<std::promise<T>>();
    auto answer = promise->get_future();
    // A second answer is dropped.
    call([promise, answered = std::make_shared<std::atomic<bool>>(false)](T value) {
        // exchange() returns the earlier value, so only the first caller sees false and sets the
        // promise. Without the flag a second set_value() would throw std::future_error in the
        // service's thread.
        if (!answered->exchange(true)) promise->set_value(std::move(value));
    });
    // The local pointer keeps the promise alive during the wait, so a service that drops its reply
    // unused shows up here as a timeout and not as a broken promise.
    if (answer.wait_for(bound) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

// These bounds limit only how long the worker waits. When one runs out, the request already handed
// to the service is not withdrawn, and a late answer is ignored.
constexpr std::chrono::seconds kConnectBound{120};
constexpr std::chrono::seconds kRequestBound{35};
WexBase::DomainError noAnswer() { return fails(ActionCode::noAnswer, "The request got no answer in time."); }
WexBase::DomainError deviceActionsNotRunning() { return fails(ActionCode::notRunning, "The helper's device actions are not running."); }
WexBase::DomainError audioRouterNotRunning() { return fails(ActionCode::notRunning, "The helper's audio router is not running."); }

// The first live headset connected to this computer with a Bluetooth address.
std::optional<Device> connectedHeadset(const HelperActionCollaborators& services) {
    // Callers test liveDevices first, since calling an empty std::function throws. It returns the
    // list by value, so the match can be moved out of it. The size test lets callers build a
    // WCBluetoothAddress from exactly six bytes.
    for (auto& device : services.liveDevices()) {
        if (device.kind == WexFoundation::DeviceKind::headset && device.isConnectedToHost && device.address.size() == 6) {
            return std::move(device);
        }
    }
    return std::nullopt;
}

// Shared by the nearest and the favourite action, which differ only in the target; the device
// actions work out which headset that is. The request carries neither a listening mode nor a
// microphone state.
Outcome connectHeadset(const HelperActionCollaborators& services, WexCore::HeadsetConnectionRequest::Target target) {
    if (!services.deviceActions) return deviceActionsNotRunning();
    const WexCore::HeadsetConnectionRequest request(std::move(target), std::nullopt, std::nullopt);
    const auto response = awaitReply<ConnectionResponse>(
        kConnectBound, [&](auto reply) { services.deviceActions->connect(request, std::move(reply)); });
    if (!response) return noAnswer();
    // The response holds one of several alternatives. Failure and Cancelled become errors with
    // different codes, and what remains counts as connected.
    if (const auto* failure = std::get_if<ConnectionResponse::Failure>(&response->value())) {
        return fails(ActionCode::failed, failure->reason);
    }
    if (std::holds_alternative<ConnectionResponse::Cancelled>(response->value())) {
        return fails(ActionCode::cancelled, "The connection was cancelled.");
    }
    return {};
}

Outcome disconnectHeadset(const HelperActionCollaborators& services) {
    if (!services.deviceActions || !services.liveDevices) return deviceActionsNotRunning();
    const auto headset = connectedHeadset(services);
    if (!headset) return fails(ActionCode::noDevice, "There is no connected headset to disconnect.");
    const auto disconnected = awaitReply<bool>(kRequestBound, [&](auto reply) {
        services.deviceActions->disconnect(WCBluetoothAddress(headset->address), std::move(reply));
    });
    // Two levels are tested: an empty optional means that no answer came within the bound, while a
    // contained false means that the service answered and the headset stayed connected.
    if (!disconnected) return noAnswer();
    if (!*disconnected) return fails(ActionCode::failed, headset->defaultDisplayName() + " did not disconnect.");
    return {};
}

Outcome toggleListeningMode(const HelperActionCollaborators& services) {
    if (!services.deviceActions || !services.liveDevices || !services.nextListeningMode) {
        return deviceActionsNotRunning();
    }
    const auto headset = connectedHeadset(services);
    if (!headset) return fails(ActionCode::noDevice, "Couldn't find a connected headset for listening mode change.");
    // May throw, for example when the current mode cannot be read; perform() then reports that
    // reason and no mode is set.
    const auto next = services.nextListeningMode(WCBluetoothAddress(headset->address));
    const auto result = awaitReply<WexBase::Outcome<Device>>(
        kRequestBound, [&](auto reply) { services.deviceActions->setListeningMode(next, *headset, std::move(reply)); });
    if (!result) return noAnswer();
    // The device actions' own cause, as they answered it.
    if (const auto* failure = result->error()) return *failure;
    // Reached only after the device actions confirmed the change, so the HUD does not announce a
    // mode that failed to apply. Without a HUD the action still succeeds.
    if (services.showActionHUD) {
        services.showActionHUD(WexCore::ActionHUDTriggerEvent::listeningMode, {.text = listeningModeTitle(next)});
    }
    return {};
}

Outcome toggleMicInput(const HelperActionCollaborators& services) {
    if (!services.liveDevices || !services.toggleMicInput) return audioRouterNotRunning();
    const auto headset = connectedHeadset(services);
    if (!headset) return fails(ActionCode::noDevice, "Couldn't find a connected headset to switch the microphone input of.");
    // There is no reply to wait for: the switch reports failure by throwing, which perform()
    // catches, so a plain return counts as done.
    services.toggleMicInput(WCBluetoothAddress(headset->address));
    return {};
}

Outcome toggleSpatialAudioMode(const HelperActionCollaborators& services) {
    if (!services.toggleSpatialAudioMode) return audioRouterNotRunning();
    // Works like the microphone switch, with a return as success and an exception as failure, but
    // needs no connected headset.
    services.toggleSpatialAudioMode();
    return {};
}

Outcome toggleNightLight(const std::shared_ptr<WexCore::DisplayFeaturesController>& features) {
    const auto unsupported = [] { return fails(ActionCode::unsupported, "This desktop has no night light that Wexlo can switch."); };
    if (!features) return unsupported();
    // The controller is main-queue state.
    const Outcome outcome = platform::dispatch::waitOnMain([&]() -> Outcome {
        // The checks, the read and the write share one block on the main queue, so no other
        // main-queue work can change the state between reading and flipping it. Availability comes
        // first, because the user's setting means nothing where there is no night light.
        if (!features->isNightShiftAvailable().value()) return unsupported();
        // Switched off in the desktop's settings, the night light ignores a switch for today.
        // (Read from the value itself: the controls' disable flag follows it one turn later.)
        auto state = features->nightShift().value();
        if (!state.isUserEnabled) {
            return fails(ActionCode::turnedOff, "The night light is turned off in the desktop's display settings.");
        }
        // Flips one field of a copy and hands the whole value back, so the other night light
        // settings stay as they were read.
        state.isActive = !state.isActive;
        features->setNightShift(state);
        return {};
    });
    // The write-back runs next on the main queue: done once it has gone out.
    if (outcome.hasValue()) platform::dispatch::waitOnMain([] {});
    // On failure nothing was switched, so the second hop to the main queue is skipped and the
    // error returns at once.
    return outcome;
}

Outcome toggleTheme(platform::display::DisplayServices* display) {
    // A null service, missing theme functions and a theme that cannot be read all end as an empty
    // optional, so one test below covers the three.
    const auto theme = display && display->hasThemeFunctions() ? display->theme() : std::nullopt;
    if (!theme) return fails(ActionCode::unsupported, "This desktop does not let Wexlo switch between light and dark appearance.");
    // A theme of 1 becomes 0 and anything else becomes 1, so two runs starting from 0 go to 1 and
    // back to 0.
    display->setTheme(*theme == 1 ? 0 : 1);
    return {};
}

Outcome openSettings(const HelperActionCollaborators& services, std::string_view link) {
    if (!services.openSettingsLink) return fails(ActionCode::notRunning, "The helper cannot start the Wexlo settings application.");
    const auto started =
        awaitReply<bool>(kRequestBound, [&](auto reply) { services.openSettingsLink(link, std::move(reply)); });
    // A timeout and an answer of false give the same message, unlike the requests above, which
    // report a missing answer as noAnswer.
    if (!started || !*started) return fails(ActionCode::failed, "The Wexlo settings application could not be started.");
    return {};
}

// Each closure holds a share of the collaborators, which therefore live as long as any action
// does. Collaborators are tested when an action runs and not here, so an action with an empty one
// is still registered and can say what is missing. The keys are views, so the identifiers must
// outlive the map.
std::map<std::string_view, Perform> actionTable(std::shared_ptr<const HelperActionCollaborators> services) {
    using Target = WexCore::HeadsetConnectionRequest::Target;
    // Makes an action that can only fail. The code and reason are copied into the closure, and
    // each run builds a fresh error from them.
    const auto failsWith = [](ActionCode code, std::string reason) { return [code, reason] { return Outcome(fails(code, reason)); }; };
    return {
        {Identifier::showProxCard,
         [services]() -> Outcome {
             if (!services->showProxCard) return fails(ActionCode::notRunning, "The helper has no proximity card to show.");
             if (!services->showProxCard()) return fails(ActionCode::noDevice, "No device is near enough to show its card.");
             return {};
         }},
        {Identifier::connectToNearestDevice, [services] { return connectHeadset(*services, Target::nearest()); }},
        {Identifier::connectToFavoriteDevice, [services] { return connectHeadset(*services, Target::favorite()); }},
        {Identifier::disconnectFromDevice, [services] { return disconnectHeadset(*services); }},
        {Identifier::showDevicesList, [services] { return openSettings(*services, kDevicesPaneLink); }},
        {Identifier::toggleMicInput, [services] { return toggleMicInput(*services); }},
        {Identifier::toggleListeningMode, [services] { return toggleListeningMode(*services); }},
        {Identifier::toggleSpatialAudioMode, [services] { return toggleSpatialAudioMode(*services); }},
        {Identifier::toggleTrueTone,
         failsWith(ActionCode::unsupported,
                   "True Tone has no counterpart on Linux: no display here adapts its colours to the room's light.")},
        {Identifier::toggleNightShift, [services] { return toggleNightLight(services->displayFeatures); }},
        {Identifier::toggleDarkMode, [services] { return toggleTheme(services->display.get()); }},
        {Identifier::showNowPlayingHUD,
         [services]() -> Outcome {
             if (!services->showNowPlayingHUD) return fails(ActionCode::notRunning, "The helper has no Now Playing HUD to show.");
             return services->showNowPlayingHUD();
         }},
        {Identifier::toggleAudioInputLock,
         [services]() -> Outcome {
             if (!services->audioInputLock) return fails(ActionCode::notRunning, "The helper's preferences are not available.");
             bool enabled = false;
             // The flip happens inside modify() on the stored value, and the new value is copied
             // out: false becomes true and sets enabled, true becomes false and clears it. Reading
             // first and writing later could lose another writer's change.
             services->audioInputLock->modify([&enabled](bool& value) { enabled = value = !value; });
             if (enabled && services->showActionHUD) services->showActionHUD(WexCore::ActionHUDTriggerEvent::audioInputLock, {});
             return {};
         }},
        {Identifier::showDesktopWidgets,
         [services]() -> Outcome {
             if (!services->showDesktopWidgets) return fails(ActionCode::notRunning, "The helper runs without its widget host.");
             return services->showDesktopWidgets();
         }},
        {Identifier::hostSwapPicker,
         [services]() -> Outcome {
             if (!services->showHostSwapPicker) return fails(ActionCode::notRunning, "The helper has no Host Swap picker to show.");
             return services->showHostSwapPicker();
         }},
    };
}

} // namespace

// The name is composed once, at the first call, and the static keeps the returned reference valid
// afterwards.
const std::string& HelperActionsDomain::name() {
    static const std::string domain = WexBase::BuildIdentity::identifier("HelperActions");
    return domain;
}

WexBase::DomainError HelperActionsDomain::error(Code code, std::string message) {
    return WexBase::DomainError(name(), code, std::move(message));
}

void registerHelperActions(WexCore::ActionRegistry& registry, HelperActionCollaborators collaborators) {
    // The map is a temporary that lives until the loop ends, so its functions can be moved out.
    // Its keys are constant and are copied by HelperAction instead.
    for (auto& [identifier, perform] : actionTable(std::make_shared<const HelperActionCollaborators>(std::move(collaborators)))) {
        registry.registerAction(std::make_shared<HelperAction>(identifier, std::move(perform)));
    }
}

} // namespace WexUI
