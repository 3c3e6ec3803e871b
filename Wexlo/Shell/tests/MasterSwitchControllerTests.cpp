#include "Wexlo/Shell/MasterSwitchController.hpp"

#include "Wexlo/Install/tests/InstallFixture.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include <any>
#include <future>

using namespace InstallTesting;
using platform::loginagent::LoginAgentError;
using Wexlo::MasterSwitchController;

namespace {

class MasterSwitchControllerTest : public InstallTest {
protected:
    std::shared_ptr<MasterSwitchController> makeSwitch() {
        return MasterSwitchController::make(
            {.installer = makeInstaller(), .prefs = prefs(), .alerts = alerts, .reloadAllTimelines = [this] { ++reloads; }});
    }

    // Switches and waits for the outcome on the main queue.
    bool flip(MasterSwitchController& controller, bool enabled) {
        std::promise<bool> outcome;
        controller.setHelperAppEnabled(enabled, [&](bool success) {
            EXPECT_TRUE(platform::dispatch::mainQueue().isCurrent());
            outcome.set_value(success);
        });
        drain();
        return outcome.get_future().get();
    }

    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    std::atomic<int> reloads{0};
};

TEST_F(MasterSwitchControllerTest, AFailedEnableSwitchesBackAndSaysSo) {
    helperEnabled = false;
    std::vector<bool> announced;
    auto token = platform::dispatch::NotificationCenter::defaultCenter().addObserver(
        MasterSwitchController::didChangeNotification(), nullptr, std::nullopt,
        [&](const platform::dispatch::Notification& notification) { announced.push_back(std::any_cast<bool>(notification.object)); });
    const auto controller = makeSwitch();
    agent->failNext("registerAgent", LoginAgentError(LoginAgentError::failed, "StartUnit ended with \"failed\""));

    EXPECT_FALSE(flip(*controller, true));
    EXPECT_FALSE(helperEnabled) << "the preference is switched back";
    ASSERT_EQ(alerts->presented().size(), 1u);
    const auto alert = alerts->presented()[0];
    EXPECT_EQ(alert.messageText, WexFoundation::LocalizedStrings::loc_InstallFailedTitle());
    EXPECT_EQ(alert.informativeText, WexFoundation::LocalizedStrings::loc_InstallFailedMessage());
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
    advance(1s);
    EXPECT_EQ(reloads.load(), 0);
    EXPECT_EQ(announced, std::vector<bool>{true});
}

TEST_F(MasterSwitchControllerTest, AnEnableStoresThePreferenceAndReloadsTheWidgetsASecondLater) {
    helperEnabled = false;
    const auto controller = makeSwitch();
    EXPECT_TRUE(flip(*controller, true));
    EXPECT_TRUE(helperEnabled);
    EXPECT_EQ(mutations(*agent), "registerAgent");
    advance(999ms);
    EXPECT_EQ(reloads.load(), 0);
    advance(1ms);
    EXPECT_EQ(reloads.load(), 1);
    EXPECT_TRUE(alerts->presented().empty());

    EXPECT_TRUE(flip(*controller, false));
    EXPECT_FALSE(helperEnabled);
    EXPECT_EQ(mutations(*agent), "registerAgent,unregisterAgent");
    advance(1s);
    EXPECT_EQ(reloads.load(), 1) << "disabling reloads nothing";
    EXPECT_EQ(agent->callsOnMainQueue(), 0u);
}

} // namespace
