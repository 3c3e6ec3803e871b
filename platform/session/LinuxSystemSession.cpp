#include "platform/session/LinuxSystemSession.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/power/HostPower.hpp"
#include "platform/session/GSettingsReader.hpp"
#include "platform/session/detail/BusClient.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <any>
#include <cstdlib>
#include <map>
#include <unistd.h>

namespace platform::session {

namespace {

constexpr auto kLogin = "org.freedesktop.login1";
constexpr auto kLoginPath = "/org/freedesktop/login1";
constexpr auto kLoginManager = "org.freedesktop.login1.Manager";
constexpr auto kLoginSession = "org.freedesktop.login1.Session";
constexpr auto kUPower = "org.freedesktop.UPower";
constexpr auto kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr auto kScreenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr auto kGnomeScreenSaver = "org.gnome.ScreenSaver";
constexpr auto kGnomeScreenSaverPath = "/org/gnome/ScreenSaver";
constexpr auto kMutter = "org.gnome.Mutter.DisplayConfig";
constexpr auto kMutterPath = "/org/gnome/Mutter/DisplayConfig";
constexpr auto kNotifications = "org.freedesktop.Notifications";
constexpr auto kNotificationsPath = "/org/freedesktop/Notifications";
using detail::BusClient;
using detail::Changed;
using detail::changedValue;
using detail::readChanged;

DisplayPower fromPowerSaveMode(std::int32_t mode) {
    if (mode == 0) return DisplayPower::on;
    if (mode >= 1 && mode <= 3) return DisplayPower::off;
    return DisplayPower::unknown;
}

class LinuxSystemSession final : public SystemSession {
public:
    LinuxSystemSession(platform::dispatch::DispatchQueue queue, std::string notificationsSchema)
        : queue_(std::move(queue)), notificationsSchema_(std::move(notificationsSchema)) {}

    ~LinuxSystemSession() override {
        system_.stop();
        session_.stop();
        dnd_.reset();
    }

    void start() {
        system_.open(true);
        session_.open(false);
        watchSystemBus();
        watchSessionBus();
        for (const auto* name : {kLogin, kUPower}) system_.askOwner(name);
        for (const auto* name : {kScreenSaver, kGnomeScreenSaver, kMutter, kNotifications}) session_.askOwner(name);
        {
            const auto path = resolveSessionPath();
            {
                WexBase::UnfairLockGuard guard(lock_);
                sessionPath_ = path;
            }
            // The base that property changes are applied to.
            if (!path.empty()) (void)readSessionState(path);
        }
        dnd_ = GSettingsReader::open(notificationsSchema_, "show-banners",
                                     [this](bool) { refreshDoNotDisturb(); });
        {
            const bool saver = readScreenSaver();
            const auto display = readDisplayPower();
            const bool dnd = readDoNotDisturb();
            WexBase::UnfairLockGuard guard(lock_);
            lastScreenSaver_ = saver;
            lastDisplay_ = display;
            lastDoNotDisturb_ = dnd;
        }
        const platform::log::Logger logger(WexBase::BuildIdentity::identifier("Session"), "LinuxSystemSession");
        system_.start(logger);
        session_.start(logger);
    }

    std::optional<SessionState> sessionState() const override {
        std::string path;
        {
            WexBase::UnfairLockGuard guard(lock_);
            path = sessionPath_;
        }
        if (path.empty()) path = resolveSessionPath();
        if (path.empty()) return std::nullopt;
        return readSessionState(path);
    }

    std::vector<Inhibitor> listInhibitors() const override {
        auto reply = system_.call(kLogin, kLoginPath, kLoginManager, "ListInhibitors");
        if (!reply) throw SessionError("logind did not list its inhibitors");
        std::vector<sdbus::Struct<std::string, std::string, std::string, std::string, std::uint32_t, std::uint32_t>>
            entries;
        try {
            *reply >> entries;
        } catch (const sdbus::Error& error) {
            throw SessionError("logind's inhibitor list does not read: " + error.getMessage());
        }
        std::vector<Inhibitor> inhibitors;
        inhibitors.reserve(entries.size());
        for (const auto& entry : entries) {
            inhibitors.push_back({.what = std::get<0>(entry),
                                  .who = std::get<1>(entry),
                                  .why = std::get<2>(entry),
                                  .mode = std::get<3>(entry),
                                  .uid = std::get<4>(entry),
                                  .pid = std::get<5>(entry)});
        }
        return inhibitors;
    }

