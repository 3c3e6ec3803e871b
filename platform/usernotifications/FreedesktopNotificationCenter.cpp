/*
 * Posts notifications to the session bus's notification service, answers whether that is
 * permitted, and hands the user's button choices back to a handler. Status and permission
 * questions, like requests without buttons, each open a short-lived connection. A request with
 * buttons goes over one kept connection, whose signal matches feed a response table that maps the
 * service's ids back to the caller's identifiers. The handlers share ownership of that table
 * instead of pointing at the centre. Where both locks are needed, the channel lock is taken before
 * the table's lock.
 */
#include "platform/usernotifications/FreedesktopNotificationCenter.hpp"

#include "platform/dbus/BusLoop.hpp"
#include "platform/session/GSettingsReader.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace platform::usernotifications {

namespace {

// Serves as bus name and as interface name, in the calls and in the match rules.
constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kApplicationSchema = "org.gnome.desktop.notifications.application";

} // namespace

// Members are destroyed in reverse order, so the connection, declared first, outlives the match
// slots registered on it.
struct FreedesktopNotificationCenter::ActionChannel {
    std::unique_ptr<sdbus::IConnection> connection;
    std::vector<sdbus::Slot> matches;
    std::optional<platform::dbus::BusLoop> loop;
    // Set from the loop's callback and read by actionConnection() on a posting thread, hence
    // atomic.
    std::atomic<bool> lost{false};

    ~ActionChannel() {
        // The loop goes first: no handler runs once the matches and the connection go.
        loop.reset();
        matches.clear();
    }
};

FreedesktopNotificationCenter::FreedesktopNotificationCenter(Options options) : options_(std::move(options)) {}

// Defaulted here because ActionChannel is complete only in this file, and destroying the
// unique_ptr to it needs the full type.
FreedesktopNotificationCenter::~FreedesktopNotificationCenter() = default;

// The handler is looked up when a choice arrives, so a new one also hears choices for
// notifications already on screen. With an empty handler the choices are dropped.
void FreedesktopNotificationCenter::setResponseHandler(ResponseHandler handler) {
    WexBase::UnfairLockGuard guard(responses_->lock);
    responses_->handler = std::move(handler);
}

// Turns the service's id into the caller's identifier. The entry stays in the table until closed()
// removes it, so a second choice on a notification still open is reported again.
void FreedesktopNotificationCenter::Responses::invoked(std::uint32_t id, const std::string& action) {
    ResponseHandler target;
    NotificationResponse response;
    {
        WexBase::UnfairLockGuard guard(lock);
        const auto found = shown.find(id);
        // Only the actions a notification of ours was given count.
        if (found == shown.end()) return;
        const auto& actions = found->second.actions;
        if (std::find(actions.begin(), actions.end(), action) == actions.end()) return;
        response = {.requestIdentifier = found->second.identifier, .actionIdentifier = action};
        target = handler;
    }
    // Called on a copy, after the lock is released, so the handler may itself call
    // setResponseHandler(). It also means a handler replaced at this moment can still receive this
    // one response.
    if (target) target(response);
}

// Ids that were never recorded, such as those of notifications without actions, are simply not
// found, and erase does nothing.
void FreedesktopNotificationCenter::Responses::closed(std::uint32_t id) {
    WexBase::UnfairLockGuard guard(lock);
    shown.erase(id);
}

std::string FreedesktopNotificationCenter::gnomeSettingsPath(const std::string& desktopId) {
    std::string id = desktopId;
    // Works byte by byte, folding case before the check for allowed characters. A character of two
    // UTF-8 bytes therefore becomes two dashes: "é1" gives "--1".
    for (auto& c : id) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) c = '-';
    }
    return "/org/gnome/desktop/notifications/application/" + id + "/";
}

// Without a desktop id, or when no reader can be opened, nothing counts as switched off. Denial
// needs a value that was read and is false.
bool FreedesktopNotificationCenter::disabledByDesktop() const {
    if (options_.desktopId.empty()) return false;
    const auto reader =
        platform::session::GSettingsReader::open(kApplicationSchema, "enable", nullptr, gnomeSettingsPath(options_.desktopId));
    return reader && !reader->value();
}

// Has three outcomes: reachable, not reachable with no error (the bus answered, but nobody offers
// the service), and an error when the bus could not be asked. requestAuthorization() relies on the
// difference between the last two.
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
        // The limit applies to each call separately, so with the default of 5000 ms the two
        // questions together may wait for almost ten seconds.
        const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(options_.callTimeout);
        bool owned = false;
        bus->callMethod("NameHasOwner")
            .onInterface("org.freedesktop.DBus")
            .withTimeout(timeout)
            .withArguments(std::string(kNotificationsName))
            .storeResultsTo(owned);
        if (owned) return {.reachable = true};
        std::vector<std::string> activatable;
        // A service that is not running yet still counts if the bus can start it on demand.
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

// The switch is read first, so a denial needs no bus. An error from askBus() is dropped here and
// shows up as notDetermined.
AuthorizationStatus FreedesktopNotificationCenter::authorizationStatus() {
    if (disabledByDesktop()) return AuthorizationStatus::denied;
    return askBus().reachable ? AuthorizationStatus::authorized : AuthorizationStatus::notDetermined;
}

// The options have no effect. A bus that answers but has no notification service is not a failure,
// so this returns normally then.
void FreedesktopNotificationCenter::requestAuthorization(AuthorizationOptions) {
    if (auto error = askBus().error) throw std::move(*error);
}

} // namespace platform::usernotifications

