/*
 * Joins sysfs, D-Bus and GSettings into one display service. The public methods are thin; the
 * shared State holds the bus clients, the device readers and the observers. Changes come in from
 * bus signals, from udev and from this class's own sysfs writes. They mostly cause a fresh read,
 * whose result deliver() puts on a queue, where the observers are called. The constructor starts
 * the sources once State is shared, and the destructor stops them before it drops the observers.
 */
#include "platform/display/LinuxDisplayServices.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/display/BrightnessDevices.hpp"
#include "platform/display/DrmDisplays.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "platform/session/detail/BusClient.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

#include <gio/gio.h>

#include <atomic>
#include <cmath>
#include <map>
#include <utility>
#include <unistd.h>

namespace platform::display {

namespace {

using platform::session::detail::BusClient;

// These groups name a bus service, an object path and an interface, in the order the bus calls
// below take them.
constexpr auto kLogin = "org.freedesktop.login1";
// logind resolves "auto" to the caller's session, else the user's graphical one.
constexpr auto kOurSession = "/org/freedesktop/login1/session/auto";
constexpr auto kLoginSession = "org.freedesktop.login1.Session";

constexpr auto kUPower = "org.freedesktop.UPower";
constexpr auto kKeyboardPath = "/org/freedesktop/UPower/KbdBacklight";
constexpr auto kKeyboard = "org.freedesktop.UPower.KbdBacklight";

// This one string serves as both the bus name and the interface.
constexpr auto kColor = "org.gnome.SettingsDaemon.Color";
constexpr auto kColorPath = "/org/gnome/SettingsDaemon/Color";

constexpr auto kKWin = "org.kde.KWin";
constexpr auto kColorCorrectPath = "/ColorCorrect";
constexpr auto kColorCorrect = "org.kde.kwin.ColorCorrect";

constexpr auto kPortal = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kPortalSettings = "org.freedesktop.portal.Settings";

// One key of a GSettings schema, or none when the schema or the key is
// missing or of another type: g_settings_new() aborts on a missing schema.
class SettingsKey {
public:
    static std::optional<SettingsKey> open(const std::string& schema, const std::string& key, const GVariantType* type) {
        // The default source is borrowed and not released here, while the schema and the key
        // looked up from it are references this function must give back.
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (source == nullptr) return std::nullopt;
        GSettingsSchema* found = g_settings_schema_source_lookup(source, schema.c_str(), TRUE);
        if (found == nullptr) return std::nullopt;
        bool usable = g_settings_schema_has_key(found, key.c_str()) != FALSE;
        if (usable) {
            GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(found, key.c_str());
            // The getters below take the type for granted, and GLib treats a mismatch as a
            // programming error, so the type is settled here once.
            usable = g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey), type) != FALSE;
            g_settings_schema_key_unref(schemaKey);
        }
        g_settings_schema_unref(found);
        if (!usable) return std::nullopt;
        // Reached only after the schema is known to exist and to hold the key with the right type,
        // so g_settings_new() cannot abort for want of the schema.
        return SettingsKey(g_settings_new(schema.c_str()), key);
    }
    // The source is left with null, so its destructor does not release the settings object a
    // second time. A moved-from key must not be read.
    SettingsKey(SettingsKey&& other) noexcept : settings_(std::exchange(other.settings_, nullptr)), key_(other.key_) {}
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;
    SettingsKey& operator=(SettingsKey&&) = delete;
    ~SettingsKey() {
        if (settings_ != nullptr) g_object_unref(settings_);
    }

    bool boolean() const { return g_settings_get_boolean(settings_, key_.c_str()) != FALSE; }
    double number() const { return g_settings_get_double(settings_, key_.c_str()); }
    bool setEnum(const char* nick) const {
        const bool written = g_settings_set_string(settings_, key_.c_str(), nick) != FALSE;
        // GSettings hands writes to its backend asynchronously; the sync waits until they are
        // done, so the change is not lost if the process ends soon after.
        g_settings_sync();
        return written;
    }

private:
    SettingsKey(GSettings* settings, std::string key) : settings_(settings), key_(std::move(key)) {}
    GSettings* settings_;
    std::string key_;
};

