#pragma once

// Relays the three accessory power-source notifications (platform::notify)
// as their names, on the "ClassicDeviceData" queue its owner passes.
//
// GUARANTEES
// - activate() registers "…attach", "…source" and "…timeremaining" once; when
//   a registration fails, the error is logged and the next activate() tries
//   again.
// - notifications() publishes the name of every notification that arrives,
//   on the queue; nothing is kept for later subscribers.
//
// - stop() ends the registrations and waits for the deliveries already on the
//   queue; nothing is published after it returns.
//
//   PSNotificationObserver observer(center, queue);
//   auto token = observer.notifications().sink([](const std::string&) { provider.refresh(); });
//   observer.activate();
//   ...
//   observer.stop();

#include "WexClassic/PowerSources/AccessoryPowerSourcesProvider.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexFoundation/Notifications/SystemNotification.hpp"
#include "platform/power/AccessoryPowerSources.hpp"

#include "WexBase/UnfairLock.hpp"

#include <memory>
#include <string>

namespace WexClassic {

// The three names, as platform::power's monitor posts them.
using platform::power::kAccessoryPowerSourceAttachNotification;
using platform::power::kAccessoryPowerSourceNotification;
using platform::power::kAccessoryPowerSourceTimeRemainingNotification;

class PSNotificationObserver {
public:
    // Registers with `center` (required) and relays on `queue`.
    PSNotificationObserver(std::shared_ptr<platform::notify::NotifyCenter> center, platform::dispatch::DispatchQueue queue);
    // Stops.
    ~PSNotificationObserver();
    PSNotificationObserver(const PSNotificationObserver&) = delete;
    PSNotificationObserver& operator=(const PSNotificationObserver&) = delete;

    WexFoundation::Publisher<std::string> notifications() const { return subject_.publisher(); }
    void activate();
    bool isActivated() const;
    // Ends the registrations, then waits for the deliveries in flight (call
    // it off the queue). Later calls and activate() do nothing.
    void stop();

private:
    const WexFoundation::DiskLog logger_;
    const platform::dispatch::DispatchQueue queue_;
    WexFoundation::Subject<std::string> subject_;
    std::shared_ptr<WexFoundation::SystemNotification> attachNotification_;
    std::shared_ptr<WexFoundation::SystemNotification> powerSourceNotification_;
    std::shared_ptr<WexFoundation::SystemNotification> timeRemainingNotification_;
    mutable WexBase::UnfairLock lock_;
    bool activated_ WEX_GUARDED_BY(lock_) = false;
    bool stopped_ WEX_GUARDED_BY(lock_) = false;
};

} // namespace WexClassic
