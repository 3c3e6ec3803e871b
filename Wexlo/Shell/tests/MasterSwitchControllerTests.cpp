/*
 * Tests the master switch at two depths. The first fixture runs it over the install fixture's
 * installer and looks at the launch agent calls, the stored preference and the alerts. The second
 * replaces the installer, the preference writes and the helper look-up with lambdas that append to
 * one list, so the order of steps across them can be compared. Both push queued work along with
 * drain() and move time with advance(), which lets the delayed reload be checked at 999 ms and at
 * 1000 ms without waiting.
 */
#include "Wexlo/Shell/MasterSwitchController.hpp"

#include "Wexlo/Install/tests/InstallFixture.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include "WexUI/TestSupport/ScriptedShellServices.hpp"

#include "testing/ui/UiTestKit.hpp"

#include <QCoreApplication>
#include <QWidget>

#include <any>
#include <future>
#include <thread>

using namespace InstallTesting;
using platform::loginagent::LoginAgentError;
using Wexlo::MasterSwitchController;

namespace {

// Runs the switch with an installer from the install fixture; only the widget reload is replaced,
// by a counter.
class MasterSwitchControllerTest : public InstallTest {
protected:
    std::shared_ptr<MasterSwitchController> makeSwitch() {
        return MasterSwitchController::make(
            {.installer = makeInstaller(),
             .prefs = prefs(),
             .alerts = alerts,
             .reloadAllTimelines = [this] { ++reloads; },
             .background = background});
    }

    // Switches and waits for the outcome on the main queue.
    bool flip(MasterSwitchController& controller, bool enabled) {
        // The completion captures this promise by reference. That holds because get() does not
        // return until the completion has set it, and it also means that a completion that never
        // comes would block the test.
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
    // Registered before the switch is used, so that it also catches a notification posted during
    // the call itself.
    auto token = platform::dispatch::NotificationCenter::defaultCenter().addObserver(
        MasterSwitchController::didChangeNotification(), nullptr, std::nullopt,
        [&](const platform::dispatch::Notification& notification) { announced.push_back(std::any_cast<bool>(notification.object)); });
    const auto controller = makeSwitch();
    // Makes the next registration fail, so the error travels through the installer to the switch
    // instead of being handed to it directly.
    agent->failNext("registerAgent", LoginAgentError(LoginAgentError::failed, "StartUnit ended with \"failed\""));

    EXPECT_FALSE(flip(*controller, true));
    EXPECT_FALSE(helperEnabled) << "the preference is switched back";
    ASSERT_EQ(alerts->presented().size(), 1u);
    const auto alert = alerts->presented()[0];
    EXPECT_EQ(alert.messageText, WexFoundation::LocalizedStrings::loc_InstallFailedTitle());
    EXPECT_EQ(alert.informativeText, WexFoundation::LocalizedStrings::loc_InstallFailedMessage());
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
    advance(1s);
    // A full second has passed, the point at which a successful switch reloads, so a failed enable
    // has scheduled nothing.
    EXPECT_EQ(reloads.load(), 0);
    // Only the requested value is announced. Switching the preference back to false posts no
    // second notification.
    EXPECT_EQ(announced, std::vector<bool>{true});
}

TEST_F(MasterSwitchControllerTest, WithInstallationSwitchedOffTheSwitchStillStoresCompletesAndReloads) {
    // Has to be set before the flips: the installer then reports success without touching the
    // launch agent, as the empty list of mutations at the end shows.
    standard->setValue(true, "WMDisableHelperInstall");
    helperEnabled = false;
    const auto controller = makeSwitch();
    EXPECT_TRUE(flip(*controller, true));
    EXPECT_TRUE(helperEnabled);
    // 999 ms and then 1 ms bracket the delay: the count is still 0 just before 1.0 s and becomes 1
    // exactly at it.
    advance(999ms);
    EXPECT_EQ(reloads.load(), 0);
    advance(1ms);
    EXPECT_EQ(reloads.load(), 1);

    EXPECT_TRUE(flip(*controller, false));
    EXPECT_FALSE(helperEnabled);
    advance(1s);
    // The counter runs on through the test, so 2 means one reload for the enable and one for the
    // disable.
    EXPECT_EQ(reloads.load(), 2);
    EXPECT_EQ(mutations(*agent), "") << "no launch agent registered or removed";
    EXPECT_TRUE(alerts->presented().empty());
}

// The ordinary round trip: an enable registers the agent and a disable removes it, each followed
// by one reload.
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
    // The list of agent calls also accumulates, so the earlier registration is still at its front.
    EXPECT_EQ(mutations(*agent), "registerAgent,unregisterAgent");
    advance(1s);
    EXPECT_EQ(reloads.load(), 2) << "a disable reloads too";
    // No agent call may run on the main queue, where it would hold up the interface.
    EXPECT_EQ(agent->callsOnMainQueue(), 0u);
}

} // namespace