// Fractional hours ("20.5") as a time of day; a minute that rounds to 60
// moves to the next hour.
NightLightStatus::Time timeOfDay(double hours) {
    // A time that makes no sense reads as 0:00. The range check also keeps the product below small
    // enough for the cast.
    if (!std::isfinite(hours) || hours < 0 || hours >= 24) return {};
    // 20.5 hours are 1230 minutes, so 20:30. 23.995 hours round to 1440, which the modulo wraps to
    // 0:00 instead of 24:00.
    auto minutes = static_cast<std::int32_t>(std::lround(hours * 60)) % (24 * 60);
    return {minutes / 60, minutes % 60};
}

} // namespace

// State is held by a shared_ptr so that queued events and tokens can refer to it weakly and find
// out that the service is gone.
struct LinuxDisplayServices::State : std::enable_shared_from_this<State> {
    // The parameter hides the member and has been moved from, hence this->options. The member must
    // stay declared before the two readers, since members are initialised in declaration order.
    explicit State(LinuxDisplayOptions options)
        : options(std::move(options)), drm(this->options.drmRoot),
          devices(this->options.backlightRoot, this->options.ledsRoot) {}

    // A delivery under way holds its own reference to an observer, so removing it from the map is
    // not enough to silence it. The flag does that, and is atomic because the queue reads it
    // without the lock.
    struct Observer {
        std::function<void(const DisplayEvent&)> function;
        std::atomic<bool> live{true};
    };

    LinuxDisplayOptions options;
    DrmDisplays drm;
    BrightnessDevices devices;
    // The system bus carries logind and UPower; the session bus carries the desktop's night light
    // and the settings portal.
    BusClient system;
    BusClient session;
    platform::dispatch::DispatchQueue queue{"DisplayServices"};
    WexBase::UnfairLock lock;
    // Keyed by a rising number, so observers are called in the order they registered.
    std::map<std::uint64_t, std::shared_ptr<Observer>> observers WEX_GUARDED_BY(lock);
    std::uint64_t nextObserver WEX_GUARDED_BY(lock) = 0;
    // Held across the bus call, so two switches cannot both inhibit.
    WexBase::UnfairLock kwinLock;
    // The cookie KWin gave for our inhibition, needed to release it; empty while we hold none.
    std::optional<std::uint32_t> kwinInhibition WEX_GUARDED_BY(kwinLock);

    void deliver(DisplayEvent event) {
        // The block holds State weakly, so an event still queued when the service goes is dropped.
        // weak_from_this() works only once a shared_ptr owns State, so nothing may be delivered
        // from its constructor.
        queue.async([weak = weak_from_this(), event = std::move(event)] {
            auto self = weak.lock();
            if (!self) return;
            std::vector<std::shared_ptr<Observer>> snapshot;
            {
                // The lock covers only the copying. Observers run without it, so one may register
                // another or cancel a token from inside its callback without a deadlock.
                WexBase::UnfairLockGuard guard(self->lock);
                for (const auto& [id, observer] : self->observers) snapshot.push_back(observer);
            }
            for (const auto& observer : snapshot) {
                // The flag is checked right before the call, because an earlier observer in the
                // same round may have cancelled this one.
                if (observer->live.load()) observer->function(event);
            }
        });
    }

    // --- displays

    std::optional<BrightnessDevice> backlightOf(std::uint32_t displayID) const {
        const auto connector = drm.connector(displayID);
        // sysfs ties no backlight to a connector here, so the one screen backlight is taken to
        // belong to whichever active built-in connector is asked for. External displays get none.
        if (!connector || !connector->isActive() || !connector->isBuiltIn()) return std::nullopt;
        return devices.screenBacklight();
    }

