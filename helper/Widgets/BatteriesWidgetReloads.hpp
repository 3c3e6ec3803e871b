#pragma once

// Keeps the Batteries widgets current: when what they show of the live
// devices changes (a headset or mobile device found or lost, its name, its
// batteries' levels and charge states), the widget host is asked to reload
// that kind. Without it the widget kept a level or a name until its next
// timed reload, ten minutes on.
//
// GUARANTEES
// - Only a change asks: a change of the live devices that leaves what the
//   widget shows as it was (the signal, the other feeds' devices) asks nothing.
// - A burst of changes is one request (CoalescedWidgetReload).
// - stop() (and the end) ends the observation, drops a request not yet sent
//   and waits for one being sent; nothing asks after it.
//
//   BatteriesWidgetReloads reloads({.devices = feeds.liveDevices(),
//                                   .reload = [] { (void)WexUI::WidgetManagerClient({}).reloadTimelines(kind); }});

#include "helper/Widgets/CoalescedWidgetReload.hpp"

#include "WexCore/Feeds/LiveDevicesStore.hpp"
#include "WexBase/Cancellable.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace WexloHelper {

class BatteriesWidgetReloads {
public:
    struct Options {
        std::shared_ptr<WexCore::LiveDevicesStore> devices;
        // Asks the host to reload the Batteries widgets; may block.
        std::function<void()> reload;
        std::chrono::milliseconds coalescing{250};
        // The coalescing's clock; the steady clock when null.
        platform::dispatch::Clock* clock = nullptr;
    };

    explicit BatteriesWidgetReloads(Options options);
    ~BatteriesWidgetReloads();
    BatteriesWidgetReloads(const BatteriesWidgetReloads&) = delete;
    BatteriesWidgetReloads& operator=(const BatteriesWidgetReloads&) = delete;

    // Whether the widget draws the change: a device of the feeds it lists
    // came, went, or changed its name or batteries.
    static bool isShown(const WexCore::LiveDeviceChange& change);

    void stop();

private:
    // Shared with the observer: a delivery under way on a feed's thread may outlast stop().
    std::shared_ptr<CoalescedWidgetReload> reload_;
    WexBase::Cancellable observation_;
};

} // namespace WexloHelper
