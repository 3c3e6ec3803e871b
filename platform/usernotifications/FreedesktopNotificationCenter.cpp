#include "platform/usernotifications/FreedesktopNotificationCenter.hpp"

#include "platform/session/GSettingsReader.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <vector>

namespace platform::usernotifications {

namespace {

constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kApplicationSchema = "org.gnome.desktop.notifications.application";

} // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(Options options) : options_(std::move(options)) {}

std::string FreedesktopNotificationCenter::gnomeSettingsPath(const std::string& desktopId) {
    std::string id = desktopId;
    for (auto& c : id) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) c = '-';
    }
    return "/org/gnome/desktop/notifications/application/" + id + "/";
}

bool FreedesktopNotificationCenter::disabledByDesktop() const {
    if (options_.desktopId.empty()) return false;
    const auto reader =
        platform::session::GSettingsReader::open(kApplicationSchema, "enable", nullptr, gnomeSettingsPath(options_.desktopId));
    return reader && !reader->value();
}

FreedesktopNotificationCenter::Reachability FreedesktopNotificationCenter::askBus() const {
    std::unique_ptr<sdbus::IConnection> connection;
    try {
        connection = sdbus::createSessionBusConnection();
    } catch (const sdbus::Error& error) {
        return {.error = UserNotificationError{
                    .code = UserNotificationError::busUnavailable,
                    .localizedDescription = "The session bus cannot be reached.",
                    .localizedFailureReason = "The session bus cannot be reached: " + error.getMessage(),
                    .localizedRecoverySuggestion = "Log out and back in, then try again.",
                }};
    }
    try {
        auto bus = sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(options_.callTimeout);
        bool owned = false;
        bus->callMethod("NameHasOwner")
            .onInterface("org.freedesktop.DBus")
            .withTimeout(timeout)
            .withArguments(std::string(kNotificationsName))
            .storeResultsTo(owned);
        if (owned) return {.reachable = true};
        std::vector<std::string> activatable;
        bus->callMethod("ListActivatableNames")
            .onInterface("org.freedesktop.DBus")
            .withTimeout(timeout)
            .storeResultsTo(activatable);
        return {.reachable = std::find(activatable.begin(), activatable.end(), kNotificationsName) != activatable.end()};
    } catch (const sdbus::Error& error) {
        return {.error = UserNotificationError{
                    .code = UserNotificationError::callFailed,
                    .localizedDescription = "The notification service did not answer: " + error.getMessage(),
                }};
    }
}

AuthorizationStatus FreedesktopNotificationCenter::authorizationStatus() {
    if (disabledByDesktop()) return AuthorizationStatus::denied;
    return askBus().reachable ? AuthorizationStatus::authorized : AuthorizationStatus::notDetermined;
}

std::optional<UserNotificationError> FreedesktopNotificationCenter::requestAuthorization(AuthorizationOptions) {
    return askBus().error;
}

} // namespace platform::usernotifications
