#include "WexClassic/PowerSources/PSNotificationObserver.hpp"

#include "WexClassic/PowerSources/AccessoryPowerSourcesProvider.hpp"
#include "WexClassic/Subsystem.hpp"

#include <stdexcept>

namespace WexClassic {

PSNotificationObserver::PSNotificationObserver(std::shared_ptr<platform::notify::NotifyCenter> center,
                                               platform::dispatch::DispatchQueue queue)
    : logger_(classicServerLog().prefixed("PSNotificationObserver")), queue_(std::move(queue)) {
    if (!center) throw std::invalid_argument("PSNotificationObserver needs a notification center");
    const auto relay = [subject = subject_, logger = logger_](WexFoundation::SystemNotification& notification) {
        logger.log("Relaying " + notification.name());
        subject.send(notification.name());
    };
    attachNotification_ = WexFoundation::SystemNotification::make(kAccessoryPowerSourceAttachNotification,
                                                                   queue_, relay, center);
    powerSourceNotification_ = WexFoundation::SystemNotification::make(kAccessoryPowerSourceNotification,
                                                                       queue_, relay, center);
    timeRemainingNotification_ = WexFoundation::SystemNotification::make(kAccessoryPowerSourceTimeRemainingNotification,
                                                                         queue_, relay, center);
}

PSNotificationObserver::~PSNotificationObserver() { stop(); }

void PSNotificationObserver::stop() {
    {
        WexBase::UnfairLockGuard lock(lock_);
        if (stopped_) return;
        stopped_ = true;
    }
    for (const auto& registration : {attachNotification_, powerSourceNotification_, timeRemainingNotification_}) {
        try {
            registration->invalidate();
        } catch (const std::exception&) {
            // Nothing left to end.
        }
    }
    // A notification that arrived before the end may still be queued.
    if (!queue_.isCurrent()) queue_.sync([] {});
}

bool PSNotificationObserver::isActivated() const {
    WexBase::UnfairLockGuard lock(lock_);
    return activated_;
}

void PSNotificationObserver::activate() {
    WexBase::UnfairLockGuard lock(lock_);
    if (activated_ || stopped_) return;
    logger_.log("Activate");
    try {
        // Registering again is harmless: each does nothing once registered.
        attachNotification_->activate();
        powerSourceNotification_->activate();
        timeRemainingNotification_->activate();
        activated_ = true;
    } catch (const std::exception& error) {
        // Not marked activated: the next activate() tries again.
        logger_.errorLog(std::string("Failed to register for accessory power source notifications: ") + error.what());
    }
}

} // namespace WexClassic