    std::optional<DisplayReading> readDisplay(std::uint32_t displayID) const {
        // A screen that is unplugged or switched off is not there to read.
        const auto connector = drm.connector(displayID);
        if (!connector || !connector->isActive()) return std::nullopt;
        // The defaults stand for an active display whose brightness cannot be changed: an external
        // one, or a built-in one without a usable backlight. It still gets a reading, so that
        // callers can tell it from a display that is absent.
        DisplayReading reading;
        if (connector->isBuiltIn()) {
            if (const auto backlight = devices.screenBacklight()) {
                // The system keeps no separate user level, so the one reading fills both. A
                // maximum of 0 has no level and leaves the defaults.
                if (const auto level = backlight->level()) reading = {true, *level, *level};
            }
        }
        return reading;
    }

    void announceDisplay(std::uint32_t displayID) {
        // Reads again instead of trusting the value just written, so observers get what the kernel
        // took. A display that is no longer active announces nothing.
        if (auto reading = readDisplay(displayID)) deliver({DisplayEvent::DisplayChanged{displayID, *reading}});
    }

    void announceBuiltInDisplays() {
        for (const auto& connector : drm.connectors()) {
            if (connector.isBuiltIn() && connector.isActive()) announceDisplay(connector.displayID);
        }
    }

    // logind writes the sysfs file for us: we may not, and need not be root.
    bool setBrightness(const std::string& subsystem, const std::string& name, std::uint32_t raw) {
        return system
            .call(kLogin, kOurSession, kLoginSession, "SetBrightness",
                  [&](sdbus::MethodCall& message) { message << subsystem << name << raw; })
            .has_value();
    }

    // --- keyboard

    std::optional<std::int32_t> upowerMaximum() {
        // The answer doubles as the test for a keyboard light in UPower: keyboardIDs() and
        // deviceChanged() choose between UPower and sysfs by it.
        auto reply = system.call(kUPower, kKeyboardPath, kKeyboard, "GetMaxBrightness");
        if (!reply) return std::nullopt;
        try {
            std::int32_t maximum = 0;
            *reply >> maximum;
            // Zero or less counts as no light, which also protects the division in readKeyboard().
            if (maximum > 0) return maximum;
        } catch (const sdbus::Error&) {
        }
        return std::nullopt;
    }

    std::optional<std::int32_t> upowerBrightness() {
        auto reply = system.call(kUPower, kKeyboardPath, kKeyboard, "GetBrightness");
        if (!reply) return std::nullopt;
        try {
            std::int32_t brightness = 0;
            *reply >> brightness;
            return brightness;
        } catch (const sdbus::Error&) {
            return std::nullopt;
        }
    }

    std::optional<KeyboardReading> readKeyboard(std::uint32_t keyboardID) {
        // The two fixed IDs stand for two routes to a light: this one asks UPower over the bus,
        // the other reads the LED's files in sysfs.
        if (keyboardID == upowerKeyboardID) {
            const auto maximum = upowerMaximum();
            // The second bus call is made only if the first gave a maximum.
            const auto brightness = maximum ? upowerBrightness() : std::nullopt;
            if (!brightness) return std::nullopt;
            // The clamp keeps the result within 0 to 1 even if the two answers do not match: 1 of
            // 2 gives 0.5, and 3 of 2 gives 1.
            return KeyboardReading{false, static_cast<float>(std::clamp(*brightness, 0, *maximum)) / *maximum};
        }
        if (keyboardID == ledKeyboardID) {
            const auto light = devices.keyboardBacklight();
            const auto level = light ? light->level() : std::nullopt;
            if (!level) return std::nullopt;
            return KeyboardReading{false, *level};
        }
        return std::nullopt;
    }

    void announceKeyboard(std::uint32_t keyboardID) {
        if (auto reading = readKeyboard(keyboardID)) deliver({DisplayEvent::KeyboardChanged{keyboardID, *reading}});
    }

    // --- night light

    bool hasGnomeNightLight() const {
        return SettingsKey::open(options.nightLightSchema, "night-light-enabled", G_VARIANT_TYPE_BOOLEAN).has_value();
    }

