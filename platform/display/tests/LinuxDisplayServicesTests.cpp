// The real display services against a fake sysfs and python3-dbusmock: logind
// (with SetBrightness writing the fake files) and UPower on a private system
// bus; the settings daemon's night light and the desktop portal on a private
// session bus; GSettings on its memory backend with fixture schemas.

#include "platform/display/AccessibilitySettings.hpp"
#include "platform/display/LinuxDisplayServices.hpp"
#include "platform/display/WallpaperSource.hpp"

#include "testing/DBusMock.hpp"
#include "testing/GSettingsSchemas.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

namespace platform::display {
namespace {

using WexTesting::BusKind;
using WexTesting::callOnBus;

// Ends in a dot so that a method name can be appended directly.
constexpr auto kMock = "org.freedesktop.DBus.Mock.";
constexpr auto kLogin = "org.freedesktop.login1";
constexpr auto kSessionPath = "/org/freedesktop/login1/session/auto";

// Installs the fixture schemas once, before the first test runs, because tests both inside and
// outside the bus fixture open GSettings. The folder lives as long as the environment object.
class GSettingsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const std::filesystem::path fixtures(WEXLO_TEST_FIXTURES);
        WexTesting::useMemoryGSettings(folder_.path(), {fixtures / "org.gnome.settings-daemon.plugins.color.gschema.xml",
                                                        fixtures / "org.gnome.desktop.interface.gschema.xml",
                                                        fixtures / "org.gnome.desktop.background.gschema.xml"});
    }

private:
    WexTesting::TemporaryFolder folder_;
};

// Registration happens during static initialization, ahead of the test run. GoogleTest takes
// ownership of the object, so nothing here deletes it.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new GSettingsEnvironment);

// Flattens an event into a short line that tests can compare and print. Brightness becomes a whole
// percentage: display 77 at 0.3 that can be changed reads "display 77 1 30", where the 1 is
// canChangeBrightness.
std::string text(const DisplayEvent& event) {
    if (std::holds_alternative<DisplayEvent::DisplayListChanged>(event.change)) return "list";
    if (const auto* c = std::get_if<DisplayEvent::DisplayChanged>(&event.change))
        return "display " + std::to_string(c->displayID) + " " + std::to_string(c->reading.canChangeBrightness) + " " +
               std::to_string(std::lround(c->reading.brightness * 100));
    if (const auto* c = std::get_if<DisplayEvent::KeyboardChanged>(&event.change))
        return "keyboard " + std::to_string(c->keyboardID) + " " + std::to_string(std::lround(c->reading.brightness * 100));
    if (const auto* c = std::get_if<DisplayEvent::NightLightChanged>(&event.change))
        return "night " + std::to_string(c->status.active);
    // Another kind of event still shows up in the inbox and fails a comparison instead of passing
    // unnoticed.
    return "?";
}