namespace {

using platform::ui::Alert;
using platform::workspace::RunningApplication;
using Wexlo::InstallError;

// The switch over a scripted installer: it answers each request with the
// outcome the test gives, at once, from a thread of its own.
class MasterSwitchTableTest : public InstallTest {
protected:
    // An empty outcome stands for success. Preference writes are only recorded and leave
    // helperEnabled as it was, so the expected lists show each write the switch makes, repeated
    // ones included.
    std::shared_ptr<MasterSwitchController> makeSwitch(std::optional<InstallError> outcome) {
        return MasterSwitchController::make(
            {.installer = nullptr,
             .prefs = {.isHelperAppEnabled = [this] { return helperEnabled.load(); },
                       .setHelperAppEnabled = [this](bool on) { record(on ? "pref=true" : "pref=false"); }},
             .alerts = alerts,
             .reloadAllTimelines = [this] { record("reload"); },
             .setHelperEnabled =
                 [this, outcome](bool enabled, Wexlo::WexloHelperInstallerV2::Completion done) {
                     record(enabled ? "install enable" : "install disable");
                     // Joined at once, so the answer comes from a foreign thread yet before this
                     // lambda returns. The switch has to find its own way back to the main queue,
                     // and the order of events stays the same on every run.
                     std::thread([outcome, done = std::move(done)] { done(outcome); }).join();
                 },
             .runningHelperApplication =
                 [this]() -> std::optional<RunningApplication> {
                     record("look up helper");
                     if (!helperProcess) return std::nullopt;
                     return RunningApplication{.identifier = "helper", .processIdentifier = *helperProcess};
                 },
             .presentSheet = [this](Alert alert, QWidget*) { record("sheet " + alert.messageText); },
             .background = background});
    }

