#include "platform/usernotifications/FreedesktopNotificationCenter.hpp"

#include "platform/session/GSettingsReader.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace platform::usernotifications {

namespace {

constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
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
        return {.error = UserNotificationError(UserNotificationError::Code::busUnavailable,
                                               "The session bus cannot be reached.",
                                               "The session bus cannot be reached: " + error.getMessage(),
                                               "Log out and back in, then try again.")};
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
        return {.error = UserNotificationError(UserNotificationError::Code::callFailed,
                                               "The notification service did not answer: " + error.getMessage())};
    }
}

AuthorizationStatus FreedesktopNotificationCenter::authorizationStatus() {
    if (disabledByDesktop()) return AuthorizationStatus::denied;
    return askBus().reachable ? AuthorizationStatus::authorized : AuthorizationStatus::notDetermined;
}

void FreedesktopNotificationCenter::requestAuthorization(AuthorizationOptions) {
    if (auto error = askBus().error) throw std::move(*error);
}

} // namespace platform::usernotifications

namespace platform::usernotifications {

std::string FreedesktopNotificationCenter::escapedMarkup(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

void FreedesktopNotificationCenter::post(const NotificationRequest& request) {
    std::unique_ptr<sdbus::IConnection> connection;
    try {
        connection = sdbus::createSessionBusConnection();
    } catch (const sdbus::Error& error) {
        throw UserNotificationError(UserNotificationError::Code::busUnavailable,
                                    "The session bus cannot be reached: " + error.getMessage());
    }
    try {
        auto daemon = sdbus::createProxy(*connection, kNotificationsName, kNotificationsPath);
        const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(options_.callTimeout);
        std::vector<std::string> capabilities;
        daemon->callMethod("GetCapabilities")
            .onInterface(kNotificationsName)
            .withTimeout(timeout)
            .storeResultsTo(capabilities);
        const bool readsMarkup =
            std::find(capabilities.begin(), capabilities.end(), "body-markup") != capabilities.end();
        std::map<std::string, sdbus::Variant> hints;
        if (!options_.desktopId.empty()) hints.emplace("desktop-entry", sdbus::Variant(options_.desktopId));
        // -1 leaves the time to the desktop; 0 keeps it until closed.
        std::int32_t expireTimeout = -1;
        if (request.expiresAfter) {
            expireTimeout = static_cast<std::int32_t>(
                std::clamp<std::int64_t>(request.expiresAfter->count(), 0, std::numeric_limits<std::int32_t>::max()));
        }
        std::uint32_t id = 0;
        daemon->callMethod("Notify")
            .onInterface(kNotificationsName)
            .withTimeout(timeout)
            .withArguments(options_.applicationName, std::uint32_t{0}, options_.iconName, request.title,
                           readsMarkup ? escapedMarkup(request.body) : request.body, std::vector<std::string>(), hints,
                           expireTimeout)
            .storeResultsTo(id);
    } catch (const sdbus::Error& error) {
        throw UserNotificationError(UserNotificationError::Code::callFailed,
                                    "The notification service did not take the notification: " + error.getMessage());
    }
}

} // namespace platform::usernotifications
