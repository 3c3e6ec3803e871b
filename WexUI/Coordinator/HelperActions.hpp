#pragma once

// The actions the helper registers: one for every identifier of
// ActionIdentifiers.hpp (ActionIdentifier::all), each over the service that
// does what its name says. Scripting and the tray run them by identifier
// through the coordinator's AutomationService.
//
// GUARANTEES
// - registerHelperActions() registers an action under every identifier of
//   ActionIdentifier::all; call it on the main queue (the registry's).
// - perform() blocks its worker until the service has answered (a
//   connection at most 120 s, another request 35 s, as the device actions'
//   client waits; then it fails), then calls the context's actionFinished()
//   once: done when it succeeded, else an error of HelperActionsDomain
//   whose message is a sentence the user can read. An error the device
//   actions answer, and a DomainError a service throws, reach the context
//   as they are; anything else thrown fails the action (failed) with its
//   description; nothing escapes perform(). A collaborator left empty fails
//   its action with notRunning and a message naming what is missing.
// - Each action's title is its keyboard shortcut's; every action flashes
//   the menu-bar icon.
//
// WHAT EACH DOES
//   ShowProxCard              Collaborators::showProxCard
//   ConnectToNearestDevice    the device actions' connect with the nearest headset
//   ConnectToFavoriteDevice   the same with the favourite headset (their
//                             failure's reason, or that it was cancelled)
//   DisconnectFromDevice      the device actions' disconnect of the first live
//                             headset connected to this computer
//   ToggleListeningMode       that headset moves to the next mode of its cycle
//                             (Collaborators::nextListeningMode), set through
//                             the device actions; the action HUD shows the mode
//   ToggleNightShift          the display features controller's night light
//                             on or off (on the main queue; done once the
//                             switch has gone to the desktop)
//   ToggleDarkMode            the display services' theme, light or dark
//   ToggleAudioInputLock      audioDeviceInputLockEnabled flipped with the
//                             preference's locked modify; the action HUD
//                             shows it when it turns on
//   ShowDevicesList           the settings application at its devices pane
//   SwitchMouseOrTrackpadToThisMac
//                             Collaborators::showHostSwapPicker
//   ShowDesktopWidgets        Collaborators::showDesktopWidgets
//   ShowNowPlayingHUD         Collaborators::showNowPlayingHUD
//   ToggleMicInput            that headset's microphone input to this
//                             computer on or off (Collaborators::toggleMicInput)
//   ToggleSpatialAudioMode    the output's next Spatial Audio mode
//                             (Collaborators::toggleSpatialAudioMode)
//   ToggleTrueTone            fails: Linux displays have no True Tone
//
//   registerHelperActions(*registry, {.deviceActions = coordinator.deviceActions(), ...});
//   automation.run("ToggleDarkMode", [](WexBase::Outcome<void> outcome) { ... });

#include "WexUI/DeviceActions/DeviceActionsService.hpp"
#include "WexUI/HUD/ActionHUDContent.hpp"

#include "WexCore/Preferences/ActionRegistry.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Settings/SettingsKeyBacked.hpp"
#include "platform/display/DisplayServices.hpp"

namespace WexCore {
class DisplayFeaturesController;
}

#include "WexBase/Outcome.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WexUI {

// Why a helper action did not do what was asked; the message is the
// sentence the user reads.
struct HelperActionsDomain {
    enum class Code : std::int64_t {
        // What the action runs over is not running in this helper.
        notRunning = 1,
        // No device or headset is there to act on.
        noDevice = 2,
        // The service did not answer within its bound.
        noAnswer = 3,
        // The connection was cancelled.
        cancelled = 4,
        // The service tried and failed; the message says why.
        failed = 5,
        // This desktop has nothing the action could switch.
        unsupported = 6,
        // The desktop's own settings turned the feature off.
        turnedOff = 7,
        // There is nothing to show (nothing plays).
        nothingToShow = 8,
    };

    // "<vendor prefix>.HelperActions".
    static const std::string& name();
    static WexBase::DomainError error(Code code, std::string message);
};

struct HelperActionCollaborators {
    // Done when an operation did what was asked, else why not.
    using Outcome = WexBase::Outcome<void>;

    // Shows the proximity card; called on the action's worker.
    // Shows the nearest live device's card; false when none is near.
    std::function<bool()> showProxCard{};
    // The coordinator's device actions (connections, listening modes).
    std::shared_ptr<DeviceActionsService> deviceActions{};
    // The live devices, as the coordinator's feed holds them.
    std::function<std::vector<WexFoundation::Device>()> liveDevices{};
    // The mode after the headset's current one in its cycle, the current one
    // read from the classic service; throws with the reason.
    std::function<WexFoundation::ListeningMode(const WexFoundation::WCBluetoothAddress&)> nextListeningMode{};
    std::shared_ptr<platform::display::DisplayServices> display{};
    // The night light as the tray shows it; activated on the main queue.
    std::shared_ptr<WexCore::DisplayFeaturesController> displayFeatures{};
    // The audio router's switches; each throws with the reason.
    std::function<void(const WexFoundation::WCBluetoothAddress&)> toggleMicInput{};
    std::function<void()> toggleSpatialAudioMode{};
    // The preference audioDeviceInputLockEnabled.
    std::shared_ptr<WexFoundation::SettingsKeyBacked<bool>> audioInputLock{};
    // Starts the settings application with a settings link
    // (WUISettingsDeepLink.hpp); the completion hears whether it started.
    std::function<void(std::string_view link, std::function<void(bool started)>)> openSettingsLink{};
    // Shows the desktop widgets.
    std::function<Outcome()> showDesktopWidgets{};
    // Raises an action-HUD event (the HUD decides whether it shows); empty: none.
    std::function<void(WexCore::ActionHUDTriggerEvent, ActionHUDValue)> showActionHUD{};
    // Shows the Now Playing HUD with the current item; the reason when it cannot.
    std::function<Outcome()> showNowPlayingHUD{};
    // Shows the Host Swap picker; the reason when it cannot.
    std::function<Outcome()> showHostSwapPicker{};
};

// The settings links the actions open.
inline constexpr std::string_view kDevicesPaneLink = "wexlo://selectTab?id=devices";

void registerHelperActions(WexCore::ActionRegistry& registry, HelperActionCollaborators collaborators);

} // namespace WexUI