    // Events can be recorded from different queues and threads, hence the lock.
    void record(const std::string& event) {
        std::lock_guard guard(eventsMutex);
        events.push_back(event);
    }
    // An outcome hops main, main, background, main: each drain takes it one
    // hop further at least.
    void settle() {
        for (int hop = 0; hop < 4; ++hop) drain();
    }
    // Takes a copy under the lock. Callers use recordedSince(0).size() as a mark and later read
    // from it; the min() keeps a mark beyond the end from forming an invalid range, giving an
    // empty list instead.
    std::vector<std::string> recordedSince(std::size_t start) {
        std::lock_guard guard(eventsMutex);
        return {events.begin() + static_cast<std::ptrdiff_t>(std::min(start, events.size())), events.end()};
    }

    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
};

// Runs each row through one call of the switch, checks the events before, at and after the delay,
// then answers the alert if there was one.
TEST_F(MasterSwitchTableTest, EachOutcomeGivesItsPreferencesAlertCompletionAndReload) {
    const std::string failed = "The agent could not be registered.";
    const std::string suggestion = "Open Login Items Settings";
    struct Case {
        std::string name;
        bool enable;
        std::optional<InstallError> outcome;
        bool hasAction;
        // Events up to the completion, then those of the next 1.0 s.
        std::vector<std::string> events;
        std::vector<std::string> later;
        std::vector<std::string> buttons;   // of the alert, none: no alert
        std::string alertTitle;
    };
    const auto install = WexFoundation::LocalizedStrings::loc_InstallFailedTitle();
    const auto uninstall = WexFoundation::LocalizedStrings::loc_UninstallFailedTitle();
    const std::string ok = WexFoundation::LocalizedStrings::loc_OKButtonTitle();
    // A failed enable writes true and then false again; a failed disable does the reverse and
    // never looks for a running helper. A successful disable writes false twice, the second time
    // after the installer has answered and before the look-up. A second button depends on the
    // suggestion alone: an action without a suggestion leaves just OK.
    const std::vector<Case> cases = {
        {"enable", true, std::nullopt, false, {"pref=true", "install enable", "completion true"}, {"reload"}, {}, ""},
        {"enable fails", true, InstallError(failed), false, {"pref=true", "install enable", "pref=false", "completion false"}, {}, {ok}, install},
        {"enable fails with an action but no suggestion", true, InstallError(failed, std::nullopt, [] {}), true,
         {"pref=true", "install enable", "pref=false", "completion false"}, {}, {ok}, install},
        {"enable fails with a suggestion and no action", true, InstallError(failed, suggestion), false,
         {"pref=true", "install enable", "pref=false", "completion false"}, {}, {suggestion, ok}, install},
        {"enable fails with a suggestion and an action", true, InstallError(failed, suggestion, [] {}), true,
         {"pref=true", "install enable", "pref=false", "completion false"}, {}, {suggestion, ok}, install},
        {"disable", false, std::nullopt, false,
         {"pref=false", "install disable", "pref=false", "look up helper", "completion true"}, {"reload"}, {}, ""},
        {"disable fails", false, InstallError(failed), false, {"pref=false", "install disable", "pref=true", "completion false"}, {}, {ok}, uninstall},
    };
    std::vector<bool> announced;
    auto token = platform::dispatch::NotificationCenter::defaultCenter().addObserver(
        MasterSwitchController::didChangeNotification(), nullptr, std::nullopt,
        [&](const platform::dispatch::Notification& notification) { announced.push_back(std::any_cast<bool>(notification.object)); });

    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The action is given to the scripted outcome: count its runs here.
        auto outcome = test.outcome;
        int actionRuns = 0;
        // Rebuilt with the same message and suggestion, so the alert is unchanged and only the
        // action differs from the row's.
        if (outcome && test.hasAction) outcome = InstallError(failed, outcome->recoverySuggestion(), [&] { ++actionRuns; });
        const auto controller = makeSwitch(outcome);
        // The event list and the presenter outlive each row, so both are compared from these marks
        // on. Without them the second row would also see the events of the first.
        const auto start = recordedSince(0).size();
        const auto alertsBefore = alerts->presented().size();
        announced.clear();

        controller->setHelperAppEnabled(test.enable, [&](bool success) { record(success ? "completion true" : "completion false"); });
        // Checked before any drain, so the notification must have been posted inside the call and
        // not from a queued block.
        EXPECT_EQ(announced, std::vector<bool>{test.enable}) << "posted at once";
        settle();
        EXPECT_EQ(recordedSince(start), test.events);
        advance(999ms);
        // A reload that came too early would make the list longer than the row's events.
        EXPECT_EQ(recordedSince(start).size(), test.events.size()) << "nothing before 1.0 s";
        advance(1ms);
        auto all = test.events;
        all.insert(all.end(), test.later.begin(), test.later.end());
        EXPECT_EQ(recordedSince(start), all);
        EXPECT_EQ(announced.size(), 1u) << "one notification per call";

        const auto presented = alerts->presented();
        // The presenter keeps the alerts of earlier rows, so the difference is what this row
        // added: one for a failure, none for a success.
        ASSERT_EQ(presented.size() - alertsBefore, test.buttons.empty() ? 0u : 1u);
        if (test.buttons.empty()) continue;
        EXPECT_EQ(presented.back().messageText, test.alertTitle);
        EXPECT_EQ(presented.back().buttons, test.buttons);
        // A failed enable shows the error's own message, while a failed disable shows a fixed
        // localized text whatever the error said.
        EXPECT_EQ(presented.back().informativeText,
                  test.enable ? failed : WexFoundation::LocalizedStrings::loc_UninstallFailedMessage());
        // The first button: the recovery action runs only from a button of its own.
        ASSERT_TRUE(alerts->answer(0));
        settle();
        const bool recoveryButton = test.buttons.size() == 2;
        // With a suggestion and an action there are two buttons and the count is 1. With an action
        // alone there is one button, OK, so it stays 0; with a suggestion alone there is nothing
        // to run and it is 0 too.
        EXPECT_EQ(actionRuns, recoveryButton && test.hasAction ? 1 : 0);
    }
}

