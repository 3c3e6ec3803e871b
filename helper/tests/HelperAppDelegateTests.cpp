// The delegate with fakes: the launch gate over launch contexts and
// enablement, the silent quits, the quit alert's answers and a signal while
// the alert is open.

#include "helper/HelperAppDelegate.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace WexloHelper {
namespace {

// Replies posted by answers and dismissals have run afterwards.
void settleMainQueue() {
    for (int round = 0; round < 3; ++round) platform::dispatch::mainQueue().sync([] {});
}

struct Fakes {
    std::map<std::string, bool, std::less<>> standard;
    std::map<std::string, bool, std::less<>> group;
    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    int starts = 0;
    int preparations = 0;
    bool enableHelperLinkHandled = false;
    int standDowns = 0;
    std::vector<int> exits;
    std::vector<std::string> lines;

    HelperAppDelegate::Options options(HelperLaunchContext context) {
        const auto reader = [](const std::map<std::string, bool, std::less<>>& values) {
            return [&values](std::string_view key) {
                const auto found = values.find(key);
                return found == values.end() ? std::nullopt : std::optional(found->second);
            };
        };
        return {.launchContext = context,
                .startCoordinator = [this] { ++starts; },
                .prepareForPotentialAppTermination = [this] { ++preparations; },
                .hasHandledEnableHelperDeepLink = [this] { return enableHelperLinkHandled; },
                .standardBool = reader(standard),
                .groupBool = reader(group),
                .alerts = alerts,
                .exitProcess = [this](int status) { exits.push_back(status); },
                .standDown = [this] { ++standDowns; },
                .say = [this](std::string_view line) { lines.emplace_back(line); }};
    }
};

TEST(HelperAppDelegate, LaunchGateStartsOnlyAnEnabledLaunchAgent) {
    struct Case {
        const char* name;
        HelperLaunchContext context;
        std::optional<bool> enabled;
        std::optional<bool> ignoreDisabled;
        bool starts;
        bool unsupported;
    };
    const std::vector<Case> cases = {
        {"unknown context", HelperLaunchContext::unknown, true, std::nullopt, false, true},
        {"launchServices", HelperLaunchContext::launchServices, true, std::nullopt, false, true},
        {"enabled agent", HelperLaunchContext::launchAgent, true, std::nullopt, true, false},
        {"disabled agent", HelperLaunchContext::launchAgent, false, std::nullopt, false, false},
        {"nothing stored or registered", HelperLaunchContext::launchAgent, std::nullopt, std::nullopt, false, false},
        {"disabled, override on", HelperLaunchContext::launchAgent, false, true, true, false},
        {"disabled, override off", HelperLaunchContext::launchAgent, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        if (c.enabled) fakes.group["isHelperAppEnabled"] = *c.enabled;
        if (c.ignoreDisabled) fakes.standard["WMIgnoreHelperDisabledOnLaunch"] = *c.ignoreDisabled;
        HelperAppDelegate delegate(fakes.options(c.context));
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(fakes.starts, c.starts ? 1 : 0);
        EXPECT_EQ(delegate.isTerminatingDueToUnsupportedConfiguration(), c.unsupported);
        EXPECT_EQ(fakes.exits, c.starts ? std::vector<int>{} : std::vector<int>{0});
        EXPECT_TRUE(fakes.alerts->presented().empty());
        if (c.unsupported) {
            // Refused contexts quit silently through the termination callbacks.
            EXPECT_EQ(fakes.standDowns, 1);
            ASSERT_EQ(fakes.lines.size(), 1u);
            EXPECT_EQ(fakes.lines[0].rfind("Unsupported Configuration: ", 0), 0u);
        } else if (!c.starts) {
            // A disabled helper ends without termination callbacks.
            EXPECT_EQ(fakes.standDowns, 0);
            EXPECT_EQ(fakes.lines, std::vector<std::string>{
                                       "WexloHelper will now terminate because the helper app is disabled in preferences"});
        }
    }
}

TEST(HelperAppDelegate, SilentQuitsEndWithCallbacksAndNoAlert) {
    struct Case {
        const char* name;
        std::function<void(Fakes&, HelperAppDelegate&)> arrange;
    };
    const std::vector<Case> cases = {
        {"skip switch", [](Fakes& fakes, HelperAppDelegate&) { fakes.standard["WMSkipHelperTerminationConfirmation"] = true; }},
        {"power-off", [](Fakes&, HelperAppDelegate& delegate) { delegate.receivedShutdownNotification(); }},
        {"restart announced", [](Fakes&, HelperAppDelegate& delegate) { delegate.shellAppWillRestartHelper(); }},
        {"enable-helper link", [](Fakes& fakes, HelperAppDelegate&) { fakes.enableHelperLinkHandled = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        fakes.group["isHelperAppEnabled"] = true;
        HelperAppDelegate delegate(fakes.options(HelperLaunchContext::launchAgent));
        delegate.applicationDidFinishLaunching();
        c.arrange(fakes, delegate);
        delegate.terminate();
        EXPECT_TRUE(fakes.alerts->presented().empty());
        EXPECT_EQ(fakes.preparations, 0);
        EXPECT_EQ(fakes.standDowns, 1);
        EXPECT_EQ(fakes.exits, std::vector<int>{0});
    }
    // Without a presenter (no display) every quit is silent.
    Fakes fakes;
    auto options = fakes.options(HelperLaunchContext::launchAgent);
    options.alerts = nullptr;
    HelperAppDelegate delegate(std::move(options));
    delegate.terminate();
    EXPECT_EQ(fakes.exits, std::vector<int>{0});
}

TEST(HelperAppDelegate, QuitAlertAnswersQuitRestartOrCancel) {
    struct Case {
        std::size_t button;
        std::vector<int> exits;
        int standDowns;
    };
    // Quit, Restart (at once, without stand-downs), Cancel.
    const std::vector<Case> cases = {{0, {0}, 1}, {1, {HelperAppDelegate::restartExitStatus}, 0}, {2, {}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Fakes fakes;
        fakes.group["isHelperAppEnabled"] = true;
        HelperAppDelegate delegate(fakes.options(HelperLaunchContext::launchAgent));
        delegate.applicationDidFinishLaunching();
        delegate.terminate();
        ASSERT_EQ(fakes.alerts->presented().size(), 1u);
        const auto alert = fakes.alerts->presented()[0];
        EXPECT_EQ(alert.messageText, "Quit Wexlo?");
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Quit Wexlo", "Restart Wexlo", "Cancel"}));
        EXPECT_NE(alert.informativeText.find("widgets, battery alerts, Host Swap, and Shortcuts actions"), std::string::npos);
        EXPECT_EQ(fakes.preparations, 1);
        EXPECT_TRUE(fakes.exits.empty()) << "the request stays pending until answered";
        ASSERT_TRUE(fakes.alerts->answer(c.button));
        settleMainQueue();
        EXPECT_EQ(fakes.exits, c.exits);
        EXPECT_EQ(fakes.standDowns, c.standDowns);
    }
}

TEST(HelperAppDelegate, CancelledQuitAsksAgainAndSignalClosesTheOpenAlert) {
    Fakes fakes;
    fakes.group["isHelperAppEnabled"] = true;
    HelperAppDelegate delegate(fakes.options(HelperLaunchContext::launchAgent));
    delegate.applicationDidFinishLaunching();
    delegate.terminate();
    ASSERT_TRUE(fakes.alerts->answer(2));
    settleMainQueue();
    delegate.terminate();
    EXPECT_EQ(fakes.alerts->presented().size(), 2u);
    EXPECT_EQ(fakes.alerts->openCount(), 1u);

    delegate.terminateOnSignal();
    settleMainQueue();
    EXPECT_EQ(fakes.alerts->openCount(), 0u);
    EXPECT_EQ(fakes.exits, std::vector<int>{0});
    EXPECT_EQ(fakes.standDowns, 1);
    // Once ended, later requests change nothing.
    delegate.terminate();
    delegate.terminateOnSignal();
    EXPECT_EQ(fakes.exits, std::vector<int>{0});
}

} // namespace
} // namespace WexloHelper
