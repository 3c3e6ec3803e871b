// The analytics and install steps of onboarding: when they show, what their
// buttons store, and the install step's bounded wait for the helper's
// announcement on a clock of its own.

#include "Wexlo/Onboarding/AppOnboardingAnalyticsStep.hpp"
#include "Wexlo/Onboarding/AppOnboardingInstallStep.hpp"
#include "Wexlo/Onboarding/DashboardMenuExtraSignal.hpp"

#include "Wexlo/Install/tests/InstallFixture.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Shell/MasterSwitchController.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Telemetry/TelemetrySettingsContainer.hpp"

#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include <future>
#include <map>
#include <sys/wait.h>

using namespace InstallTesting;
using Wexlo::AppOnboardingAnalyticsStep;
using Wexlo::AppOnboardingInstallStep;

namespace {

// Drives two onboarding steps over in-memory doubles. The analytics step reads and writes one
// telemetry flag, and that flag alone decides in the test whether it shows again. For the install
// step, makeStep() wires in the switch, the signal and a manual clock, and press() runs the action
// on a worker while the test thread advances time and sends announcements. The action enables the
// helper through the switch, then waits for an accepted sender or the time limit. Results are read
// from the returned string, the shared flags, the log lines and the pending timers.
class RecordedTelemetry : public WexFoundation::TelemetrySettingsContainer {
public:
    bool isTelemetryEnabled() const override { return enabled; }
    void setTelemetryEnabled(bool on) override { enabled = on; }
    std::atomic<bool> enabled{false};
};

TEST(AppOnboardingAnalyticsStep, ShowsWhileTelemetryIsOffAndStoresTheAnswer) {
    const auto telemetry = std::make_shared<RecordedTelemetry>();
    const auto step = std::make_shared<AppOnboardingAnalyticsStep>(telemetry);
    EXPECT_EQ(step->telemetryName(), "Analytics");
    EXPECT_EQ(step->secondaryButtonTitle(), "Don't Share");
    EXPECT_TRUE(step->needsToRun({}));

    step->performSecondaryAction({});   // "Don't Share": still off, asked again next time
    EXPECT_FALSE(telemetry->enabled);
    EXPECT_TRUE(step->needsToRun({}));

    step->performAction({});            // "Share"
    EXPECT_TRUE(telemetry->enabled);
    EXPECT_FALSE(step->needsToRun({}));
}

// Announcements sent by hand, each with the sender's unique bus name.
class ScriptedDashboardSignal : public Wexlo::DashboardMenuExtraSignal {
public:
    WexBase::Cancellable subscribe(std::function<void(const std::string&)> handler) override {
        // The step subscribes on the worker that runs its action while a test sends from its own
        // thread, so the map and the id counter are touched only under this lock.
        const std::lock_guard lock(mutex_);
        const auto id = nextID_++;
        handlers_[id] = std::move(handler);
        // Holds a plain pointer to the signal, which must therefore outlive the subscription. The
        // fixture keeps it in a shared pointer.
        return WexBase::Cancellable([this, id] {
            const std::lock_guard lock(mutex_);
            handlers_.erase(id);
        });
    }
    void send(const std::string& sender) {
        // Handlers are copied under the lock and called after it is released. A handler that
        // cancels its own subscription takes the same mutex, and would deadlock if it were still
        // held here.
        std::vector<std::function<void(const std::string&)>> handlers;
        {
            const std::lock_guard lock(mutex_);
            for (const auto& [id, handler] : handlers_) handlers.push_back(handler);
        }
        for (const auto& handler : handlers) handler(sender);
    }

private:
    std::mutex mutex_;
    std::map<int, std::function<void(const std::string&)>> handlers_;
    // Ids count up and are not reused, so a late cancel cannot erase a newer subscriber's handler.
    int nextID_ = 0;
};

// The one sender that isCheckedHelper accepts; ":1.99" below stands for any other connection.
constexpr const char* kHelperConnection = ":1.42";
// Matched against the log text, so rewording either message in the step needs the same change
// here.
const std::string kReceived = "🚀 Received Dashboard Menu Bar extra ready notification";
const std::string kTimedOut = "🚀 TIMEOUT waiting for Dashboard Menu Bar extra ready notification";

class AppOnboardingInstallStepTest : public InstallTest {
protected:
    // Takes the preferences as a parameter so that a test can replace a setter before the switch
    // gets them.
    std::shared_ptr<AppOnboardingInstallStep> makeStep(Wexlo::HelperPreferences switchPrefs) {
        stateManager = makeStateManager();
        auto masterSwitch = Wexlo::MasterSwitchController::make(
            {.installer = makeInstaller(), .prefs = std::move(switchPrefs), .alerts = alerts, .reloadAllTimelines = [] {}});
        // The callbacks capture the fixture and the clock is passed by address, so the step must
        // not be used after the fixture is gone. isHelperAppEnabled reads the flag at the time of
        // the call, so needsToRun() sees what the switch has just stored.
        return std::make_shared<AppOnboardingInstallStep>(AppOnboardingInstallStep::Options{
            .isHelperAppEnabled = [this] { return helperEnabled.load(); },
            .showDashboardOnLaunch = [this] { showDashboard = true; },
            .stateManager = stateManager,
            .masterSwitch = masterSwitch,
            .dashboardSignal = signal,
            .isCheckedHelper = [](const std::string& sender) { return sender == kHelperConnection; },
            .clock = &stepClock});
    }
    std::shared_ptr<AppOnboardingInstallStep> makeStep() { return makeStep(prefs()); }

