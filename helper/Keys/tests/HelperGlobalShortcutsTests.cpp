// The Shortcuts pane's shortcuts bound through a fake desktop portal on a
// private session bus, and what runs when the desktop reports one pressed.

#include "helper/Keys/HelperGlobalShortcuts.hpp"

#include "WexFoundation/Settings/SettingsKey.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/shortcuts/tests/FakePortalBus.hpp"
#include "testing/Inbox.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

namespace WexloHelper {
namespace {

using namespace std::chrono_literals;
using WexCore::KeyboardShortcut;
using WexCore::KeyCombination;

KeyboardShortcut configured(const KeyboardShortcut& builtIn, std::optional<KeyCombination> combination) {
    auto record = builtIn;
    record.isConfigured = true;
    record.shortcut = combination;
    return record;
}

const KeyboardShortcut& builtIn(const std::string& action) {
    for (const auto& record : KeyboardShortcut::defaultShortcuts()) {
        if (record.actionIdentifier == action) return record;
    }
    throw std::logic_error("no built-in shortcut for " + action);
}

const auto kControlOption = KeyCombination::make(KEY_P, KeyCombination::control | KeyCombination::option);
const auto kCommandD = KeyCombination::make(KEY_D, KeyCombination::command);

// Configured shortcuts with a combination and an action of the table are
// bound, one per action, under the action's identifier with its title.
TEST(HelperGlobalShortcuts, BindsConfiguredCombinationsOfSupportedActions) {
    auto unsupported = configured(builtIn("ShowProxCard"), kCommandD);
    unsupported.actionIdentifier = "OpenSomethingElse";
    unsupported.isSupported = false;
    auto unconfigured = builtIn("ToggleNightShift");
    unconfigured.shortcut = kCommandD;
    const std::vector<KeyboardShortcut> stored{
        configured(builtIn("ShowProxCard"), kControlOption),
        configured(builtIn("ToggleDarkMode"), std::nullopt),
        unconfigured,
        unsupported,
        configured(builtIn("ShowDevicesList"), KeyCombination::make(KEY_VOLUMEUP, KeyCombination::shift)),
        configured(builtIn("ShowProxCard"), kCommandD),
    };
    const std::vector<platform::shortcuts::Shortcut> expected{
        {.id = "ShowProxCard", .description = "Show status window", .preferredTrigger = "CTRL+ALT+p"},
        // A key the portal's form has no name for: the desktop chooses.
        {.id = "ShowDevicesList", .description = "Show Dashboard", .preferredTrigger = std::nullopt},
    };
    EXPECT_EQ(HelperGlobalShortcuts::shortcutsToBind(stored), expected);
}

class HelperGlobalShortcutsTest : public ::testing::Test {
protected:
    void store(std::vector<KeyboardShortcut> records) {
        preference->setWrappedValue(HelperGlobalShortcuts::ShortcutList{.records = std::move(records)});
    }
    HelperGlobalShortcuts::Options options() {
        return {
            .shortcuts = preference,
            .runAction =
                [this](const std::string& action) {
                    actions.push(action + (platform::dispatch::mainQueue().isCurrent() ? "" : " off the main queue"));
                },
            .say = [this](std::string_view line) { lines.push(std::string(line)); },
            .responseTimeout = 10s,
        };
    }

