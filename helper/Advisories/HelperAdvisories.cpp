/*
 * Turns the state of Bluetooth and Wi-Fi into one current advisory and fits its buttons to this
 * desktop. The state objects feed the manager and the manager feeds a mirror; what leaves through
 * advisory() or an observer first passes Parts::shown(). The mirror exists only after activate():
 * before that advisory() is empty, while observeAdvisory() activates by itself.
 */
#include "helper/Advisories/HelperAdvisories.hpp"

#include "helper/Localization/HelperStrings.hpp"

#include "WexCore/Discovery/BluetoothStateManager.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "WexCore/Wireless/InoperableStateAdvisoryManager.hpp"
#include "WexCore/Wireless/SystemSettingsLauncher.hpp"
#include "WexCore/Wireless/WirelessStateProvider.hpp"
#include "platform/bluetooth/BluezAdapterPower.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/le/BluezCentral.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/network/WiFiPower.hpp"

#include <stdexcept>

namespace WexloHelper {

// The order of the members matters: options is filled first and read by the initialisers after it,
// wireless is built from bluetooth, and manager from wireless. Destruction runs the other way, so
// alive goes first and the mirror goes before the manager it was made from.
struct HelperAdvisories::Parts {
    explicit Parts(Options given)
        : options(std::move(given)),
          bluez(options.connectBluez ? options.connectBluez() : platform::bluetooth::BluezObjectManager::connectIfAvailable()),
          wifi(options.wifi ? options.wifi : platform::network::WiFiPower::make({})),
          bluetooth({
              .makeBackend = [bluez = bluez]() -> std::shared_ptr<platform::bluetooth::le::Central> {
                  if (!bluez) return nullptr;
                  return platform::bluetooth::le::BluezCentral::create(bluez);
              },
              .queue = platform::dispatch::mainQueue(),
              .mayActivate = [] { return true; },
              .isVirtualMachine = [] { return false; },
          }),
          wireless(wifi, bluetooth, {.activatesBluetooth = [] { return true; }}),
          manager(wireless, options.multiHostEnabled, {.isVirtualMachine = options.isVirtualMachine}) {}

    const Options options;
    const std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez;
    const std::shared_ptr<platform::network::WiFiPower> wifi;
    WexCore::BluetoothStateManager bluetooth;
    WexCore::WirelessStateProvider wireless;
    WexCore::InoperableStateAdvisoryManager manager;
    std::optional<WexCore::ObservableInoperableStateAdvisoryManager> mirror;
    // Buttons handed out by shown() hold this weakly. Once Parts is gone the lock fails, and a
    // button still on display does nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // Powers the adapter; when BlueZ refuses, the settings where the user can.
    void turnOnBluetooth() const {
        // Copies say instead of capturing this, because a refusal may be handled on the main queue
        // after Parts is gone.
        const auto openSettings = [say = options.say](const std::string& why) {
            WexCore::CoreDiskLog::advisories().log("Bluetooth was not switched on: " + why);
            say("Bluetooth was not switched on (" + why + "): opening the Bluetooth settings");
            if (!WexCore::SystemSettingsLauncher::openBluetoothSettings())
                WexCore::CoreDiskLog::advisories().log("No Bluetooth settings to open on this desktop");
        };
        WexCore::CoreDiskLog::advisories().log("Turn on Bluetooth");
        if (!bluez) return openSettings("no system bus");
        platform::bluetooth::powerOnFirstAdapter(*bluez, [openSettings](const std::optional<std::string>& failure) {
            // Success needs no step here. A failure is passed to the main queue before anything is
            // said or opened.
            if (failure) platform::dispatch::mainQueue().async([openSettings, why = *failure] { openSettings(why); });
        });
    }

    // Works on its own copy, so the mirror's advisory keeps its original actions. The three
    // Bluetooth ids get a single new button in place of theirs, "wifiHostSwap" loses its buttons
    // only when the radio cannot be enabled from here, and other ids pass unchanged.
    std::optional<WexCore::InoperableStateAdvisory> shown(std::optional<WexCore::InoperableStateAdvisory> advisory) const {
        if (!advisory) return advisory;
        const auto& id = advisory->id;
        if (id == "bluetooth" || id == "bluetoothHostSwap" || id == "bluetoothAndWiFiHostSwap") {
            advisory->actions = {WexCore::InoperableStateAdvisory::Action::make(
                HelperStrings::advisoryTurnOnBluetooth(), [this, alive = std::weak_ptr<bool>(alive)] {
                    if (alive.lock()) turnOnBluetooth();
                })};
        } else if (id == "wifiHostSwap" && !wifi->canEnable()) {
            advisory->actions.clear();
        }
        return advisory;
    }
};

HelperAdvisories::HelperAdvisories(Options options) {
    if (!options.multiHostEnabled) throw std::invalid_argument("HelperAdvisories needs Host Swap's switch");
    parts_ = std::make_unique<Parts>(std::move(options));
}

// Off the main queue, the empty sync returns only once it has had its turn there, and parts_ is
// destroyed after this body. On the main queue a sync would wait for itself, so it is skipped.
HelperAdvisories::~HelperAdvisories() {
    // The Bluetooth state's queued updates hold it by reference: they run first.
    if (!platform::dispatch::mainQueue().isCurrent()) platform::dispatch::mainQueue().sync([] {});
}

void HelperAdvisories::activate() {
    if (parts_->mirror) return;
    // The mirror is attached before the manager starts, so it is there for the first advisory. Its
    // presence also marks activation, which makes a second call return early.
    parts_->mirror.emplace(parts_->manager);
    parts_->manager.activate();
}

std::optional<WexCore::InoperableStateAdvisory> HelperAdvisories::advisory() const {
    return parts_->mirror ? parts_->shown(parts_->mirror->advisory()) : std::nullopt;
}

WexBase::Cancellable HelperAdvisories::observeAdvisory(
    std::function<void(const std::optional<WexCore::InoperableStateAdvisory>&)> observer) {
    if (!parts_->mirror) activate();
    // The wrapper borrows Parts by plain pointer; the mirror that calls it lives in the same
    // Parts. Observers thus get the same buttons as callers of advisory().
    return parts_->mirror->observeAdvisory(
        [parts = parts_.get(), observer = std::move(observer)](const std::optional<WexCore::InoperableStateAdvisory>& advisory) {
            observer(parts->shown(advisory));
        });
}

} // namespace WexloHelper
