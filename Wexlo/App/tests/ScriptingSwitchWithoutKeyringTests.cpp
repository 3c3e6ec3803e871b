// The General pane's scripting switch where the session runs no keyring of
// its own: the Secret Service on the bus is a gnome-keyring started as D-Bus
// activation starts it, without a login keyring, so it answers and stores
// nothing. The switch's value is signed with a key kept there, so it cannot
// be stored: the switch goes back to off, the pane says why in an alert,
// and the real helper's scripting stays off (wexlo-script is refused). The
// helper and this process choose the keychain they find at their start,
// the same one (one process per suite: the choice is kept for the process).

#include "Wexlo/App/tests/PanesOverTheHelper.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Settings/General/Qt/GeneralSettingsScreen.hpp"

#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "platform/keychain/Keychain.hpp"
#include "platform/paths/Paths.hpp"
#include "testing/KeyringDaemon.hpp"

#include <QQuickItem>
#include <QTest>

namespace {

class ScriptingSwitchWithoutKeyring : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        helper_ = new RunningHelper(RunningHelperFakes{.onBus = [](RunningHelper& running) {
            // The daemon's sockets and keyrings stay in the suite's folder.
            fs::create_directories(running.folder.path() / "runtime");
            fs::permissions(running.folder.path() / "runtime", fs::perms::owner_all);
            running.environment.set("XDG_RUNTIME_DIR", (running.folder.path() / "runtime").string());
            running.environment.set("XDG_DATA_HOME", (running.folder.path() / "data").string());
            keyring_ = WexTesting::KeyringDaemon::startWithoutLoginKeyring().release();
        }});
    }
    static void TearDownTestSuite() {
        if (!helper_) return;
        EXPECT_TRUE(helper_->quit()) << helper_->output();
        delete keyring_;
        keyring_ = nullptr;
        EXPECT_TRUE(helper_->bus->stop());
        delete helper_;
        helper_ = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(helper_, nullptr);
        if (!keyring_) GTEST_SKIP() << "gnome-keyring-daemon is not installed or did not take the Secret Service's name";
        ASSERT_TRUE(helper_->serves()) << helper_->output();
    }

    inline static RunningHelper* helper_ = nullptr;
    inline static WexTesting::KeyringDaemon* keyring_ = nullptr;
};

TEST_F(ScriptingSwitchWithoutKeyring, TheSwitchGoesBackOffAndThePaneSaysWhy) {
    EXPECT_EQ(platform::keychain::defaultStore()->kind(), "secret-service");
    EXPECT_FALSE(helper_->written) << "the suite's own write of the switch was signed";

    const auto alerts = std::make_shared<AppTesting::RecordingAlerts>();
    std::optional<Wexlo::SettingsAppRuntime> runtime;
    QWidget* window =
        launchSettings(runtime, {.alerts = alerts, .workspace = std::make_shared<platform::workspace::InMemoryWorkspace>()});
    ASSERT_TRUE(window->isVisible());
    runtime->delegate().prefsWindowController().selectTab("general");
    auto* screen = window->findChild<WexUI::GeneralSettingsScreen*>(QStringLiteral("generalSettingsScreen"));
    ASSERT_NE(screen, nullptr);
    QQuickItem* toggle = nullptr;
    ASSERT_TRUE(WexTesting::waitFor([&] {
        toggle = WexTesting::find<QQuickItem>(screen->rootObject(), QStringLiteral("scriptingEnabled"));
        return toggle && toggle->isVisible() && screen->isVisible();
    }));
    EXPECT_FALSE(toggle->property("checked").toBool()) << "nothing signed is stored: the switch shows off";
    const auto refused = scriptOnce({"devices"});
    EXPECT_EQ(refused.first, 4) << refused.second << helper_->output();

    // A click of the switch, as a user's mouse makes it.
    const QPointF centre = toggle->mapToScene(QPointF(toggle->height() / 2, toggle->height() / 2));
    QTest::mouseClick(screen, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    ASSERT_TRUE(WexTesting::waitFor([&] { return !alerts->shown.empty(); }, 30s)) << "the switch failed without a word";
    const auto& alert = alerts->shown.front();
    EXPECT_EQ(alert.messageText, Wexlo::WexloStrings::loc_GeneralScriptingNotTurnedOnTitle());
    EXPECT_NE(alert.informativeText.find("keychain could not keep the key that signs this setting"), std::string::npos)
        << alert.informativeText;
    EXPECT_NE(alert.informativeText.find("no login keyring is set up and unlocked"), std::string::npos) << alert.informativeText;
    EXPECT_EQ(alert.style, platform::ui::Alert::Style::warning);
    EXPECT_EQ(alerts->shown.size(), 1u);

    // The switch shows what is stored (off), the file holds no switch turned
    // on, and the helper's scripting stays off.
    EXPECT_TRUE(WexTesting::waitFor([&] {
        toggle = WexTesting::find<QQuickItem>(screen->rootObject(), QStringLiteral("scriptingEnabled"));
        return toggle && !toggle->property("checked").toBool();
    }));
    const auto group =
        platform::defaults::Defaults::open(WexFoundation::wexloAppGroupIdentifier(), platform::paths::preferencesDirectory());
    EXPECT_NE(group->boolForKey("scriptingEnabled"), std::optional<bool>(true));
    EXPECT_FALSE(group->dataForKey("scriptingEnabled.signature").has_value());
    const auto after = scriptOnce({"devices"});
    EXPECT_EQ(after.first, 4) << after.second;
    runtime.reset();
}

} // namespace