    // Runs the action on a worker: "returned", "cancelled" or the error.
    std::future<std::string> press(const std::shared_ptr<AppOnboardingInstallStep>& step) {
        // The worker holds its own shared pointer, which keeps a step alive even when the caller
        // passes a temporary.
        return std::async(std::launch::async, [step] {
            try {
                step->performAction({});
                return std::string("returned");
            } catch (const WexFoundation::CancellationError&) {
                return std::string("cancelled");
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        });
    }

    // With the default 0 ms this only polls, to show that the action is still waiting. The 10 s
    // used elsewhere is real time for the worker to finish, independent of stepClock.
    static bool isReady(std::future<std::string>& future, std::chrono::milliseconds wait = 0ms) {
        return future.wait_for(wait) == std::future_status::ready;
    }

    // Moves only through advance(), so the two-second limit is tested to the millisecond without a
    // real wait.
    platform::dispatch::ManualClock stepClock;
    std::shared_ptr<ScriptedDashboardSignal> signal = std::make_shared<ScriptedDashboardSignal>();
    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    std::atomic<bool> showDashboard{false};
};

TEST_F(AppOnboardingInstallStepTest, ShowsUnlessTurnedOffOrTheHelperRuns) {
    // Makes a process id whose process has ended. The child leaves through _exit so that it runs
    // none of the parent's exit handlers, and waitpid reaps it; unreaped, it would stay in the
    // process table as a zombie.
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    const struct {
        const char* name;
        bool enabled;
        std::optional<pid_t> helper;
        // True only when the helper is enabled and no live process is known: getpid() counts as
        // running, while the ended child's id counts as not running.
        bool shown;
    } cases[] = {
        {"enabled, not running", true, std::nullopt, true},
        {"enabled and running", true, getpid(), false},
        {"enabled, running but ended", true, ended, true},
        {"turned off, not running", false, std::nullopt, false},
        {"turned off, running", false, getpid(), false},
    };
    for (const auto& c : cases) {
        helperEnabled = c.enabled;
        helperProcess = c.helper;
        const auto step = makeStep();
        EXPECT_EQ(step->needsToRun({}), c.shown) << c.name;
    }
}

TEST_F(AppOnboardingInstallStepTest, ShowingTheStepAsksForTheDashboardBeforeAnyPress) {
    const auto step = makeStep();
    EXPECT_EQ(step->telemetryName(), "Install");
    EXPECT_EQ(step->defaultButtonTitle(), Wexlo::WexloStrings::loc_OnboardingInstallContinueButtonTitle());
    // Called by hand, as no flow runs here. It must request the dashboard without changing the
    // login agent.
    step->didBecomeActive();
    EXPECT_TRUE(showDashboard);
    EXPECT_TRUE(mutations(*agent).empty()) << "nothing is enabled until the press";
}

TEST_F(AppOnboardingInstallStepTest, TheWaitEndsAtTheHelpersAnnouncementOrAfterTwoSeconds) {
    const struct {
        const char* name;
        // Sent 0.5 s into the wait; none when empty.
        std::string sender;
        bool endsAtHalfASecond;
    } cases[] = {
        {"the helper announces itself", kHelperConnection, true},
        {"another connection's announcement is ignored", ":1.99", false},
        {"no announcement", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is shared by the rows, so counts are taken first and compared as differences.
        const auto received = logs.linesHolding(kReceived);
        const auto timedOut = logs.linesHolding(kTimedOut);
        const auto step = makeStep();
        auto outcome = press(step);
        // The clock must not move before the worker has set its timer, or the 500 ms below would
        // not count towards the limit.
        stepClock.waitForPendingTimers(1);   // enabled, and the 2-second limit is set
        EXPECT_TRUE(helperEnabled);
        stepClock.advance(500ms);
        if (!c.sender.empty()) signal->send(c.sender);
        if (c.endsAtHalfASecond) {
            ASSERT_TRUE(isReady(outcome, 10s));
        } else {
            // 500 + 1499 = 1999 ms, one short of the limit, so the action must still be waiting;
            // the next 1 ms completes the 2000.
            stepClock.advance(1499ms);
            EXPECT_FALSE(isReady(outcome));
            stepClock.advance(1ms);
            ASSERT_TRUE(isReady(outcome, 10s));
        }
        EXPECT_EQ(outcome.get(), "returned");
        EXPECT_EQ(logs.linesHolding(kReceived) - received, c.endsAtHalfASecond ? 1u : 0u);
        EXPECT_EQ(logs.linesHolding(kTimedOut) - timedOut, c.endsAtHalfASecond ? 0u : 1u);
    }
}

// A fast helper announces itself while the switch is still enabling it: the
// step is listening already, so the action ends without waiting.
TEST_F(AppOnboardingInstallStepTest, AnAnnouncementDuringEnablingIsNotMissed) {
    auto switchPrefs = prefs();
    // Replaces the fixture's setter, so it has to store the flag itself. The announcement goes out
    // inside the enabling call, before the step can begin its wait.
    switchPrefs.setHelperAppEnabled = [this](bool on) {
        helperEnabled = on;
        if (on) signal->send(kHelperConnection);
    };
    auto outcome = press(makeStep(switchPrefs));
    // stepClock is never advanced here, so the time limit cannot end the action; only the early
    // announcement can.
    ASSERT_TRUE(isReady(outcome, 10s));
    EXPECT_EQ(outcome.get(), "returned");
    EXPECT_EQ(logs.linesHolding(kReceived), 1u);
}

TEST_F(AppOnboardingInstallStepTest, ARefusedEnableKeepsTheStepAndTurnsItOff) {
    // Starts on, so the off state found at the end must come from the switch undoing the refused
    // enable.
    helperEnabled = true;
    const auto step = makeStep();
    agent->failNext("registerAgent", platform::loginagent::LoginAgentError(platform::loginagent::LoginAgentError::failed, "no"));
    auto outcome = press(step);
    ASSERT_TRUE(isReady(outcome, 10s));
    // A refusal surfaces as CancellationError, the same ending as a cancel, and not as the agent's
    // own error text.
    EXPECT_EQ(outcome.get(), "cancelled");
    EXPECT_EQ(logs.linesHolding("🚀 setHelperAppEnabled returned false"), 1u);
    EXPECT_EQ(stepClock.pendingTimerCount(), 0u) << "no wait after a refusal";
    EXPECT_FALSE(step->needsToRun({})) << "the switch turned the helper off again";
}

} // namespace