    std::optional<NightLightStatus> readNightLight() {
        // GNOME is asked first, and KWin only when GNOME's status is incomplete.
        if (auto gnome = readGnomeNightLight()) return gnome;
        return readKDENightLight();
    }

    std::optional<NightLightStatus> readGnomeNightLight() {
        const auto enabled = SettingsKey::open(options.nightLightSchema, "night-light-enabled", G_VARIANT_TYPE_BOOLEAN);
        if (!enabled) return std::nullopt;
        // The schema can be installed on a machine that runs another desktop. Only an answer from
        // the running settings daemon shows that GNOME is in charge; without one the caller turns
        // to KWin.
        const auto active = session.property<bool>(kColor, kColorPath, kColor, "NightLightActive");
        if (!active) return std::nullopt;
        NightLightStatus status;
        status.userEnabled = enabled->boolean();
        status.active = *active;
        status.sunScheduleSupported = true;
        const auto automatic =
            SettingsKey::open(options.nightLightSchema, "night-light-schedule-automatic", G_VARIANT_TYPE_BOOLEAN);
        // GNOME knows just two schedules, so mode 0 does not occur here. A missing key counts as
        // fixed times.
        status.mode = automatic && automatic->boolean() ? 1 : 2;
        // A key that is missing leaves its time at 0:00; the rest of the status is still reported.
        if (const auto from = SettingsKey::open(options.nightLightSchema, "night-light-schedule-from", G_VARIANT_TYPE_DOUBLE))
            status.from = timeOfDay(from->number());
        if (const auto to = SettingsKey::open(options.nightLightSchema, "night-light-schedule-to", G_VARIANT_TYPE_DOUBLE))
            status.to = timeOfDay(to->number());
        return status;
    }

    // KWin's night colour: "enabled" (the user's), "running" (on now), "mode"
    // (0 automatic and 1 by location follow the sun, 2 fixed times, 3 always
    // on). KWin keeps the times to itself: a scheduled mode has none here.
    std::optional<NightLightStatus> readKDENightLight() {
        // This property decides whether KWin's night colour is there at all; the ones after it
        // have fallbacks, so their absence does not void the status.
        const auto enabled = session.property<bool>(kKWin, kColorCorrectPath, kColorCorrect, "enabled");
        if (!enabled) return std::nullopt;
        NightLightStatus status;
        status.userEnabled = *enabled;
        status.active = session.property<bool>(kKWin, kColorCorrectPath, kColorCorrect, "running").value_or(false);
        status.sunScheduleSupported = true;
        const auto mode = session.property<std::int32_t>(kKWin, kColorCorrectPath, kColorCorrect, "mode").value_or(3);
        // KWin's 0 and 1 both become 1 (sun), 2 stays 2 (set times), and anything else becomes 0
        // (manual). An unreadable mode was set to 3 above and so also ends as 0.
        status.mode = mode == 0 || mode == 1 ? 1 : mode == 2 ? 2 : 0;
        return status;
    }

    // Switching KWin's night colour off holds an inhibition, on releases it.
    void setKDENightLightActive(bool active) {
        WexBase::UnfairLockGuard guard(kwinLock);
        // At most one inhibition is recorded at a time: a second "off" finds the cookie and does
        // nothing, and an "on" without a cookie has nothing to release.
        if (!active && !kwinInhibition) {
            if (auto reply = session.call(kKWin, kColorCorrectPath, kColorCorrect, "inhibit")) {
                try {
                    std::uint32_t cookie = 0;
                    *reply >> cookie;
                    kwinInhibition = cookie;
                } catch (const sdbus::Error&) {
                }
            }
        } else if (active && kwinInhibition) {
            // The cookie is forgotten before the call, whatever the answer, so the next "off" asks
            // for a new inhibition.
            const auto cookie = *std::exchange(kwinInhibition, std::nullopt);
            session.call(kKWin, kColorCorrectPath, kColorCorrect, "uninhibit",
                         [cookie](sdbus::MethodCall& message) { message << cookie; });
        }
    }

