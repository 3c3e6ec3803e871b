#pragma once

// The helper runtime's Host Swap part: HelperHostSwap over the stores'
// preferences (its keys, its switch and its destinations), this computer's
// host state (LocalHostSwapHostStateProvider over HostDevice::makeCurrent(),
// named as the registry names it), the login session's sleep, the Avahi
// daemon and the feeds' live devices.
//
// GUARANTEES
// - start() (once the helper serves) follows Host Swap's switch; stop()
//   ends the channel and joins its threads.
//
//   HostSwapPart hostSwap(feedsAndStore, deviceChanges, say);
//   hostSwap.start();
//   hostSwap.stop();

#include "helper/HostSwap/HelperHostSwap.hpp"
#include "helper/Runtime/DeviceChangeConsumersPart.hpp"
#include "helper/Runtime/FeedsAndStorePart.hpp"

#include <functional>
#include <string_view>

namespace WexloHelper {

class HostSwapPart {
public:
    HostSwapPart(FeedsAndStorePart& feedsAndStore, DeviceChangeConsumersPart& deviceChanges,
                 std::function<void(std::string_view)> say);
    HostSwapPart(const HostSwapPart&) = delete;
    HostSwapPart& operator=(const HostSwapPart&) = delete;

    void start() { hostSwap_.start(); }
    void stop() { hostSwap_.stop(); }
    // The other computers for the tray and the picker.
    HelperHostSwap& hostSwap() { return hostSwap_; }

private:
    HelperHostSwap hostSwap_;
};

} // namespace WexloHelper
