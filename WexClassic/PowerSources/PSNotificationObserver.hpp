#pragma once

// Relays the three accessory power-source notifications (platform::notify)
// as their names, on the "ClassicDeviceData" queue.
//
// GUARANTEES
// - activate() registers "…attach", "…source" and "…timeremaining" once; when
//   a registration fails, the error is logged and the next activate() tries
//   again.
// - notifications() publishes the name of every notification that arrives,
//   on the queue; nothing is kept for later subscribers.
//
//   auto token = PSNotificationObserver::shared().notifications().sink([](const std::string&) { provider.refresh(); });
//   PSNotificationObserver::shared().activate();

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
    static PSNotificationObserver& shared();

    explicit PSNotificationObserver(
        std::shared_ptr<platform::notify::NotifyCenter> center = platform::notify::NotifyCenter::shared());
    // Ends the registrations (the shared observer lives for the process).
    ~PSNotificationObserver();
    PSNotificationObserver(const PSNotificationObserver&) = delete;
    PSNotificationObserver& operator=(const PSNotificationObserver&) = delete;

    WexFoundation::Publisher<std::string> notifications() const { return subject_.publisher(); }
    void activate();
    bool isActivated() const;

private:
    const WexFoundation::DiskLog logger_;
    WexFoundation::Subject<std::string> subject_;
    std::shared_ptr<WexFoundation::SystemNotification> attachNotification_;
    std::shared_ptr<WexFoundation::SystemNotification> powerSourceNotification_;
    std::shared_ptr<WexFoundation::SystemNotification> timeRemainingNotification_;
    mutable WexBase::UnfairLock lock_;
    bool activated_ WEX_GUARDED_BY(lock_) = false;
};

} // namespace WexClassic
