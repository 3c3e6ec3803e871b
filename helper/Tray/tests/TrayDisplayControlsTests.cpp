// The tray's night light and keyboard light over the display features
// controller and the real display services: UPower's keyboard light and
// GNOME's night light (python3-dbusmock on private buses, GSettings in
// memory). Entries show only for what the computer has, and a choice in the
// menu reaches the desktop's service.

#include "helper/Tray/HelperTray.hpp"
#include "helper/Tray/TrayDeviceModel.hpp"
#include "helper/Tray/TrayDisplayControls.hpp"

#include "WexCore/Display/DisplayFeaturesController.hpp"
#include "WexCore/Display/WCCoreBrightnessClient.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/display/LinuxDisplayServices.hpp"
#include "testing/DBusMock.hpp"
#include "testing/GSettingsSchemas.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QAction>
#include <QMenu>
#include <QTest>

// GIO names a member "signals", Qt's keyword macro: out of the way for it.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")
#include <gtest/gtest.h>

#include <list>
#include <optional>
#include <string>
#include <vector>

namespace WexloHelper {
namespace {

using WexTesting::BusKind;

// GoogleTest runs this set-up once, ahead of every test, so the schema is in place before the
// first g_settings_new, which aborts the process for a schema it cannot find. The folder is a
// member so that it lasts as long as the environment does.
class ColorSchema : public ::testing::Environment {
public:
    void SetUp() override {
        WexTesting::useMemoryGSettings(folder_.path(), {std::filesystem::path(WEXLO_DISPLAY_FIXTURES) /
                                                        "org.gnome.settings-daemon.plugins.color.gschema.xml"});
    }

private:
    WexTesting::TemporaryFolder folder_;
};

// GoogleTest takes ownership of the raw pointer and deletes it itself. The variable exists only so
// that the registration runs during static initialization, before the tests start.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new ColorSchema);

// The trailing dot lets a method name be appended directly, as in kMock + "AddObject"; being a
// plain char pointer, it has to be wrapped in std::string first.
constexpr auto kMock = "org.freedesktop.DBus.Mock.";
constexpr auto kColor = "org.gnome.SettingsDaemon.Color";
constexpr auto kColorPath = "/org/gnome/SettingsDaemon/Color";

// Each test starts the mocks it wants and then calls startTray, so a service that was not started
// counts as one the computer lacks.
class TrayDisplayControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // "sys" stays empty and later stands in for the DRM, backlight and LED roots, which keeps
        // the host's own hardware out of the result.
        for (const char* name : {"system", "session", "sys"}) std::filesystem::create_directories(folder.path() / name);
        system.emplace(folder.path() / "system", "", BusKind::system);
        session.emplace(folder.path() / "session", "", BusKind::session);
        GSettings* settings = g_settings_new("org.gnome.settings-daemon.plugins.color");
        // The in-memory settings are shared by the whole process, and one test ends with this key
        // off, so it is switched on again for each test.
        g_settings_set_boolean(settings, "night-light-enabled", TRUE);
        g_settings_sync();
        g_object_unref(settings);
    }

    // UPower with a keyboard light of four steps at step 1.
    void startKeyboardLight() {
        mocks.emplace_back("upower", "{}", BusKind::system);
        // Each tuple is a method's name, input signature, output signature and Python body. The
        // level is kept on the mock object: GetBrightness answers 1 until SetBrightness has stored
        // another value, and SetBrightness also emits the change signal with the new step.
        const std::string methods =
            "[('GetMaxBrightness', '', 'i', 'ret = 4'), ('GetBrightness', '', 'i', 'ret = getattr(self, \"level\", 1)'), "
            "('SetBrightness', 'i', '', 'self.level = args[0]; self.EmitSignal(\"org.freedesktop.UPower.KbdBacklight\", "
            "\"BrightnessChanged\", \"i\", [args[0]])')]";
        ASSERT_TRUE(WexTesting::callWhenUp(BusKind::system, "org.freedesktop.UPower", "/org/freedesktop/UPower",
                                           std::string(kMock) + "AddObject",
                                           {"'/org/freedesktop/UPower/KbdBacklight'", "'org.freedesktop.UPower.KbdBacklight'",
                                            "@a{sv} {}", methods}));
    }
    // The settings daemon's night light, on now.
    void startNightLight() {
        mocks.emplace_back(WexTesting::DBusMock::Object{kColor, kColorPath, kColor}, BusKind::session);
        // Arguments are written as GVariant text: the name becomes 'NightLightActive' in quotes
        // and the value becomes <true>, a boolean inside a variant.
        for (const auto& [name, value] : {std::pair{"NightLightActive", "true"}, std::pair{"DisabledUntilTomorrow", "false"}}) {
            ASSERT_TRUE(WexTesting::callWhenUp(BusKind::session, kColor, kColorPath, std::string(kMock) + "AddProperty",
                                               {std::string("'") + kColor + "'", std::string("'") + name + "'",
                                                std::string("<") + value + ">"}));
        }
    }