// The counterpart of the table's last step. The buttons are the suggestion at 0 and OK at 1, so
// answering 1 must leave the action alone. The null completion also shows that a caller need not
// pass one.
TEST_F(MasterSwitchTableTest, TheRecoveryActionNeverRunsFromOK) {
    int actionRuns = 0;
    const auto controller = makeSwitch(InstallError("failed", "Open Settings", [&] { ++actionRuns; }));
    controller->setHelperAppEnabled(true, nullptr);
    settle();
    ASSERT_TRUE(alerts->answer(1));
    settle();
    EXPECT_EQ(actionRuns, 0);
}

TEST_F(MasterSwitchTableTest, ASenderInAWindowIsTheSheetWindowOnlyWhileTheCallRuns) {
    QWidget window;
    // The window owns this child and deletes it, so nothing frees it here.
    auto* button = new QWidget(&window);
    std::vector<QWidget*> seen;
    // Declared apart from its creation because the lambda below refers to it. By the time the
    // lambda runs, the assignment has been made.
    std::shared_ptr<MasterSwitchController> controller;
    controller = MasterSwitchController::make(
        {.prefs = {.setHelperAppEnabled = [](bool) {}},
         .alerts = alerts,
         .setHelperEnabled = [&](bool, Wexlo::WexloHelperInstallerV2::Completion done) {
             // Samples the window while the switch is still inside the call, the only time at
             // which it should be set.
             seen.push_back(controller->windowForSheet());
             done(InstallError("failed"));
         },
         .runningHelperApplication = [] { return std::nullopt; },
         .presentSheet = [this](Alert alert, QWidget*) { record("sheet " + alert.messageText); },
         .background = background});
    controller->setHelperAppEnabled(false, button, nullptr);
    // Checked straight after the call returns and before any drain, so the window must be let go
    // by the call itself and not by the later outcome.
    EXPECT_EQ(controller->windowForSheet(), nullptr);
    controller->setHelperAppEnabled(false, qApp, nullptr);
    settle();
    // The button leads to the window that holds it. The application object is no widget and has no
    // window, so the second call sees none.
    EXPECT_EQ(seen, (std::vector<QWidget*>{&window, nullptr}));
    // The outcome arrives after the window was let go: application-modal both times.
    EXPECT_EQ(alerts->presented().size(), 2u);
    // presentSheet is the only lambda here that records, so an empty list proves that neither
    // failure was shown as a sheet.
    EXPECT_TRUE(recordedSince(0).empty());
}

TEST_F(MasterSwitchTableTest, AHelperRefusingTerminationStillCountsAsDisabled) {
    // Far above the highest process ID that Linux gives out, so the signal cannot reach a real
    // process.
    helperProcess = 999999999;   // no such process: kill() fails
    const auto controller = makeSwitch(std::nullopt);
    std::optional<bool> outcome;
    controller->setHelperAppEnabled(false, [&](bool success) { outcome = success; });
    settle();
    settle();
    // The launch agent is already disabled when the termination is tried, so the failure is only
    // logged and the caller still gets true.
    EXPECT_EQ(outcome, true);
    EXPECT_EQ(logs.linesHolding("Failed to terminate helper app"), 1u);
}

