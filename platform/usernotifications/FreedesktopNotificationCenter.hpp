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

#include "WexBase/UnfairLock.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sdbus {
class IConnection;
}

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
    ~FreedesktopNotificationCenter() override;
    FreedesktopNotificationCenter(const FreedesktopNotificationCenter&) = delete;
    FreedesktopNotificationCenter& operator=(const FreedesktopNotificationCenter&) = delete;

    AuthorizationStatus authorizationStatus() override;
    void requestAuthorization(AuthorizationOptions options) override;
    void post(const NotificationRequest& request) override;
    void setResponseHandler(ResponseHandler handler) override;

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
    // The kept connection, made (again) when needed. Throws sdbus::Error.
    sdbus::IConnection& actionConnection() WEX_REQUIRES(channelLock_);
    // Posts over the connection; the notification's id.
    std::uint32_t notify(sdbus::IConnection& connection, const NotificationRequest& request) const;

    // The notifications with actions the daemon shows, and who hears the choices.
    struct Responses {
        struct Shown {
            std::string identifier;
            std::vector<std::string> actions;
        };
        WexBase::UnfairLock lock;
        ResponseHandler handler WEX_GUARDED_BY(lock);
        std::map<std::uint32_t, Shown> shown WEX_GUARDED_BY(lock);
        void invoked(std::uint32_t id, const std::string& action);
        void closed(std::uint32_t id);
    };
    // The kept connection with its signal matches and loop.
    struct ActionChannel;

    Options options_;
    const std::shared_ptr<Responses> responses_ = std::make_shared<Responses>();
    // Held while the kept connection is used.
    WexBase::UnfairLock channelLock_;
    std::unique_ptr<ActionChannel> channel_ WEX_GUARDED_BY(channelLock_);
};

} // namespace platform::usernotifications