// Gives each test its own system bus, session bus and fake sysfs tree. Tests start the mocks they
// need and call makeServices themselves, because whether a daemon is there before or after the
// services is part of what they check.
class DisplayServicesOnBuses : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder_.path() / "system");
        std::filesystem::create_directories(folder_.path() / "session");
        // The buses are optionals because their folders have to exist before they can be
        // constructed.
        system_.emplace(folder_.path() / "system", "", BusKind::system);
        session_.emplace(folder_.path() / "session", "", BusKind::session);
        // A laptop: its panel on eDP with an EDID, a monitor on HDMI, one off.
        connector("card0-eDP-1", "connected", "enabled", "77");
        connector("card0-HDMI-A-1", "connected", "enabled", "78");
        connector("card0-DP-1", "disconnected", "disabled", "79");
        // The raw backlight stands at 300 of 1000, a level of 0.3. The platform one beside it has
        // a maximum of 0, so no level can be computed from it.
        device(sys() / "backlight" / "intel_backlight", 300, 1000, "raw");
        device(sys() / "backlight" / "acpi_video0", 5, 0, "platform");
        // The keyboard LED stands at 1 of 2, a level of 0.5, and has no type file.
        device(sys() / "leds" / "tpacpi::kbd_backlight", 1, 2, std::nullopt);
    }
    // The order matters: the services go first, while their buses and the inbox their observer
    // pushes to still exist, then the mocks, then the buses. Without the explicit reset, events
    // would be destroyed before services, since it is declared later. One test stops the session
    // bus itself, so stop must also return true the second time.
    void TearDown() override {
        services.reset();
        mocks_.clear();
        EXPECT_TRUE(session_->stop());
        EXPECT_TRUE(system_->stop());
    }

    std::filesystem::path sys() const { return folder_.path() / "sys"; }
    // Writes the four files of a connector. The EDID is the same for all connectors, so these
    // tests tell displays apart by id alone.
    void connector(const std::string& name, const std::string& status, const std::string& enabled,
                   const std::string& id) {
        const auto folder = sys() / "drm" / name;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "status") << status << "\n";
        std::ofstream(folder / "enabled") << enabled << "\n";
        std::ofstream(folder / "connector_id") << id << "\n";
        std::ofstream(folder / "edid", std::ios::binary) << std::string(128, '\x01');
    }
    // Can be called again for an existing folder, because opening the streams truncates the old
    // files; a test uses this to change a device's scale halfway. Without a type, no type file is
    // written.
    void device(const std::filesystem::path& folder, int brightness, int maximum, std::optional<std::string> type) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "brightness") << brightness << "\n";
        std::ofstream(folder / "max_brightness") << maximum << "\n";
        if (type) std::ofstream(folder / "type") << *type << "\n";
    }
    // Extraction stops at white space, so the value reads the same whether device wrote it with a
    // newline or the logind mock wrote it without one. A missing file gives "".
    std::string brightnessFile(const std::string& subsystem, const std::string& name) const {
        std::string line;
        std::ifstream(sys() / subsystem / name / "brightness") >> line;
        return line;
    }

    // Passes its arguments on to the DBusMock constructor and keeps the mock until TearDown, so
    // tests need not hold on to it.
    template <class... Arguments>
    void start(Arguments&&... arguments) {
        mocks_.push_back(std::make_unique<WexTesting::DBusMock>(std::forward<Arguments>(arguments)...));
    }
    // The assertion ends just this helper, not the calling test, which carries on but is marked as
    // failed.
    void callWhenUp(BusKind bus, const std::string& destination, const std::string& path, const std::string& method,
                    const std::vector<std::string>& arguments) {
        ASSERT_TRUE(WexTesting::callWhenUp(bus, destination, path, method, arguments)) << method;
    }
    // logind whose session "auto" writes the fake sysfs file on SetBrightness.
    void startLogind() {
        start("logind", "{}", BusKind::system);
        // Creates the object at kSessionPath; it has to exist before SetBrightness can be added to
        // it below.
        callWhenUp(BusKind::system, kLogin, "/org/freedesktop/login1", std::string(kMock) + "AddSession",
                   {"'auto'", "'seat0'", "uint32 1000", "'user'", "true"});
        // Python run by the mock: args are subsystem, device and level, so ("backlight",
        // "intel_backlight", 500) writes 500 to backlight/intel_backlight/brightness under the
        // fake sysfs. The code uses double quotes because it is itself passed inside single
        // quotes.
        const auto code = "open(\"" + sys().string() +
                          "/\" + args[0] + \"/\" + args[1] + \"/brightness\", \"w\").write(\"%d\" % args[2])";
        // No waiting is needed here, since the AddSession call has already been answered.
        callOnBus(BusKind::system, kLogin, kSessionPath, std::string(kMock) + "AddMethod",
                  {"'org.freedesktop.login1.Session'", "'SetBrightness'", "'ssu'", "''", "'" + code + "'"});
    }
    // UPower with a keyboard light of the given maximum.
    void startUPowerKeyboard(int maximum) {
        start("upower", "{}", BusKind::system);
        // The mock keeps its level in self.level and reports 1 until one has been set.
        // SetBrightness also emits BrightnessChanged, which is how a new level gets back to the
        // services.
        const auto methods =
            "[('GetMaxBrightness', '', 'i', 'ret = " + std::to_string(maximum) +
            "'), ('GetBrightness', '', 'i', 'ret = getattr(self, \"level\", 1)'), "
            "('SetBrightness', 'i', '', 'self.level = args[0]; self.EmitSignal(\"org.freedesktop.UPower.KbdBacklight\", "
            "\"BrightnessChanged\", \"i\", [args[0]])')]";
        // The empty dictionary carries its type, @a{sv}, because GVariant text gives no way to
        // infer the type of a bare {}.
        callWhenUp(BusKind::system, "org.freedesktop.UPower", "/org/freedesktop/UPower", std::string(kMock) + "AddObject",
                   {"'/org/freedesktop/UPower/KbdBacklight'", "'org.freedesktop.UPower.KbdBacklight'", "@a{sv} {}",
                    methods});
    }
    void startNightLightDaemon(bool active) {
        start(WexTesting::DBusMock::Object{"org.gnome.SettingsDaemon.Color", "/org/gnome/SettingsDaemon/Color",
                                           "org.gnome.SettingsDaemon.Color"},
                    BusKind::session);
        // AddProperty takes its value as a variant, hence the angle brackets: true is sent as
        // <true>.
        for (const auto& [name, value] :
             {std::pair{"NightLightActive", active ? "true" : "false"}, std::pair{"DisabledUntilTomorrow", "false"}}) {
            callWhenUp(BusKind::session, "org.gnome.SettingsDaemon.Color", "/org/gnome/SettingsDaemon/Color",
                       std::string(kMock) + "AddProperty",
                       {"'org.gnome.SettingsDaemon.Color'", std::string("'") + name + "'", std::string("<") + value + ">"});
        }
    }
    // Starts a settings portal whose Read method runs replyCode, a line of Python that sets ret.
    // The code is placed between single quotes, so it must not contain one itself.
    void startPortal(const std::string& replyCode) {
        start(WexTesting::DBusMock::Object{"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                           "org.freedesktop.portal.Settings"},
                    BusKind::session);
        callWhenUp(BusKind::session, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                   std::string(kMock) + "AddMethod",
                   {"'org.freedesktop.portal.Settings'", "'Read'", "'ss'", "'v'", "'" + replyCode + "'"});
    }

    // Points the services at the fake tree and begins recording their events. Tests that need
    // other options set them beforehand, because the options are handed over here. The paths are
    // filled in at this point since they depend on the temporary folder.
    void makeServices() {
        options.drmRoot = sys() / "drm";
        options.backlightRoot = sys() / "backlight";
        options.ledsRoot = sys() / "leds";
        // Tests inject device events through deviceChanged instead, so hardware changes on the
        // machine running them stay out of the results.
        options.followDeviceEvents = false;
        options.plasmaApplyColorScheme.clear();
        services = std::make_unique<LinuxDisplayServices>(options);
        // Events are recorded as text and read later through next, so the observer itself does no
        // checking.
        token = services->observe([this](const DisplayEvent& event) { events.push(text(event)); });
    }

    WexTesting::TemporaryFolder folder_;
    std::optional<WexTesting::PrivateSessionBus> system_;
    std::optional<WexTesting::PrivateSessionBus> session_;
    std::vector<std::unique_ptr<WexTesting::DBusMock>> mocks_;
    std::unique_ptr<LinuxDisplayServices> services;
    // The next event not seen yet; "" when none comes within the bound.
    std::string next(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        // The inbox keeps what it has received, so waiting for one more than seen_ means waiting
        // for an unread event. With two events read, this waits until three have come.
        const auto values = events.waitFor(seen_ + 1, bound);
        return values.size() > seen_ ? values[seen_++] : std::string();
    }
    // Skips what has come and what comes within a moment.
    void drain() {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Moves the mark past the events so far without removing them from the inbox.
        seen_ = events.values().size();
    }

    LinuxDisplayOptions options;
    WexTesting::Inbox<std::string> events;
    // Index of the first event that next has not returned yet.
    std::size_t seen_ = 0;
    WexBase::Cancellable token;
};