    // Call this after the mocks are up. The controls are attached to the features controller
    // before it is activated, so they are already there when its first values come in.
    void startTray() {
        services = std::make_shared<platform::display::LinuxDisplayServices>(platform::display::LinuxDisplayOptions{
            .drmRoot = folder.path() / "sys", .backlightRoot = folder.path() / "sys", .ledsRoot = folder.path() / "sys",
            .followDeviceEvents = false, .plasmaApplyColorScheme = {}});
        features = WexCore::DisplayFeaturesController::make(WexCore::WCCoreBrightnessClient::make({.services = services}));
        tray = HelperTray::makeWithoutIcon({}, devices);
        controls.emplace(*tray, features);
        features->activate();
    }

    // Object names in menu order, without separators, so a comparison checks both which entries
    // exist and where they stand.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto* action : tray->menu().actions()) {
            if (!action->isSeparator()) names.push_back(action->objectName().toStdString());
        }
        return names;
    }
    // The menu's entry of that name, as the menu lists it.
    QAction* entry(const char* name) const {
        for (auto* action : tray->menu().actions()) {
            if (action->objectName() == name) return action;
        }
        return nullptr;
    }

    // Opens the menu and clicks the entry, as a user would.
    static void choose(QMenu& menu, QAction* action) {
        // popup returns at once, unlike exec, so the test has to wait until the menu is on screen
        // before it aims at the centre of the action's rectangle. The same steps serve the tray's
        // menu and a submenu.
        menu.popup(QPoint(10, 10));
        ASSERT_TRUE(WexTesting::waitFor([&] { return menu.isVisible(); }));
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
        menu.hide();
    }

    // Gives back the whole reply as text, with the value still wrapped, so callers search it for
    // the value instead of comparing it for equality.
    std::string property(BusKind bus, const char* name, const char* path, const char* interface, const char* member) const {
        return WexTesting::callOnBus(bus, name, path, "org.freedesktop.DBus.Properties.Get",
                                     {std::string("'") + interface + "'", std::string("'") + member + "'"});
    }

    // Members are destroyed in reverse order: the controls go before the tray and controller they
    // were built on, the mocks before their buses, and the folder last. Keep this order when
    // adding members.
    WexTesting::TemporaryFolder folder;
    std::optional<WexTesting::PrivateSessionBus> system;
    std::optional<WexTesting::PrivateSessionBus> session;
    // A list never relocates its elements, so adding a second mock leaves the running first one
    // where it is.
    std::list<WexTesting::DBusMock> mocks;
    std::shared_ptr<platform::display::LinuxDisplayServices> services;
    std::shared_ptr<WexCore::DisplayFeaturesController> features;
    TrayDeviceModel devices;
    std::unique_ptr<HelperTray> tray;
    std::optional<TrayDisplayControls> controls;
};

const std::vector<std::string> kWithoutDisplayControls = {"trayNoDevices",     "trayShowDevices", "traySettings",
                                                          "trayToggleWidgets", "trayHelp",        "trayQuit"};