    bool isScreenSaverActive() const override { return readScreenSaver(); }
    DisplayPower displayPower() const override { return readDisplayPower(); }
    bool isDoNotDisturbEnabled() const override { return readDoNotDisturb(); }

    WexBase::Cancellable observe(std::function<void(const SessionEvent&)> observer) override {
        return events_.addObserver(kEventName, nullptr, queue_,
                                   [observer = std::move(observer)](const platform::dispatch::Notification& notification) {
                                       if (const auto* event = std::any_cast<SessionEvent>(&notification.object))
                                           observer(*event);
                                   });
    }

private:
    static constexpr auto kEventName = "SessionEvent";

    void deliver(const SessionEvent& event) {
        events_.post(platform::dispatch::Notification{.name = kEventName, .object = event});
    }

    // --- logind

    std::string resolveSessionPath() const {
        sdbus::ObjectPath path;
        auto objectPath = [&](std::optional<sdbus::MethodReply> reply) {
            if (!reply) return false;
            try {
                *reply >> path;
                return !path.empty() && path != "/";
            } catch (const sdbus::Error&) {
                return false;
            }
        };
        if (const char* id = std::getenv("XDG_SESSION_ID"); id != nullptr && *id != '\0') {
            if (objectPath(system_.call(kLogin, kLoginPath, kLoginManager, "GetSession",
                                        [&](sdbus::MethodCall& message) { message << std::string(id); })))
                return path;
        }
        if (objectPath(system_.call(kLogin, kLoginPath, kLoginManager, "GetSessionByPID",
                                    [](sdbus::MethodCall& message) { message << std::uint32_t(::getpid()); })))
            return path;
        if (!objectPath(system_.call(kLogin, kLoginPath, kLoginManager, "GetUser",
                                     [](sdbus::MethodCall& message) { message << std::uint32_t(::getuid()); })))
            return {};
        const auto display = system_.property<sdbus::Struct<std::string, sdbus::ObjectPath>>(
            kLogin, path, "org.freedesktop.login1.User", "Display");
        if (!display || std::get<1>(*display).empty() || std::get<1>(*display) == "/") return {};
        return std::get<1>(*display);
    }

    std::optional<SessionState> readSessionState(const std::string& path) const {
        const auto active = system_.property<bool>(kLogin, path, kLoginSession, "Active");
        if (!active) return std::nullopt;
        SessionState state{.active = *active,
                           .lockedHint = system_.property<bool>(kLogin, path, kLoginSession, "LockedHint").value_or(false),
                           .idleHint = system_.property<bool>(kLogin, path, kLoginSession, "IdleHint").value_or(false)};
        WexBase::UnfairLockGuard guard(lock_);
        lastSession_ = state;
        return state;
    }