TEST_F(DisplayServicesOnBuses, BuiltInPanelIsDimmedThroughLogindAndReportsItsNewLevel) {
    startLogind();
    makeServices();
    // Display 79 is disconnected and so is not listed.
    EXPECT_EQ(services->displayList(), (std::vector<std::uint32_t>{77, 78}));
    // The platform backlight outranks the raw one, but its maximum of 0 gives no level.
    EXPECT_EQ(services->readDisplay(77), (DisplayReading{false, 0, std::nullopt}));
    // With the platform device gone, the raw one is used on the next reading, without new
    // services: 300 of 1000 is 0.3.
    std::filesystem::remove_all(sys() / "backlight" / "acpi_video0");
    EXPECT_EQ(services->readDisplay(77), (DisplayReading{true, 0.3F, 0.3F}));
    // A connected display without a backlight still has a reading, one that says it cannot be
    // changed. The disconnected display has no reading at all.
    EXPECT_EQ(services->readDisplay(78), (DisplayReading{false, 0, std::nullopt}));
    EXPECT_EQ(services->readDisplay(79), std::nullopt);

    services->setDisplayBrightness(77, 0.5F);
    // Half of 1000 is 500, written by the logind mock, so the file shows that the call went over
    // the bus with the right arguments.
    EXPECT_EQ(brightnessFile("backlight", "intel_backlight"), "500");
    EXPECT_EQ(next(), "display 77 1 50");

    // Out of range is kept within the device's range; not finite is refused;
    // a screen without backlight takes nothing.
    services->setDisplayBrightness(77, 1.5F);
    EXPECT_EQ(brightnessFile("backlight", "intel_backlight"), "1000");
    EXPECT_EQ(next(), "display 77 1 100");
    // Levels read back within half a step of the device's scale.
    device(sys() / "backlight" / "intel_backlight", 3, 7, "raw");
    // The scale now has 7 steps, so levels have to be rounded to the nearest one. 0.55 times 7 is
    // 3.85, which becomes 4 and reads back as 0.571, within the allowed 0.071. Cutting it down to
    // 3 would read back as 0.429 and fail.
    for (const float level : {0.3F, 0.55F, 0.99F}) {
        services->setDisplayBrightness(77, level);
        EXPECT_LE(std::abs(services->readDisplay(77)->brightness - level), 0.5F / 7) << level;
        // Takes the event of each step out of the way, so that the check for silence at the end
        // sees new events alone.
        EXPECT_NE(next(), "") << level;
    }
    services->setDisplayBrightness(77, std::numeric_limits<float>::quiet_NaN());
    services->setDisplayBrightness(78, 0.2F);
    // Still the 7 left by 0.99, since 6.93 rounds up. Neither the NaN nor the level for display 78
    // may change the file or cause an event.
    EXPECT_EQ(brightnessFile("backlight", "intel_backlight"), "7");
    EXPECT_EQ(next(std::chrono::milliseconds(300)), "");
}

