#pragma once

// Notifications on org.freedesktop.Notifications (the session bus), with
// GNOME's per-application switch:
//   GNOME's `enable` is false for the desktop id    denied
//   the name has an owner or can be activated       authorized
//   otherwise (or the bus cannot be asked)          notDetermined
// GNOME keeps the switch in the relocatable schema
// org.gnome.desktop.notifications.application at
// /org/gnome/desktop/notifications/application/<id>/, the id being the
// desktop id in lower case with every character other than a-z, 0-9 and
// '-' made '-'. Where the schema is not installed there is no switch.
//
//   FreedesktopNotificationCenter center({.desktopId = "org.wexlo.Wexlo"});
//   if (center.authorizationStatus() == AuthorizationStatus::authorized) ...

#include "platform/usernotifications/UserNotificationCenter.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace platform::usernotifications {

class FreedesktopNotificationCenter final : public UserNotificationCenter {
public:
    struct Options {
        // The application's desktop id, without ".desktop".
        std::string desktopId{};
        // The name the desktop shows as the sender.
        std::string applicationName{"Wexlo"};
        // The icon theme's name of the sender's icon; none: the desktop's choice.
        std::string iconName{};
        std::chrono::milliseconds callTimeout{5000};
    };

    explicit FreedesktopNotificationCenter(Options options);

    AuthorizationStatus authorizationStatus() override;
    void requestAuthorization(AuthorizationOptions options) override;
    void post(const NotificationRequest& request) override;

    // GNOME's settings path of a desktop id.
    static std::string gnomeSettingsPath(const std::string& desktopId);
    // The text with &, < and > written as entities (the markup a desktop
    // notification's body allows has no other special characters).
    static std::string escapedMarkup(std::string_view text);

private:
    struct Reachability {
        bool reachable = false;
        std::optional<UserNotificationError> error{};
    };
    Reachability askBus() const;
    bool disabledByDesktop() const;

    Options options_;
};

} // namespace platform::usernotifications
