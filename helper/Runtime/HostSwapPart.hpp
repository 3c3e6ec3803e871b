#pragma once

// The helper runtime's Host Swap part: HelperHostSwap over the stores'
// preferences (its keys, its switch and its destinations), this computer's
// host state (LocalHostSwapHostStateProvider over HostDevice::makeCurrent(),
// named as the registry names it), the login session's sleep, the Avahi
// daemon and the feeds' live devices. Transfers use the classic client of
// the feeds, find this computer's headsets in the live devices, show their
// states in the action HUD and a re-pairing's outcome as a desktop
// notification. The Host Swap picker (HelperHostSwapPicker over the live
// devices and the other computers, switching Host Swap on through a
// preference writer) shows in a window where there is a display.
//
// GUARANTEES
// - start() (once the helper serves) follows Host Swap's switch; stop()
//   ends the channel and joins its threads.
// - showPicker() may be called from any thread: the window is shown on the
//   main queue; without a display it says why not.
//
//   HostSwapPart hostSwap(feedsAndStore, deviceChanges, say);
//   hostSwap.start();
//   hostSwap.stop();

#include "helper/HostSwap/HelperHostSwap.hpp"
#include "helper/Runtime/DeviceChangeConsumersPart.hpp"
#include "helper/Runtime/FeedsAndStorePart.hpp"

#include "WexBase/Outcome.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace WexUI {
class HostSwapPickerWindowPresenter;
}

namespace WexloHelper {

class HostSwapPart {
public:
    HostSwapPart(FeedsAndStorePart& feedsAndStore, DeviceChangeConsumersPart& deviceChanges,
                 std::function<void(std::string_view)> say, bool showsWindows = false);
    ~HostSwapPart();
    HostSwapPart(const HostSwapPart&) = delete;
    HostSwapPart& operator=(const HostSwapPart&) = delete;

    void start() { hostSwap_.start(); }
    void stop() { hostSwap_.stop(); }
    WexBase::Outcome<void> showPicker();
    // The other computers for the tray and the picker.
    HelperHostSwap& hostSwap() { return hostSwap_; }

    // The paired computers a headset of this computer can move to: those of
    // hostSwap().computers(), their ids and names, while Host Swap is on.
    std::vector<std::pair<std::string, std::string>> transferDestinations() const;
    // Why a headset can move to none of them (plain text): Host Swap off or
    // still starting, no Bluetooth, no local network registry, no other computer paired, or
    // none of them seen yet.
    std::string noTransferDestinationReason() const;
    // Starts moving the headset to that computer; a refusal shows in the
    // action HUD.
    void transfer(const WexFoundation::Device& peripheral, const std::string& destinationID);
    std::shared_ptr<WexUI::HostSwapTransferDriver> transfers() const { return hostSwap_.transfers(); }

private:
    const WexCore::ProcessStores& stores_;
    WexUI::WexServicesCoordinator& coordinator_;
    HelperHostSwap hostSwap_;
    // Shared with the window's posted show, which may run as the runtime ends.
    std::shared_ptr<WexUI::HostSwapPickerWindowPresenter> picker_;
};

} // namespace WexloHelper