// The session bus goes away under the display services: the process stays,
// one line is logged, and the panel is still dimmed through logind on the
// system bus.
TEST_F(DisplayServicesOnBuses, LosingTheSessionBusLeavesDimmingThroughLogindWorking) {
    // Collects log lines from before the services start, so that the counts at the end cover their
    // whole life.
    WexTesting::LogLines log;
    startLogind();
    std::filesystem::remove_all(sys() / "backlight" / "acpi_video0");
    makeServices();
    EXPECT_TRUE(session_->stop());
    // The loss is noticed asynchronously. Waiting for its log line makes sure the dimming below
    // happens after the services have dealt with it.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return log.contains("Lost the session bus"); }));

    services->setDisplayBrightness(77, 0.5F);
    EXPECT_EQ(brightnessFile("backlight", "intel_backlight"), "500");
    // Looks at the latest event instead of the next one, because losing the bus may bring other
    // events first.
    EXPECT_EQ(events.waitUntil([](const auto& values) { return !values.empty() && values.back() == "display 77 1 50"; })
                  .back(),
              "display 77 1 50");
    // An exact count: a line repeated for the same loss fails here just as a missing one does.
    EXPECT_EQ(log.linesHolding("Lost the session bus"), 1u);
    EXPECT_EQ(log.linesHolding("Lost the system bus"), 0u);
}

