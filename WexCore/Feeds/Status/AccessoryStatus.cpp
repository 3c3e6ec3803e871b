/*
 * Watches BlueZ's service status, says a line when its text changes, and hands over the accessory
 * start callback once. start() subscribes and then calls update() itself; later service changes
 * reach update() through the observer. Both paths share last_ and startAccessories_ under lock_.
 */
#include "WexCore/Feeds/Status/AccessoryStatus.hpp"

#include "WexCore/Feeds/Status/FeedsStatusLines.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <chrono>
#include <utility>

namespace WexCore {

void AccessoryStatus::start(std::function<void()> startAccessories) {
    try {
        bluez_ = platform::bluetooth::BluezObjectManager::connect();
    } catch (const std::exception&) {
        say_(FeedsStatus::accessoriesStatusLine({.systemBus = false}));
        return;
    }
    {
        // Stored before observe(), so that an update from the first event already finds the
        // callback.
        WexBase::UnfairLockGuard guard(lock_);
        startAccessories_ = std::move(startAccessories);
    }
    // The client lives until stop() has ended its bus thread, the only one that calls this.
    token_ = bluez_->observe([this, bluez = bluez_.get()](const platform::bluetooth::BluezEvent& event) {
        if (event.kind == platform::bluetooth::BluezEvent::Kind::serviceChanged) update(*bluez);
    });
    (void)bluez_->waitUntilCurrent(std::chrono::seconds(2));
    update(*bluez_);
}

void AccessoryStatus::stop() {
    // Covers a failed connect in start() and a repeated stop(), such as the destructor's.
    if (!bluez_) return;
    bluez_->close();
    token_.cancel();
    bluez_.reset();
}

void AccessoryStatus::update(const platform::bluetooth::BluezObjectManager& bluez) {
    const auto status = bluez.status();
    const auto line = FeedsStatus::accessoriesStatusLine({.bluez = status});
    std::function<void()> startNow;
    bool changed = false;
    {
        WexBase::UnfairLockGuard guard(lock_);
        changed = line != last_;
        last_ = line;
        // Taking the callback under the lock lets only one of two concurrent updates post it.
        if (status == platform::bluetooth::ServiceStatus::present) startNow = std::exchange(startAccessories_, nullptr);
    }
    if (changed) say_(line);
    if (startNow) platform::dispatch::postToMain(std::move(startNow));
}

} // namespace WexCore
