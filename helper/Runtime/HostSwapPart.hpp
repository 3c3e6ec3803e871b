#pragma once

// The helper runtime's Host Swap part: HelperHostSwap over the stores'
// preferences (its keys, its switch and its destinations), this computer's
// host state (LocalHostSwapHostStateProvider over HostDevice::makeCurrent(),
// named as the registry names it), the login session's sleep, the Avahi
// daemon and the feeds' live devices; and the Host Swap picker
// (HelperHostSwapPicker over the live devices and the other computers,
// switching Host Swap on through a preference writer), shown in a window
// where there is a display.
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
#include <string_view>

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

private:
    HelperHostSwap hostSwap_;
    // Shared with the window's posted show, which may run as the runtime ends.
    std::shared_ptr<WexUI::HostSwapPickerWindowPresenter> picker_;
};

} // namespace WexloHelper
