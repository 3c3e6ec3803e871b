#pragma once

// When the action HUD shows, what it shows and when it goes. Qt-free: it
// hands ActionHUDContent to an ActionHUDPresenter.
//
// EVENTS
// - show(event, value) is the one way in: whoever applies a volume or
//   brightness change, toggles a listening mode or the audio input lock, or
//   sees a device change raises its event here.
// - deviceChanged() turns a live device's change into its event
//   (actionHUDEvent(), a pure rule): a headset's or accessory's connection
//   to this computer made (bluetoothConnected) or ended
//   (bluetoothDisconnected; a phone's cable or network connection raises
//   neither), or the charging
//   case of one of this user's headsets opened (headsetCaseOpened); the
//   device's display name is the title. A connected headset's listening
//   mode changed from one known mode to another (on the headset itself, or
//   by this computer) raises listeningMode with the mode's title, as the
//   ToggleListeningMode action's own does (the two show once). Found or
//   lost devices raise nothing. It takes the changes of this computer's
//   devices (WexServicesCoordinator::localDeviceChanges()): records relayed
//   by another host do not reach it.
// - connectionChanged() raises bluetoothConnected or bluetoothDisconnected
//   for a headset or an accessory, titled with its display name: the classic
//   stack's own connection events (BluetoothClassicClient's deviceConnected
//   and deviceDisconnected), which the live devices do not carry as a change
//   (a classic device is found when it connects and lost when it
//   disconnects; one found already connected at the start is no connection).
//
// GUARANTEES
// - An event shows only while Options::isEnabled says so for it (read at
//   each event, so the preferences apply without a restart); show()
//   answers whether it did.
// - A new event replaces what shows and starts the hang time again; the HUD
//   hides Options::hangTime after the last event on the queue's clock, or
//   at dismiss(). The same content twice reaches the presenter once.
// - Every public member may be called on any thread; the work runs on the
//   queue given to make(), which is also where the presenter is called.
//
//   auto hud = ActionHUDController::make(mainQueue(), presenter, {.isEnabled = enabledInPreferences});
//   hud->show(ActionHUDTriggerEvent::volume, {.text = "Kim's Buds", .level = 0.5});
//   hud->deviceChanged(previous, current);   // from the live devices
//   hud->connectionChanged(device, true);     // from the classic client's events

#include "WexUI/HUD/ActionHUDPresenter.hpp"

#include "WexFoundation/Device/Device.hpp"
#include "WexUI/Presentation/PresentationTimer.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace WexUI {

// The event a live device's change raises, if any (see EVENTS).
std::optional<WexCore::ActionHUDTriggerEvent> actionHUDEvent(const std::optional<WexFoundation::Device>& previous,
                                                             const std::optional<WexFoundation::Device>& current,
                                                             bool isOwnDevice);

class ActionHUDController : public std::enable_shared_from_this<ActionHUDController> {
public:
    using Device = WexFoundation::Device;
    using Event = WexCore::ActionHUDTriggerEvent;

    struct Options {
        std::function<bool(Event)> isEnabled = [](Event) { return true; };
        // This user's device: paired with this computer by default.
        std::function<bool(const Device&)> isOwnDevice = [](const Device& device) { return device.isPaired; };
        // The name the HUD shows for a device (plain text).
        std::function<std::string(const Device&)> displayName = [](const Device& device) {
            return device.defaultDisplayName();
        };
        platform::dispatch::Clock::Duration hangTime = std::chrono::seconds(2);
    };

    static std::shared_ptr<ActionHUDController> make(platform::dispatch::DispatchQueue queue,
                                                     std::shared_ptr<ActionHUDPresenter> presenter, Options options);

    bool show(Event event, ActionHUDValue value);
    // One live device changed: previous is none when it was found, current none when it went.
    void deviceChanged(std::optional<Device> previous, std::optional<Device> current);
    // A Bluetooth connection of this computer was made (connected) or ended.
    void connectionChanged(Device device, bool connected);
    void dismiss();

private:
    ActionHUDController(platform::dispatch::DispatchQueue queue, std::shared_ptr<ActionHUDPresenter> presenter, Options options);
    // On the queue.
    void present(ActionHUDContent content);
    void hide();

    const platform::dispatch::DispatchQueue queue_;
    const std::shared_ptr<ActionHUDPresenter> presenter_;
    const Options options_;
    // Confined to queue_.
    std::optional<ActionHUDContent> shown_{};
    PresentationTimer hideTimer_;
};

} // namespace WexUI