TEST_F(DisplayServicesOnBuses, HotPlugAndBacklightEventsReachObservers) {
    makeServices();
    // A change on the card itself, not on one connector, is reported as a changed display list.
    services->deviceChanged({"drm", "change", "card0"});
    EXPECT_EQ(next(), "list");
    std::filesystem::remove_all(sys() / "backlight" / "acpi_video0");
    // The folder is removed before the event is sent, because the handler reads the level afresh.
    // It then finds the raw backlight at 300 of 1000 and reports 30 percent. No logind runs in
    // this test, so a display counts as changeable without it.
    services->deviceChanged({"backlight", "remove", "acpi_video0"});
    EXPECT_EQ(next(), "display 77 1 30");
    // The caps lock LED is no keyboard light and must cause no event. The next event being the one
    // for the keyboard backlight proves that it was skipped.
    services->deviceChanged({"leds", "change", "input3::capslock"});
    services->deviceChanged({"leds", "change", "tpacpi::kbd_backlight"});
    EXPECT_EQ(next(), "keyboard 1 50");
}

TEST_F(DisplayServicesOnBuses, KeyboardLightPrefersUPowerAndFallsBackToTheLedThroughLogind) {
    startLogind();
    makeServices();
    // No UPower: the LED.
    EXPECT_EQ(services->keyboardIDs(), (std::vector<std::uint32_t>{LinuxDisplayServices::ledKeyboardID}));
    // 1 of 2 steps. The LED path needs no daemon for reading, but writing goes through logind.
    EXPECT_EQ(services->readKeyboard(LinuxDisplayServices::ledKeyboardID), (KeyboardReading{false, 0.5F}));
    services->setKeyboardBrightness(LinuxDisplayServices::ledKeyboardID, 1.0F);
    // Full brightness is the LED's own maximum, 2.
    EXPECT_EQ(brightnessFile("leds", "tpacpi::kbd_backlight"), "2");
    EXPECT_EQ(next(), "keyboard 1 100");

    startUPowerKeyboard(3);
    // The services notice UPower some time after it starts. From then on its keyboard replaces the
    // LED in the list instead of joining it, so one light is not offered twice.
    ASSERT_TRUE(WexTesting::waitUntil(
        [&] { return services->keyboardIDs() == std::vector<std::uint32_t>{LinuxDisplayServices::upowerKeyboardID}; }));
    EXPECT_EQ(services->readKeyboard(LinuxDisplayServices::upowerKeyboardID), (KeyboardReading{false, 1.0F / 3}));
    // The switch to UPower may have caused events of its own, which must not be taken for the
    // answer to the change below.
    drain();
    services->setKeyboardBrightness(LinuxDisplayServices::upowerKeyboardID, 2.0F / 3);
    // Two thirds of a maximum of 3 is level 2. The mock signals that level, and 2 of 3 rounds to
    // 67 percent. The id is now 0, UPower's, where the LED had 1.
    EXPECT_EQ(next(), "keyboard 0 67");
}

TEST_F(DisplayServicesOnBuses, UPowerKeyboardWithoutMaximumIsNoKeyboard) {
    // A maximum of 0 would mean dividing by zero when working out a level, so such a keyboard is
    // left out.
    startUPowerKeyboard(0);
    // Without this the LED would take UPower's place and the list would not be empty.
    std::filesystem::remove_all(sys() / "leds");
    makeServices();
    EXPECT_TRUE(services->keyboardIDs().empty());
}