TEST_F(TrayDisplayControlsTest, WithoutAKeyboardLightOrANightLightServiceTheMenuHasNoDisplayEntries) {
    // UPower itself is present here but is given no keyboard light object, and no night light
    // service is started.
    mocks.emplace_back("upower", "{}", BusKind::system);
    startTray();
    // The controller's first values arrive on the main queue, before this marker.
    bool settled = false;
    // Missing entries cannot be waited for, because the menu looks the same before the first
    // values arrive; the marker shows that they have been handled.
    platform::dispatch::postToMain([&] { settled = true; });
    ASSERT_TRUE(WexTesting::waitFor([&] { return settled; }));
    EXPECT_FALSE(features->isKeyboardBacklightAvailable().value());
    EXPECT_FALSE(features->isNightShiftAvailable().value());
    EXPECT_EQ(entries(), kWithoutDisplayControls);
}

TEST_F(TrayDisplayControlsTest, TheNightLightAndTheKeyboardLightAreSwitchedFromTheMenu) {
    startKeyboardLight();
    startNightLight();
    startTray();
    // Six fixed entries plus two display entries make eight. Waiting on the count alone lets the
    // comparison below print the actual names if the order is wrong.
    ASSERT_TRUE(WexTesting::waitFor([&] { return entries().size() == kWithoutDisplayControls.size() + 2; }));
    std::vector<std::string> expected = kWithoutDisplayControls;
    expected.insert(expected.begin() + 1, {"trayNightLight", "trayKeyboardBacklight"});
    EXPECT_EQ(entries(), expected);

    // The night light is on: checked; choosing it switches it off for today.
    auto* night = entry("trayNightLight");
    ASSERT_NE(night, nullptr);
    // Being listed is not enough: a click on a disabled action does nothing, so the state must
    // have arrived too.
    ASSERT_TRUE(WexTesting::waitFor([&] { return night->isChecked() && night->isEnabled(); }));
    choose(tray->menu(), night);
    ASSERT_TRUE(WexTesting::waitFor([&] {
        return property(BusKind::session, kColor, kColorPath, kColor, "DisabledUntilTomorrow").find("true") != std::string::npos;
    }));
    EXPECT_FALSE(night->isChecked());

    // The keyboard light at step 1 of 4: "25 %" checked; "75 %" sets step 3.
    ASSERT_NE(entry("trayKeyboardBacklight"), nullptr);
    auto* keyboard = entry("trayKeyboardBacklight")->menu();
    ASSERT_NE(keyboard, nullptr);
    const auto levels = keyboard->actions();
    // A maximum of 4 gives five levels, 0 to 4, so an action's index is its step: index 3 is 3/4,
    // or "75 %". The assertion also guards the indexing below.
    ASSERT_EQ(levels.size(), 5);
    std::vector<std::string> texts;
    for (const auto* level : levels) texts.push_back(level->text().toStdString());
    EXPECT_EQ(texts, (std::vector<std::string>{"Off", "25 %", "50 %", "75 %", "100 %"}));
    ASSERT_TRUE(WexTesting::waitFor([&] { return levels[1]->isChecked(); }));
    choose(*keyboard, levels[3]);
    // Asks the mock itself, not the menu. The reply is a one-element tuple printed with a newline,
    // hence "(3,)\n".
    ASSERT_TRUE(WexTesting::waitFor([] {
        return WexTesting::callOnBus(BusKind::system, "org.freedesktop.UPower", "/org/freedesktop/UPower/KbdBacklight",
                                     "org.freedesktop.UPower.KbdBacklight.GetBrightness") == "(3,)\n";
    }));
    EXPECT_TRUE(levels[3]->isChecked());

    // The user turns the night light off in the desktop's settings: the entry stays, disabled.
    GSettings* settings = g_settings_new("org.gnome.settings-daemon.plugins.color");
    g_settings_set_boolean(settings, "night-light-enabled", FALSE);
    g_settings_sync();
    g_object_unref(settings);
    // The daemon's PropertiesChanged makes the desktop's setting be read again.
    WexTesting::callOnBus(BusKind::session, kColor, kColorPath, std::string(kMock) + "UpdateProperties",
                          {std::string("'") + kColor + "'", "{'NightLightActive': <false>}"});
    // This is the action fetched at the start of the test, so the wait relies on the menu keeping
    // that same object and only disabling it.
    ASSERT_TRUE(WexTesting::waitFor([&] { return !night->isEnabled(); }));
}

} // namespace
} // namespace WexloHelper
