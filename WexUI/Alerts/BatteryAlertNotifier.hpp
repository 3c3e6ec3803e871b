#pragma once

// Shows raised battery alerts through the desktop's notification service and
// plays their sound. Every visual style becomes a desktop notification: the
// helper has no window of its own for alerts. The texts are the localized
// battery-alert texts; the device's name stays plain text (the centre
// escapes it for a desktop that reads markup).
//
// GUARANTEES
// - present() returns at once; posting and the sound run on the notifier's
//   serial queue (the centre's calls block on the bus), in call order.
// - A notification the desktop does not take is logged; its sound still plays.
// - The destructor waits for the presentation under way.
//
//   BatteryAlertNotifier notifier({.center = center, .playSound = [&](auto& sound) { library.play(sound); }});
//   notifier.present(alert);

#include "WexUI/Alerts/BatteryAlertMonitor.hpp"

#include "WexFoundation/BatteryAlerts/AlertSound.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/usernotifications/UserNotificationCenter.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace WexUI {

class BatteryAlertNotifier {
public:
    struct Options {
        std::shared_ptr<platform::usernotifications::UserNotificationCenter> center;
        // Plays one alert sound; none plays nothing.
        std::function<void(const WexFoundation::AlertSound&)> playSound{};
        // Where posting runs; a queue of the notifier's own when none.
        std::optional<platform::dispatch::DispatchQueue> queue{};
    };

    // Throws std::invalid_argument without a centre.
    explicit BatteryAlertNotifier(Options options);
    ~BatteryAlertNotifier();
    BatteryAlertNotifier(const BatteryAlertNotifier&) = delete;
    BatteryAlertNotifier& operator=(const BatteryAlertNotifier&) = delete;

    void present(const BatteryAlert& alert);

    // The notification of an alert: its title names the device, its body
    // the level (and the part, for a bud or a charged case); it stays as
    // the custom dismissal says (automatic: its delay; manual: until closed),
    // else as long as the desktop keeps notifications.
    static platform::usernotifications::NotificationRequest request(const BatteryAlert& alert);
    // The sound of an alert: the custom one, none when silent, the default
    // alert sound without custom settings.
    static std::optional<WexFoundation::AlertSound> sound(const BatteryAlert& alert);

private:
    const Options options_;
    const platform::dispatch::DispatchQueue queue_;
};

} // namespace WexUI