    void watchSystemBus() {
        system_.watchOwners({kLogin, kUPower}, [this](const std::string& name) {
            if (name == kLogin) {
                // A restarted logind: find our session again and say where it stands.
                if (system_.owner(kLogin).empty()) return;
                const auto path = resolveSessionPath();
                {
                    WexBase::UnfairLockGuard guard(lock_);
                    sessionPath_ = path;
                }
                if (auto state = path.empty() ? std::nullopt : readSessionState(path))
                    deliver({SessionEvent::SessionChanged{*state}});
            }
            refreshDisplayPower();
        });
        // PrepareForSleep and PrepareForShutdown, accepted only from logind's owner.
        for (const std::string member : {"PrepareForSleep", "PrepareForShutdown"}) {
            system_.match("type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.login1.Manager',"
                          "member='" + member + "',path='/org/freedesktop/login1'",
                          [this, sleep = member == "PrepareForSleep"](sdbus::Message& message) {
                              if (!system_.fromOwner(message, kLogin)) return;
                              bool start = false;
                              try {
                                  message >> start;
                              } catch (const sdbus::Error&) {
                                  return;
                              }
                              if (sleep) {
                                  deliver({SessionEvent::PrepareForSleep{start}});
                              } else {
                                  deliver({SessionEvent::PrepareForShutdown{start}});
                              }
                          });
        }
        system_.match("type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.login1.Session',"
                      "path_namespace='/org/freedesktop/login1/session'",
                      [this](sdbus::Message& message) {
                          if (!system_.fromOwner(message, kLogin) || !isOurSession(message.getPath())) return;
                          const auto member = message.getMemberName();
                          if (member == "Lock") deliver({SessionEvent::Lock{}});
                          else if (member == "Unlock") deliver({SessionEvent::Unlock{}});
                      });
        system_.match("type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.DBus.Properties',"
                      "member='PropertiesChanged',path_namespace='/org/freedesktop/login1'",
                      [this](sdbus::Message& message) {
                          if (!system_.fromOwner(message, kLogin)) return;
                          std::string interface;
                          Changed changed;
                          std::vector<std::string> invalidated;
                          if (!readChanged(message, interface, changed, invalidated)) return;
                          if (interface == kLoginManager) {
                              if (changed.count("Docked") || std::count(invalidated.begin(), invalidated.end(), "Docked"))
                                  refreshDisplayPower();
                              return;
                          }
                          if (interface == kLoginSession && isOurSession(message.getPath()))
                              sessionPropertiesChanged(message.getPath(), changed, invalidated);
                      });
        system_.match("type='signal',sender='org.freedesktop.UPower',interface='org.freedesktop.DBus.Properties',"
                      "member='PropertiesChanged',path='/org/freedesktop/UPower'",
                      [this](sdbus::Message& message) {
                          if (system_.fromOwner(message, kUPower)) refreshDisplayPower();
                      });
    }

    bool isOurSession(const std::string& path) const {
        WexBase::UnfairLockGuard guard(lock_);
        return !sessionPath_.empty() && path == sessionPath_;
    }

    void sessionPropertiesChanged(const std::string& path, const Changed& changed,
                                  const std::vector<std::string>& invalidated) {
        static const char* const keys[] = {"Active", "LockedHint", "IdleHint"};
        bool ours = false;
        for (const auto* key : keys) {
            ours = ours || changed.count(key) > 0 || std::count(invalidated.begin(), invalidated.end(), key) > 0;
        }
        if (!ours) return;
        std::optional<SessionState> state;
        if (!invalidated.empty()) {
            state = readSessionState(path);
        } else {
            WexBase::UnfairLockGuard guard(lock_);
            SessionState next = lastSession_.value_or(SessionState{});
            if (auto value = changedValue<bool>(changed, "Active")) next.active = *value;
            if (auto value = changedValue<bool>(changed, "LockedHint")) next.lockedHint = *value;
            if (auto value = changedValue<bool>(changed, "IdleHint")) next.idleHint = *value;
            lastSession_ = next;
            state = next;
        }
        if (state) deliver({SessionEvent::SessionChanged{*state}});
    }

    // --- desktop

    void watchSessionBus() {
        session_.watchOwners({kScreenSaver, kGnomeScreenSaver, kMutter, kNotifications},
                             [this](const std::string& name) {
                                 if (name == kMutter) refreshDisplayPower();
                                 else if (name == kNotifications) refreshDoNotDisturb();
                                 else refreshScreenSaver();
                             });
        for (const auto* name : {kScreenSaver, kGnomeScreenSaver}) {
            session_.match(std::string("type='signal',sender='") + name + "',interface='" + name +
                               "',member='ActiveChanged'",
                           [this, name = std::string(name)](sdbus::Message& message) {
                               // Only the screen saver in charge counts (gnome-shell owns both names).
                               if (name != currentScreenSaver() || !session_.fromOwner(message, name)) return;
                               bool active = false;
                               try {
                                   message >> active;
                               } catch (const sdbus::Error&) {
                                   return;
                               }
                               publishScreenSaver(active);
                           });
        }
        session_.match("type='signal',sender='org.gnome.Mutter.DisplayConfig',"
                       "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                       "path='/org/gnome/Mutter/DisplayConfig'",
                       [this](sdbus::Message& message) {
                           if (session_.fromOwner(message, kMutter)) refreshDisplayPower();
                       });
        session_.match("type='signal',sender='org.freedesktop.Notifications',"
                       "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                       "path='/org/freedesktop/Notifications'",
                       [this](sdbus::Message& message) {
                           if (session_.fromOwner(message, kNotifications)) refreshDoNotDisturb();
                       });
    }