    void announceNightLight() {
        // Signals from either desktop end here. The whole status is read again, because a single
        // changed property does not give the full picture observers receive.
        if (auto status = readNightLight()) deliver({DisplayEvent::NightLightChanged{*status}});
    }

    // --- theme

    std::optional<std::uint32_t> portalColorScheme() {
        auto reply = session.call(kPortal, kPortalPath, kPortalSettings, "Read", [](sdbus::MethodCall& message) {
            message << std::string("org.freedesktop.appearance") << std::string("color-scheme");
        });
        if (!reply) return std::nullopt;
        try {
            sdbus::Variant value;
            *reply >> value;
            // Older portals wrap the value in a second variant.
            if (value.containsValueOfType<sdbus::Variant>()) value = value.get<sdbus::Variant>();
            if (!value.containsValueOfType<std::uint32_t>()) return std::nullopt;
            return value.get<std::uint32_t>();
        } catch (const sdbus::Error&) {
            return std::nullopt;
        }
    }

    std::optional<SettingsKey> gnomeColorScheme() const {
        // An enumerated GSettings key is stored as a string, hence the string type here, though
        // setEnum() writes one of a fixed set of words.
        return SettingsKey::open(options.interfaceSchema, "color-scheme", G_VARIANT_TYPE_STRING);
    }

    bool hasPlasmaWriter() const {
        // An empty path switches the Plasma writer off, and a path that cannot be executed counts
        // as not installed.
        return !options.plasmaApplyColorScheme.empty() && ::access(options.plasmaApplyColorScheme.c_str(), X_OK) == 0;
    }

    // Called once by the constructor. The handlers capture a bare pointer to State, so both
    // clients must be stopped before State goes. Watches and matches are all registered before
    // start().
    void followBuses() {
        system.open(true);
        session.open(false);
        system.askOwner(kUPower);
        session.askOwner(kColor);
        session.askOwner(kKWin);
        system.watchOwners({kUPower}, [this](const std::string&) {
            // A UPower without a keyboard light also appears on the bus; asking for the maximum
            // first keeps it from being announced.
            if (upowerMaximum()) announceKeyboard(upowerKeyboardID);
        });
        session.watchOwners({kColor, kKWin}, [this](const std::string&) { announceNightLight(); });
        system.match("type='signal',sender='org.freedesktop.UPower',interface='org.freedesktop.UPower.KbdBacklight',"
                     "member='BrightnessChanged',path='/org/freedesktop/UPower/KbdBacklight'",
                     [this](sdbus::Message& message) {
                         // The sender is checked against the owner of the name, and the signal's
                         // own arguments are ignored: the value is read afresh, so the event
                         // agrees with what readKeyboard() returns.
                         if (!system.fromOwner(message, kUPower)) return;
                         announceKeyboard(upowerKeyboardID);
                     });
        session.match("type='signal',sender='org.gnome.SettingsDaemon.Color',interface='org.freedesktop.DBus.Properties',"
                      "member='PropertiesChanged',path='/org/gnome/SettingsDaemon/Color'",
                      [this](sdbus::Message& message) {
                          if (!session.fromOwner(message, kColor)) return;
                          announceNightLight();
                      });
        session.match("type='signal',sender='org.kde.KWin',interface='org.freedesktop.DBus.Properties',"
                      "member='PropertiesChanged',path='/ColorCorrect'",
                      [this](sdbus::Message& message) {
                          if (!session.fromOwner(message, kKWin)) return;
                          announceNightLight();
                      });
        const platform::log::Logger logger(WexBase::BuildIdentity::identifier("Display"), "LinuxDisplayServices");
        system.start(logger);
        session.start(logger);
    }
};