// Disabling needs both a running helper and the one reason used in the upgrade rows. The look-up
// comes first in every row, so it is recorded even where nothing follows.
TEST_F(MasterSwitchTableTest, TheTemporaryDisableStopsTheHelperOnlyForTheUpgradeReason) {
    using Wexlo::AppOnboardingLaunchReason;
    struct Case {
        std::string name;
        std::optional<pid_t> helper;
        AppOnboardingLaunchReason reason;
        std::optional<InstallError> outcome;
        std::vector<std::string> events;
        std::string line;
    };
    // getpid() makes the test process play the running helper: a termination signal would hit the
    // test itself. The recorded events alone could not show that, as signals are not recorded.
    const std::vector<Case> cases = {
        {"no helper", std::nullopt, AppOnboardingLaunchReason::hasSaidGoodbye, std::nullopt, {"look up helper"}, ""},
        {"another reason", getpid(), AppOnboardingLaunchReason::firstLaunch, std::nullopt, {"look up helper"},
         "Onboarding launch was not due to Orvane upgrade install, will not temporarily disable helper."},
        {"upgrade", getpid(), AppOnboardingLaunchReason::hasSaidGoodbye, std::nullopt, {"look up helper", "install disable"},
         "Successfully disabled helper temporarily for Orvane upgrade install"},
        {"upgrade fails", getpid(), AppOnboardingLaunchReason::hasSaidGoodbye, InstallError("failed"),
         {"look up helper", "install disable"}, "Error disabling helper temporarily for Orvane upgrade install"},
    };
    std::size_t announced = 0;
    auto token = platform::dispatch::NotificationCenter::defaultCenter().addObserver(
        MasterSwitchController::didChangeNotification(), nullptr, std::nullopt,
        [&](const platform::dispatch::Notification&) { ++announced; });
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        helperProcess = test.helper;
        const auto controller = makeSwitch(test.outcome);
        const auto start = recordedSince(0).size();
        // Every line of the temporary disable names the upgrade install.
        const auto upgradeLines = [&] {
            std::vector<std::string> found;
            for (const auto& line : logs.lines()) {
                if (line.find("Orvane upgrade install") != std::string::npos) found.push_back(line);
            }
            return found;
        };
        // The log keeps the lines of earlier rows, so their count is taken first and only what
        // comes after it is looked at.
        const auto before = upgradeLines().size();
        controller->disableHelperTemporarilyIfNeeded(test.reason);
        settle();
        EXPECT_EQ(recordedSince(start), test.events) << "no preference written, nothing terminated";
        const auto lines = upgradeLines();
        const std::vector<std::string> added(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
        if (test.line.empty()) {
            EXPECT_TRUE(added.empty());
        } else {
            // The upgrade reason logs two matching lines, of which the last tells the result;
            // another reason logs just the one that says why nothing is done. With no helper
            // running there is none.
            ASSERT_EQ(added.size(), test.reason == AppOnboardingLaunchReason::hasSaidGoodbye ? 2u : 1u);
            EXPECT_NE(added.back().find(test.line), std::string::npos) << added.back();
        }
    }
    EXPECT_TRUE(alerts->presented().empty());
    // Over all rows, the failed one included, the user sees no alert and observers of the switch
    // hear nothing.
    EXPECT_EQ(announced, 0u);
}

TEST_F(MasterSwitchTableTest, TwoLaunchesEachHoldTheirLauncherAndLogTheirResult) {
    // Each launcher waits on a gate of its own, so the test decides when each attempt ends and can
    // keep both running at once.
    std::promise<void> firstGate, secondGate;
    using WexUI::ScriptedHelperLauncher;
    std::vector<std::shared_ptr<ScriptedHelperLauncher>> made = {
        std::make_shared<ScriptedHelperLauncher>(firstGate.get_future().share(), ScriptedHelperLauncher::Outcome::succeeds),
        std::make_shared<ScriptedHelperLauncher>(secondGate.get_future().share(), ScriptedHelperLauncher::Outcome::fails)};
    // Atomic because the two launching threads both advance it. Which launcher goes to which
    // thread is still certain, as the second thread starts only after the first launcher has been
    // seen in place.
    std::atomic<std::size_t> next{0};
    const auto controller = MasterSwitchController::make(
        {.prefs = {}, .alerts = alerts, .makeHelperLauncher = [&] { return made[next++]; }, .background = background});

    // launchHelper() does not return until its attempt is over, so each call needs its own thread
    // while the test looks on.
    std::thread first([&] { controller->launchHelper(); });
    ASSERT_TRUE(WexTesting::waitFor([&] { return controller->helperLauncher() == made[0]; }));
    std::thread second([&] { controller->launchHelper(); });
    ASSERT_TRUE(WexTesting::waitFor([&] { return controller->helperLauncher() == made[1]; })) << "the second replaces the first";
    firstGate.set_value();
    first.join();
    // The first attempt has ended but its launcher was no longer the current one, so finishing
    // must not clear the second's. Clearing without that comparison would leave null here.
    EXPECT_EQ(controller->helperLauncher(), made[1]) << "the running attempt keeps its launcher";
    secondGate.set_value();
    second.join();
    // Now the attempt that ended is the current one, so the launcher is released.
    EXPECT_EQ(controller->helperLauncher(), nullptr);
    // One success and one failure, each logged once: both attempts reported their own result
    // although the second had replaced the first.
    EXPECT_EQ(logs.linesHolding("Helper launch request succeeded"), 1u);
    EXPECT_EQ(logs.linesHolding(std::string("Helper launch failed: ") + ScriptedHelperLauncher::kFailure), 1u);
}

} // namespace