    std::string currentScreenSaver() const {
        if (!session_.owner(kScreenSaver).empty()) return kScreenSaver;
        if (!session_.owner(kGnomeScreenSaver).empty()) return kGnomeScreenSaver;
        return {};
    }

    bool readScreenSaver() const {
        const auto name = currentScreenSaver();
        if (name.empty()) return false;
        const std::string path = name == kScreenSaver ? kScreenSaverPath : kGnomeScreenSaverPath;
        auto reply = session_.call(name, path, name, "GetActive");
        bool active = false;
        if (reply) {
            try {
                *reply >> active;
            } catch (const sdbus::Error&) {
                active = false;
            }
        }
        return active;
    }

    DisplayPower readDisplayPower() const {
        if (!session_.owner(kMutter).empty()) {
            if (auto mode = session_.property<std::int32_t>(kMutter, kMutterPath, kMutter, "PowerSaveMode"))
                return fromPowerSaveMode(*mode);
            return DisplayPower::unknown;
        }
        const auto lidClosed = platform::power::HostPower().isLidClosed();
        if (!lidClosed || !*lidClosed) return DisplayPower::on;
        const bool docked = system_.property<bool>(kLogin, kLoginPath, kLoginManager, "Docked").value_or(false);
        return docked ? DisplayPower::on : DisplayPower::off;
    }

    bool readDoNotDisturb() const {
        if (dnd_) return !dnd_->value();
        if (session_.owner(kNotifications).empty()) return false;
        return session_.property<bool>(kNotifications, kNotificationsPath, kNotifications, "Inhibited").value_or(false);
    }

    void publishScreenSaver(bool active) {
        {
            WexBase::UnfairLockGuard guard(lock_);
            if (lastScreenSaver_ == active) return;
            lastScreenSaver_ = active;
        }
        deliver({SessionEvent::ScreenSaverChanged{active}});
    }

    void refreshScreenSaver() { publishScreenSaver(readScreenSaver()); }

    void refreshDisplayPower() {
        const auto power = readDisplayPower();
        {
            WexBase::UnfairLockGuard guard(lock_);
            if (lastDisplay_ == power) return;
            lastDisplay_ = power;
        }
        deliver({SessionEvent::DisplayPowerChanged{power}});
    }

    void refreshDoNotDisturb() {
        const bool enabled = readDoNotDisturb();
        {
            WexBase::UnfairLockGuard guard(lock_);
            if (lastDoNotDisturb_ == enabled) return;
            lastDoNotDisturb_ = enabled;
        }
        deliver({SessionEvent::DoNotDisturbChanged{enabled}});
    }

    platform::dispatch::DispatchQueue queue_;
    const std::string notificationsSchema_;
    // Calls change a connection's state, also those of the const readers.
    mutable BusClient system_;
    mutable BusClient session_;
    std::unique_ptr<GSettingsReader> dnd_;
    mutable WexBase::UnfairLock lock_;
    std::string sessionPath_ WEX_GUARDED_BY(lock_);
    mutable std::optional<SessionState> lastSession_ WEX_GUARDED_BY(lock_);
    bool lastScreenSaver_ WEX_GUARDED_BY(lock_) = false;
    DisplayPower lastDisplay_ WEX_GUARDED_BY(lock_) = DisplayPower::unknown;
    bool lastDoNotDisturb_ WEX_GUARDED_BY(lock_) = false;
    // Observers, each served on the queue in the order events came.
    platform::dispatch::NotificationCenter events_;
};

} // namespace

std::shared_ptr<SystemSession> makeLinuxSystemSession(const LinuxSessionOptions& options) {
    auto session = std::make_shared<LinuxSystemSession>(options.queue ? *options.queue : platform::dispatch::mainQueue(),
                                                        options.notificationsSchema);
    session->start();
    return session;
}

std::shared_ptr<SystemSession> SystemSession::make(const platform::dispatch::DispatchQueue* queue) {
    return makeLinuxSystemSession({.queue = queue});
}

} // namespace platform::session