LinuxDisplayServices::LinuxDisplayServices(LinuxDisplayOptions options)
    : state_(std::make_shared<State>(std::move(options))) {
    // The buses come before the device monitor, because a device event may ask UPower for its
    // maximum at once.
    state_->followBuses();
    if (state_->options.followDeviceEvents) {
        // The callback uses this object from the monitor's thread. If the monitor cannot start,
        // monitor_ stays null and the service runs without hot-plug events.
        monitor_ = DeviceMonitor::start({"backlight", "leds", "drm"},
                                        [this](const DeviceEvent& event) { deviceChanged(event); });
    }
}

// The order matters. Resetting the monitor joins its thread, so deviceChanged() cannot run any
// more; then the bus clients stop. Only with the sources silent are the observers marked dead and
// removed. The flag is needed as well because a block already running may hold copies of them.
LinuxDisplayServices::~LinuxDisplayServices() {
    monitor_.reset();
    state_->system.stop();
    state_->session.stop();
    WexBase::UnfairLockGuard guard(state_->lock);
    for (auto& [id, observer] : state_->observers) observer->live.store(false);
    state_->observers.clear();
}

std::vector<std::uint32_t> LinuxDisplayServices::displayList() {
    const auto ids = state_->drm.activeDisplayIDs();
    // The set is ordered by ID, which gives callers the stable order they are promised.
    return {ids.begin(), ids.end()};
}

std::optional<DisplayReading> LinuxDisplayServices::readDisplay(std::uint32_t displayID) {
    return state_->readDisplay(displayID);
}

void LinuxDisplayServices::setDisplayBrightness(std::uint32_t displayID, float level) {
    // An external or inactive display has no backlight here, and a level that is not finite has no
    // raw value; both end the call without a write.
    const auto backlight = state_->backlightOf(displayID);
    const auto raw = backlight ? backlight->rawBrightness(level) : std::nullopt;
    if (!raw) return;
    // Announced only when logind accepted the write.
    if (state_->setBrightness("backlight", backlight->name, *raw)) state_->announceDisplay(displayID);
}

std::vector<std::uint32_t> LinuxDisplayServices::keyboardIDs() {
    // UPower is preferred and the LED is the fallback, so a light that both can see is listed
    // once, under one ID.
    if (state_->upowerMaximum()) return {upowerKeyboardID};
    const auto light = state_->devices.keyboardBacklight();
    if (light && light->level()) return {ledKeyboardID};
    return {};
}

std::optional<KeyboardReading> LinuxDisplayServices::readKeyboard(std::uint32_t keyboardID) {
    return state_->readKeyboard(keyboardID);
}

void LinuxDisplayServices::setKeyboardBrightness(std::uint32_t keyboardID, float level) {
    // The UPower branch does its own arithmetic and does not pass through rawBrightness(), so the
    // check is needed here: NaN would survive the clamp.
    if (!std::isfinite(level)) return;
    if (keyboardID == upowerKeyboardID) {
        const auto maximum = state_->upowerMaximum();
        if (!maximum) return;
        // Keyboard lights often have few steps: with a maximum of 2, a level of 0.7 gives 1.4 and
        // so step 1, while 0.8 gives 1.6 and so step 2.
        const auto raw = static_cast<std::int32_t>(std::lround(std::clamp(level, 0.0F, 1.0F) * *maximum));
        state_->system.call(kUPower, kKeyboardPath, kKeyboard, "SetBrightness",
                            [&](sdbus::MethodCall& message) { message << raw; });
        return; // UPower announces the change itself.
    }
    if (keyboardID != ledKeyboardID) return;
    const auto light = state_->devices.keyboardBacklight();
    const auto raw = light ? light->rawBrightness(level) : std::nullopt;
    if (!raw) return;
    // Unlike the UPower branch, this one has to announce the change itself.
    if (state_->setBrightness("leds", light->name, *raw)) state_->announceKeyboard(ledKeyboardID);
}

bool LinuxDisplayServices::supportsNightLight() {
    // The schema lookup is local and comes first; KWin is asked over the bus only if it fails.
    return state_->hasGnomeNightLight() ||
           state_->session.property<bool>(kKWin, kColorCorrectPath, kColorCorrect, "enabled").has_value();
}