    WexTesting::TemporaryFolder folder;
    const std::shared_ptr<WexFoundation::SettingsKeyBacked<HelperGlobalShortcuts::ShortcutList>> preference =
        WexFoundation::SettingsKeyBacked<HelperGlobalShortcuts::ShortcutList>::make(
            {}, WexFoundation::SettingsKey::keyboardShortcuts, {WexFoundation::SettingsScope::appGroup()},
            WexFoundation::CompositeKeyValueStore::makeWexloStore());
    WexTesting::Inbox<std::string> actions;
    WexTesting::Inbox<std::string> lines;
};

// Bound at start and again at each change; a pressed shortcut runs its
// action on the main queue; after stop() the session is gone and nothing runs.
TEST_F(HelperGlobalShortcutsTest, PressedShortcutsRunTheirActionsAndFollowThePane) {
    WexTesting::FakePortalBus bus(folder.path(), WEXLO_FAKE_PORTAL_SCRIPT);
    store({configured(builtIn("ShowProxCard"), kControlOption), configured(builtIn("ToggleDarkMode"), std::nullopt)});
    HelperGlobalShortcuts shortcuts(options());
    shortcuts.start();
    const auto boundHas = [&](const std::string& text) { return bus.bound().find(text) != std::string::npos; };
    ASSERT_TRUE(WexTesting::waitUntil([&] { return boundHas("('ShowProxCard', 'CTRL+ALT+p')"); })) << bus.bound();
    EXPECT_FALSE(boundHas("ToggleDarkMode"));

    bus.activate("ShowProxCard");
    EXPECT_EQ(actions.waitFor(1), std::vector<std::string>{"ShowProxCard"});

    // The pane removes one and records another (another process's write).
    store({builtIn("ShowProxCard"), configured(builtIn("ShowDevicesList"), kCommandD)});
    ASSERT_TRUE(WexTesting::waitUntil([&] { return boundHas("('ShowDevicesList', 'LOGO+d')") && !boundHas("ShowProxCard"); }))
        << bus.bound();
    EXPECT_EQ(bus.sessions(), "(uint32 1,)");
    bus.activate("ShowProxCard");
    bus.activate("ShowDevicesList");
    EXPECT_EQ(actions.waitFor(2), (std::vector<std::string>{"ShowProxCard", "ShowDevicesList"}));

    shortcuts.stop();
    EXPECT_EQ(bus.sessions(), "(uint32 0,)");
    store({configured(builtIn("ShowProxCard"), kControlOption)});
    bus.activate("ShowDevicesList");
    platform::dispatch::mainQueue().sync([] {});
    EXPECT_EQ(bus.sessions(), "(uint32 0,)");
    EXPECT_EQ(actions.values().size(), 2u);
    EXPECT_TRUE(lines.values().empty()) << lines.values().front();
}

// The portal restarted (the bus starts it again): the shortcuts are bound
// with the new one and run as before.
TEST_F(HelperGlobalShortcutsTest, ShortcutsAreBoundAgainWhenThePortalComesBack) {
    WexTesting::FakePortalBus bus(folder.path(), WEXLO_FAKE_PORTAL_SCRIPT);
    store({configured(builtIn("ShowProxCard"), kControlOption)});
    HelperGlobalShortcuts shortcuts(options());
    shortcuts.start();
    const auto boundHas = [&](const std::string& text) { return bus.bound().find(text) != std::string::npos; };
    ASSERT_TRUE(WexTesting::waitUntil([&] { return boundHas("ShowProxCard"); })) << bus.bound();
    const auto owner = [] {
        try {
            return WexTesting::callOnBus(WexTesting::BusKind::session, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus.GetNameOwner", {"'org.freedesktop.portal.Desktop'"});
        } catch (const std::runtime_error&) {
            return std::string();
        }
    };
    const auto first = owner();
    bus.quit();
    // Once the first one has gone, the helper binds with the one the bus starts.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return owner() != first; }));
    ASSERT_TRUE(WexTesting::waitUntil([&] { return boundHas("('ShowProxCard', 'CTRL+ALT+p')"); })) << bus.bound();
    bus.activate("ShowProxCard");
    EXPECT_EQ(actions.waitFor(1), std::vector<std::string>{"ShowProxCard"});
    shortcuts.stop();
    EXPECT_TRUE(lines.values().empty()) << lines.values().front();
}

// Without the portal: one line says why, later changes add none, nothing runs.
TEST_F(HelperGlobalShortcutsTest, WithoutThePortalOneLineSaysShortcutsNeedADesktopThatOffersIt) {
    WexTesting::FakePortalBus bus(folder.path(), {});
    store({configured(builtIn("ShowProxCard"), kControlOption)});
    HelperGlobalShortcuts shortcuts(options());
    shortcuts.start();
    const auto said = lines.waitFor(1);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_THAT(said.front(), ::testing::StartsWith("keyboard shortcuts do not run: they need a desktop that offers "
                                                    "global shortcuts (org.freedesktop.portal.GlobalShortcuts); "));
    store({configured(builtIn("ShowProxCard"), kCommandD)});
    shortcuts.stop();
    EXPECT_EQ(lines.values().size(), 1u);
    EXPECT_TRUE(actions.values().empty());
}

} // namespace
} // namespace WexloHelper