TEST_F(DisplayServicesOnBuses, NightLightReadsTheScheduleAndSwitchesThroughDisabledUntilTomorrow) {
    makeServices();
    // Support depends on the schema being installed; a reading also needs the running daemon.
    EXPECT_TRUE(services->supportsNightLight());
    EXPECT_EQ(services->readNightLight(), std::nullopt); // no settings daemon
    startNightLightDaemon(true);
    GSettings* settings = g_settings_new("org.gnome.settings-daemon.plugins.color");
    g_settings_set_boolean(settings, "night-light-enabled", TRUE);
    g_settings_set_boolean(settings, "night-light-schedule-automatic", FALSE);
    g_settings_set_double(settings, "night-light-schedule-from", 22.0);
    // Just short of seven o'clock: 6.9999 hours are 419.994 minutes, which round to 420 and so to
    // 7:00. Rounding the minutes apart from the hour would give 6:60.
    g_settings_set_double(settings, "night-light-schedule-to", 6.9999);
    g_settings_sync();
    std::optional<NightLightStatus> status;
    // The daemon has just been started, so its first reading may take a moment to appear.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return (status = services->readNightLight()).has_value(); }));
    EXPECT_EQ(*status, (NightLightStatus{true, true, true, 2, {22, 0}, {7, 0}}));
    g_settings_set_boolean(settings, "night-light-schedule-automatic", TRUE);
    g_settings_set_double(settings, "night-light-schedule-from", 20.5);
    g_settings_sync();
    // Mode 1 is the automatic schedule, mode 2 above the one with fixed times. The fixed times are
    // still reported in mode 1, as the next line shows: 20.5 hours is 20:30.
    EXPECT_EQ(services->readNightLight()->mode, 1);
    EXPECT_EQ(services->readNightLight()->from, (NightLightStatus::Time{20, 30}));
    g_object_unref(settings);

    drain();
    // Switching off sets DisabledUntilTomorrow to true in the daemon and leaves the stored
    // schedule alone. The mock does not derive NightLightActive from it, which is why the event
    // below still says 1.
    services->setNightLightActive(false);
    // Asks the mock directly, so the check does not rely on the services' own view of the
    // property.
    const auto disabled = callOnBus(BusKind::session, "org.gnome.SettingsDaemon.Color", "/org/gnome/SettingsDaemon/Color",
                                    "org.freedesktop.DBus.Properties.Get",
                                    {"'org.gnome.SettingsDaemon.Color'", "'DisabledUntilTomorrow'"});
    EXPECT_NE(disabled.find("true"), std::string::npos) << disabled;
    // The daemon's PropertiesChanged makes a fresh reading.
    EXPECT_EQ(next(), "night 1");
}

TEST_F(DisplayServicesOnBuses, WithoutGnomesNightLightKWinsIsReadAndInhibited) {
    // An unknown schema rules out GNOME's night light, which leaves KWin as the one source in this
    // test.
    options.nightLightSchema = "org.example.missing";
    makeServices();
    EXPECT_FALSE(services->supportsNightLight());
    start(WexTesting::DBusMock::Object{"org.kde.KWin", "/ColorCorrect", "org.kde.kwin.ColorCorrect"}, BusKind::session);
    // The three properties the reading below is built from; mode is sent as an explicit int32.
    for (const auto& [name, value] : {std::pair{"enabled", "true"}, std::pair{"running", "true"}, std::pair{"mode", "int32 2"}}) {
        callWhenUp(BusKind::session, "org.kde.KWin", "/ColorCorrect", std::string(kMock) + "AddProperty",
                   {"'org.kde.kwin.ColorCorrect'", std::string("'") + name + "'", std::string("<") + value + ">"});
    }
    // Mimics KWin: inhibiting stops the night light and returns the cookie 7.
    callOnBus(BusKind::session, "org.kde.KWin", "/ColorCorrect", std::string(kMock) + "AddMethod",
              {"'org.kde.kwin.ColorCorrect'", "'inhibit'", "''", "'u'", "'self.Set(\"org.kde.kwin.ColorCorrect\", \"running\", False); ret = 7'"});
    // Running becomes true again just for the cookie 7, so releasing with another value would
    // leave the night light off and fail the last check.
    callOnBus(BusKind::session, "org.kde.KWin", "/ColorCorrect", std::string(kMock) + "AddMethod",
              {"'org.kde.kwin.ColorCorrect'", "'uninhibit'", "'u'", "''", "'self.Set(\"org.kde.kwin.ColorCorrect\", \"running\", args[0] == 7)'"});
    ASSERT_TRUE(WexTesting::waitUntil([&] { return services->supportsNightLight(); }));
    // KWin's mock offers no schedule times, so both stay at their defaults.
    EXPECT_EQ(services->readNightLight(), (NightLightStatus{true, true, true, 2, {}, {}}));
    drain();
    services->setNightLightActive(false);
    services->setNightLightActive(false); // one inhibition
    EXPECT_FALSE(services->readNightLight()->active);
    EXPECT_EQ(next(), "night 0"); // KWin's PropertiesChanged
    services->setNightLightActive(true);
    EXPECT_TRUE(services->readNightLight()->active); // released with the cookie KWin gave
}