std::optional<NightLightStatus> LinuxDisplayServices::readNightLight() { return state_->readNightLight(); }

void LinuxDisplayServices::setNightLightActive(bool active) {
    // The same test that picks the source for readNightLight() picks the target here, so the
    // switch acts on the desktop whose status is shown.
    if (!state_->readGnomeNightLight()) {
        state_->setKDENightLightActive(active);
        return;
    }
    // Off until tomorrow's schedule, as the desktop's own switch does; on
    // lifts that again.
    state_->session.call(kColor, kColorPath, platform::session::detail::kProperties, "Set",
                         [&](sdbus::MethodCall& message) {
                             message << std::string(kColor) << std::string("DisabledUntilTomorrow")
                                     << sdbus::Variant(!active);
                         });
}

bool LinuxDisplayServices::hasThemeFunctions() {
    // Checks for a writer locally before asking the portal, which is the reader for GNOME and
    // Plasma alike.
    if (!state_->gnomeColorScheme() && !state_->hasPlasmaWriter()) return false;
    return state_->portalColorScheme().has_value();
}

std::optional<std::int32_t> LinuxDisplayServices::theme() {
    if (!hasThemeFunctions()) return std::nullopt;
    const auto scheme = state_->portalColorScheme();
    if (!scheme) return std::nullopt;
    // The portal uses 1 for a preference for dark; its other values, including "no preference",
    // count as light.
    return *scheme == 1 ? 1 : 0;
}

void LinuxDisplayServices::setTheme(std::int32_t theme) {
    if (theme != 0 && theme != 1) return;
    // The GNOME key takes precedence; the Plasma tool runs only where that key is missing.
    if (const auto key = state_->gnomeColorScheme()) {
        key->setEnum(theme == 1 ? "prefer-dark" : "default");
        return;
    }
    if (!state_->hasPlasmaWriter()) return;
    // A fixed argument vector: nothing from outside reaches the command.
    platform::posix::SpawnOptions spawn;
    spawn.arguments = {state_->options.plasmaApplyColorScheme.string(), theme == 1 ? "BreezeDark" : "BreezeLight"};
    platform::posix::ChildProcess::run(spawn);
}

WexBase::Cancellable LinuxDisplayServices::observe(std::function<void(const DisplayEvent&)> observer) {
    auto entry = std::make_shared<State::Observer>();
    entry->function = std::move(observer);
    std::uint64_t id = 0;
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        // Numbers are handed out once and not reused, so a token cannot remove an observer
        // registered later.
        id = state_->nextObserver++;
        state_->observers[id] = entry;
    }
    // The token holds State weakly, so it may outlive the service, and the observer strongly, so
    // the flag is still there to clear.
    return WexBase::Cancellable([weak = std::weak_ptr<State>(state_), id, entry] {
        // Cleared before the lock is taken, so a delivery that has already copied the list skips
        // this observer.
        entry->live.store(false);
        if (auto state = weak.lock()) {
            WexBase::UnfairLockGuard guard(state->lock);
            state->observers.erase(id);
        }
    });
}

// Runs on the monitor's thread and reads files and buses there; the observers are reached only
// through the queue. LEDs that are not keyboard lights are ignored.
void LinuxDisplayServices::deviceChanged(const DeviceEvent& event) {
    if (event.subsystem == "drm") {
        state_->deliver({DisplayEvent::DisplayListChanged{}});
    } else if (event.subsystem == "backlight") {
        // A backlight that comes or goes changes whether the screen can be dimmed.
        state_->announceBuiltInDisplays();
    } else if (event.subsystem == "leds" && isKeyboardLightName(event.name)) {
        // Where UPower serves the light, announcing the LED too would report it under an ID that
        // keyboardIDs() does not list. A light that was removed has no reading, so nothing is
        // sent.
        if (!state_->upowerMaximum()) state_->announceKeyboard(ledKeyboardID);
    }
}

} // namespace platform::display