namespace platform::usernotifications {

std::string FreedesktopNotificationCenter::escapedMarkup(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // One pass over the input, so the ampersands of entities just written are not escaped again.
    // Text that already holds "&lt;" becomes "&amp;lt;" and is displayed as it was typed.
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
    // Nothing is recorded for such a request, so the connection can close on return and later
    // signals for its id are ignored by invoked().
    if (request.actions.empty()) {
        std::unique_ptr<sdbus::IConnection> connection;
        try {
            connection = sdbus::createSessionBusConnection();
        } catch (const sdbus::Error& error) {
            throw UserNotificationError(UserNotificationError::Code::busUnavailable,
                                        "The session bus cannot be reached: " + error.getMessage());
        }
        (void)notify(*connection, request);
        return;
    }
    // A request with actions goes over the kept connection, where the daemon's
    // answers arrive.
    WexBase::UnfairLockGuard guard(channelLock_);
    sdbus::IConnection* connection = nullptr;
    try {
        // Failures while adding the matches also arrive here as sdbus::Error and are reported as
        // busUnavailable, not just a failed connect.
        connection = &actionConnection();
    } catch (const sdbus::Error& error) {
        throw UserNotificationError(UserNotificationError::Code::busUnavailable,
                                    "The session bus cannot be reached: " + error.getMessage());
    }
    // channelLock_ stays held through the blocking calls, so posts with actions run one after
    // another. If this throws, nothing is added to the table.
    const auto id = notify(*connection, request);
    std::vector<std::string> identifiers;
    for (const auto& action : request.actions) identifiers.push_back(action.identifier);
    WexBase::UnfairLockGuard shownGuard(responses_->lock);
    responses_->shown[id] = {.identifier = request.identifier, .actions = std::move(identifiers)};
}

std::uint32_t FreedesktopNotificationCenter::notify(sdbus::IConnection& connection, const NotificationRequest& request) const {
    try {
        auto daemon = sdbus::createProxy(connection, kNotificationsName, kNotificationsPath);
        const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(options_.callTimeout);
        std::vector<std::string> capabilities;
        // Asked anew for every post, so a service replaced by another in the meantime gets the
        // body in the form it reads. If this call fails, Notify is not sent.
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
            // Clamped in 64 bits before narrowing. 4 s gives 4000; a negative duration gives 0 and
            // so cannot turn into the special -1; anything above 2147483647 ms is held at that
            // value.
            expireTimeout = static_cast<std::int32_t>(
                std::clamp<std::int64_t>(request.expiresAfter->count(), 0, std::numeric_limits<std::int32_t>::max()));
        }
        // Identifier and title in turn; a title is never read as markup.
        std::vector<std::string> actions;
        for (const auto& action : request.actions) {
            actions.push_back(action.identifier);
            actions.push_back(action.title);
        }
        std::uint32_t id = 0;
        // The D-Bus signature is derived from the C++ argument types, so the widths and signedness
        // matter: a plain 0 would be sent as a signed integer. That zero is the id to replace,
        // meaning a new notification each time.
        daemon->callMethod("Notify")
            .onInterface(kNotificationsName)
            .withTimeout(timeout)
            .withArguments(options_.applicationName, std::uint32_t{0}, options_.iconName, request.title,
                           readsMarkup ? escapedMarkup(request.body) : request.body, actions, hints,
                           expireTimeout)
            .storeResultsTo(id);
        return id;
    } catch (const sdbus::Error& error) {
        throw UserNotificationError(UserNotificationError::Code::callFailed,
                                    "The notification service did not take the notification: " + error.getMessage());
    }
}

sdbus::IConnection& FreedesktopNotificationCenter::actionConnection() {
    // A connection whose bus went away is of no more use: the next request makes another.
    if (channel_ && channel_->lost) channel_.reset();
    if (channel_) return *channel_->connection;
    // Built in a local and stored at the end: if a step throws, channel_ stays empty and the next
    // request starts over.
    auto channel = std::make_unique<ActionChannel>();
    channel->connection = sdbus::createSessionBusConnection();
    const std::string rule = std::string("type='signal',sender='") + kNotificationsName + "',path='" +
                             kNotificationsPath + "',interface='" + kNotificationsName + "',member=";
    // Both matches are in place before the first Notify goes out on this connection. The lambda
    // holds its own shared reference to the table, so it does not depend on the centre's lifetime.
    channel->matches.push_back(channel->connection->addMatch(
        rule + "'ActionInvoked'", [responses = responses_](sdbus::Message& message) {
            std::uint32_t id = 0;
            std::string action;
            try {
                message >> id >> action;
            } catch (const sdbus::Error&) {
                // A signal whose arguments do not fit is ignored, and the exception does not
                // travel into the bus loop.
                return;
            }
            responses->invoked(id, action);
        }));
    channel->matches.push_back(channel->connection->addMatch(
        rule + "'NotificationClosed'", [responses = responses_](sdbus::Message& message) {
            std::uint32_t id = 0;
            try {
                // The signal also carries a reason, which is left unread because closing has the
                // same effect whatever the cause.
                message >> id;
            } catch (const sdbus::Error&) {
                return;
            }
            responses->closed(id);
        }));
    // Started after the matches are registered. The callback's pointer to lost stays valid when
    // the unique_ptr is moved below, since the channel itself does not move, and the destructor
    // stops the loop before the flag goes.
    channel->loop.emplace(*channel->connection,
                          platform::log::Logger(WexBase::BuildIdentity::identifier("Notifications"), "NotificationCenter"),
                          "Lost the session bus; notification actions are no longer heard",
                          [lost = &channel->lost] { *lost = true; });
    channel_ = std::move(channel);
    return *channel_->connection;
}

} // namespace platform::usernotifications