TEST_F(DisplayServicesOnBuses, ThemeNeedsThePortalAndAWriter) {
    makeServices();
    // No portal answers yet, so the theme cannot be read and the functions count as missing.
    EXPECT_FALSE(services->hasThemeFunctions());
    EXPECT_EQ(services->theme(), std::nullopt);
    // The value comes bare or wrapped once more; 1 is dark, anything else light.
    struct Case {
        const char* reply;
        std::int32_t theme;
    };
    startPortal("ret = dbus.UInt32(1, variant_level=1)");
    ASSERT_TRUE(WexTesting::waitUntil([&] { return services->hasThemeFunctions(); }));
    EXPECT_EQ(services->theme(), 1);
    // Adding Read again replaces the earlier reply, so one running mock serves all the cases. A
    // variant_level of 2 wraps the number in a second variant. The replies 2 and 0 both have to
    // read as light.
    for (const auto& c : {Case{"ret = dbus.UInt32(1, variant_level=2)", 1}, Case{"ret = dbus.UInt32(2, variant_level=2)", 0},
                          Case{"ret = dbus.UInt32(0, variant_level=1)", 0}}) {
        callOnBus(BusKind::session, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                  std::string(kMock) + "AddMethod",
                  {"'org.freedesktop.portal.Settings'", "'Read'", "'ss'", "'v'", std::string("'") + c.reply + "'"});
        EXPECT_EQ(services->theme(), c.theme) << c.reply;
    }
    // Reading and writing take different routes: theme asks the portal, while setTheme writes the
    // color-scheme key. The mocked portal does not follow that key, so the key is what gets
    // checked here.
    services->setTheme(1);
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    gchar* scheme = g_settings_get_string(settings, "color-scheme");
    EXPECT_STREQ(scheme, "prefer-dark");
    // g_settings_get_string returns a new string that the caller has to free.
    g_free(scheme);
    services->setTheme(0);
    scheme = g_settings_get_string(settings, "color-scheme");
    EXPECT_STREQ(scheme, "default");
    g_free(scheme);
    g_object_unref(settings);
}

TEST_F(DisplayServicesOnBuses, MissingSchemasMakeTheFeaturesUnavailable) {
    // Both daemons are up before the services are built, so the missing schemas are the one reason
    // left for the features to be unavailable.
    startNightLightDaemon(true);
    startPortal("ret = dbus.UInt32(1, variant_level=1)");
    options.nightLightSchema = "org.example.missing";
    options.interfaceSchema = "org.example.missing";
    makeServices();
    EXPECT_FALSE(services->supportsNightLight());
    EXPECT_EQ(services->readNightLight(), std::nullopt);
    EXPECT_FALSE(services->hasThemeFunctions());
    // The portal would answer with 1, yet no theme is given, because setting it would have nowhere
    // to write.
    EXPECT_EQ(services->theme(), std::nullopt);
}

TEST_F(DisplayServicesOnBuses, AccessibilityFollowsTheDesktopsSettingsAndTheScreenReader) {
    auto settings = makeLinuxAccessibilitySettings({});
    // Atomic because the observer may be called from a thread other than the one running the test.
    std::atomic<int> changes{0};
    auto observation = settings->observe([&] { ++changes; });
    EXPECT_FALSE(settings->reduceMotion());
    EXPECT_FALSE(settings->reduceTransparency());
    EXPECT_FALSE(settings->isScreenReaderRunning()); // no accessibility bus

    GSettings* interface = g_settings_new("org.gnome.desktop.interface");
    // The key has the opposite sense of the result: animations switched off means reduced motion.
    g_settings_set_boolean(interface, "enable-animations", FALSE);
    g_settings_sync();
    // The wait between the two writes makes sure that the first value has been seen before it is
    // reverted.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return settings->reduceMotion(); }));
    g_settings_set_boolean(interface, "enable-animations", TRUE);
    g_settings_sync();
    ASSERT_TRUE(WexTesting::waitUntil([&] { return !settings->reduceMotion(); }));
    g_object_unref(interface);
    GSettings* a11y = g_settings_new("org.gnome.desktop.a11y.interface");
    // The high contrast setting is what the reduced transparency result follows.
    g_settings_set_boolean(a11y, "high-contrast", TRUE);
    g_settings_sync();
    ASSERT_TRUE(WexTesting::waitUntil([&] { return settings->reduceTransparency(); }));
    g_settings_set_boolean(a11y, "high-contrast", FALSE);
    g_settings_sync();
    g_object_unref(a11y);
    // Four values were written above, and at least three notifications must arrive. The last write
    // was not waited for, so its notification may still be on its way.
    EXPECT_TRUE(WexTesting::waitUntil([&] { return changes.load() >= 3; }));

    // The accessibility service appears after the settings object was created, and must be picked
    // up without making a new one.
    start(WexTesting::DBusMock::Object{"org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status"}, BusKind::session);
    callWhenUp(BusKind::session, "org.a11y.Bus", "/org/a11y/bus", std::string(kMock) + "AddProperty",
               {"'org.a11y.Status'", "'ScreenReaderEnabled'", "<true>"});
    EXPECT_TRUE(WexTesting::waitUntil([&] { return settings->isScreenReaderRunning(); }));
}

// Runs outside the bus fixture but still needs the schemas installed by the global environment.
TEST(WallpaperSource, OnlyFileURIsOfRegularFilesNameTheWallpaper) {
    // Percent escapes are decoded, including %2F to a slash. A host name, another scheme, a
    // cut-off escape, an encoded NUL and a plain path each give no path.
    for (const auto& [uri, path] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"file:///home/u/Pictures/a%20b.png", "/home/u/Pictures/a b.png"},
             {"file:///x%2Fy", "/x/y"},
             {"file://host/x.png", std::nullopt},
             {"https://example.com/x.png", std::nullopt},
             {"file:///bad%2", std::nullopt},
             {"file:///nul%00.png", std::nullopt},
             {"/plain/path.png", std::nullopt}}) {
        const auto found = pathOfFileURI(uri);
        EXPECT_EQ(found ? std::optional<std::string>(found->string()) : std::nullopt, path) << uri;
    }

    WexTesting::TemporaryFolder folder;
    const auto light = folder.path() / "light.png";
    const auto dark = folder.path() / "dark.png";
    // The files need to exist, because a URI counts as a wallpaper just when it leads to a regular
    // file.
    std::ofstream(light) << "x";
    std::ofstream(dark) << "x";
    GSettings* background = g_settings_new("org.gnome.desktop.background");
    g_settings_set_string(background, "picture-uri", ("file://" + light.string()).c_str());
    g_settings_set_string(background, "picture-uri-dark", "");
    g_settings_sync();
    EXPECT_EQ(wallpaperFile(false), light);
    EXPECT_EQ(wallpaperFile(true), light); // no dark variant: the light one
    g_settings_set_string(background, "picture-uri-dark", ("file://" + dark.string()).c_str());
    g_settings_sync();
    EXPECT_EQ(wallpaperFile(true), dark);
    // A well-formed file URI whose path exists, so the refusal comes from the check for a regular
    // file.
    g_settings_set_string(background, "picture-uri", ("file://" + folder.path().string()).c_str()); // a folder
    g_settings_sync();
    EXPECT_EQ(wallpaperFile(false), std::nullopt);
    g_object_unref(background);
    // g_settings_new aborts the process on an unknown schema, so the schema has to be looked up
    // before it is opened.
    EXPECT_EQ(wallpaperFile(false, {.backgroundSchema = "org.example.missing"}), std::nullopt);
}

} // namespace
} // namespace platform::display
