// The delegate with fakes: the launch steps and their order, the launch
// gate over launch contexts and enablement, the unsupported-configuration
// alert, the update checks and their switch, help, the silent quits, the
// quit alert's answers, a signal while the alert is open and the
// stand-downs.

#include "helper/App/HelperAppDelegate.hpp"
#include "helper/App/HelperAppUpdateBackend.hpp"
#include "helper/Localization/HelperStrings.hpp"

#include "testing/TemporaryFolder.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace WexloHelper {
namespace {

// Replies posted by answers and dismissals have run afterwards.
void settleMainQueue() {
    // A sync returns after the blocks queued ahead of it have run, so each round also covers the
    // blocks that the previous round's blocks posted. If an answer posts A and A posts B, A has
    // run by the end of round one and B by the end of round two. The third round covers one more
    // link; a longer chain would need more rounds.
    for (int round = 0; round < 3; ++round) platform::dispatch::mainQueue().sync([] {});
}

// The feedback service's update check as a test scripts it.
struct ScriptedUpdateCheck {
    // Either field may be empty, and both may be: a check that ends with neither a response nor an
    // error is a case of its own in the launch test and must announce nothing.
    std::optional<TellkitCore::UpdateCheckResponse> response;
    std::exception_ptr error;
};

// The message is kept as an optional, so an announcement without text is still an entry and
// differs from no announcement, which leaves the vector empty.
struct RecordingNotifier final : WexCore::AppUpdateNotifier {
    std::vector<std::optional<std::string>> announced;
    void notifyUpdateAvailable(const std::optional<std::string>& message) override { announced.push_back(message); }
};

// Counts through a pointer because the options own the object while the test reads the number from
// Fakes. The counter has to outlive the delegate, which it does as long as Fakes is declared
// first.
struct RecordingSystemAssist final : WexUI::SystemAssistClient {
    int* count;
    explicit RecordingSystemAssist(int* count) : count(count) {}
    void willTerminate() override { ++*count; }
};

struct RecordingKeyInterceptor final : WexUI::KeyInterceptorClient {
    int* count;
    explicit RecordingKeyInterceptor(int* count) : count(count) {}
    void invalidate() override { ++*count; }
};

// The state behind one delegate: a test sets the inputs here, and the callbacks from options()
// record what the delegate did. Those callbacks capture this object's address, so it must stay
// where it was built, without a copy or a move, and outlive the delegate. The tests keep to that
// by declaring the Fakes before the delegate, since locals are destroyed in reverse order.
struct Fakes {
    // The transparent comparator lets the readers below look up a string_view key without building
    // a string. A key that was never set stays absent, which is not the same as a stored false.
    std::map<std::string, bool, std::less<>> standard;
    std::map<std::string, bool, std::less<>> group;
    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    int starts = 0;
    int preparations = 0;
    bool enableHelperLinkHandled = false;
    int standDowns = 0;
    int mediaKeyStandDowns = 0;
    std::vector<int> exits;
    int quitMarks = 0;
    // What the delegate says through its say callback, in order. Tests compare whole lines, so a
    // change of wording in the delegate shows up here.
    std::vector<std::string> lines;
    // The launch steps in the order they ran.
    std::vector<std::string> steps;
    // Read each time the delegate asks and not copied into the options, so a test may change it
    // after options() has been called. The scripted update check below works the same way.
    bool automaticUpdateChecks = true;
    ScriptedUpdateCheck updateCheck{TellkitCore::UpdateCheckResponse::noUpdate(), nullptr};
    // The delegate's own callback, handed over when it starts observing. It is empty before that
    // and again once the observation is cancelled, so a test must check it before calling it.
    std::function<void(bool)> updatePreferenceChanged;
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    // The answer given to the settings launch's completion. While it is empty the completion is
    // not called at all, which stands for a launch that has not reported back.
    std::optional<bool> settingsLaunchResult;
    int settingsLaunches = 0;
    std::vector<std::string> openedURLs;
    // Members are initialised in the order of their declaration, and both the program and the
    // defaults below use this folder's path. It has to stay above them.
    WexTesting::TemporaryFolder folder;
    // The helper's program as a restart would start it: an executable file until a case removes it.
    std::filesystem::path program = [this] {
        // The file needs to exist and be executable, because options() passes this path to the
        // real whyProgramCannotStart. With owner_all the execute bit is set; without it the
        // Restart answer would take the cannot-restart path in every test.
        const auto path = folder.path() / "WexloHelper";
        std::ofstream(path) << "#!/bin/sh\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }();
    std::shared_ptr<platform::defaults::Defaults> standardDefaults = platform::defaults::Defaults::open("helper", folder.path());
    platform::dispatch::ManualClock clock;

    // Builds a full set of working options, which a test may then change field by field before it
    // moves them into a delegate. The initialisers are designated ones, so they must follow the
    // order in which Options declares its fields.
    HelperAppDelegate::Options options(HelperLaunchContext context) {
        // The inner function refers to the map itself and holds no copy, so a value stored after
        // the delegate was built is still seen. The skip-switch case depends on this: it sets its
        // key only after the launch has finished.
        const auto reader = [](const std::map<std::string, bool, std::less<>>& values) {
            return [&values](std::string_view key) {
                const auto found = values.find(key);
                return found == values.end() ? std::nullopt : std::optional(found->second);
            };
        };
        return {.launchContext = context,
                .startCoordinator = [this] { ++starts; steps.emplace_back("start coordinator"); },
                .prepareForPotentialAppTermination = [this] { ++preparations; },
                .hasHandledEnableHelperDeepLink = [this] { return enableHelperLinkHandled; },
                .standardBool = reader(standard),
                .groupBool = reader(group),
                .alerts = alerts,
                .exitProcess = [this](int status) { exits.push_back(status); },
                .whyNoRestart = [this] { return HelperAppDelegate::whyProgramCannotStart(program); },
                .markQuitByUser = [this] { ++quitMarks; },
                .say = [this](std::string_view line) { lines.emplace_back(line); },
                .activateUserNotifications = [this] { steps.emplace_back("activate notifications"); },
                .loadFocusFilterState = [this] { steps.emplace_back("load focus filter"); },
                .updateBackend = std::make_shared<HelperAppUpdateBackend>(
                    [this](TellkitCore::FeedbackAPIClient::UpdateCheckCompletion completion) {
                        // The step is recorded before the completion runs, and the completion is
                        // called at once on the caller's thread. A check therefore counts as asked
                        // even when it fails or brings no answer.
                        steps.emplace_back("check for updates");
                        completion(updateCheck.response, updateCheck.error);
                    }),
                .updateNotifier = notifier,
                .isAutomaticallyCheckForUpdatesEnabled = [this] { return automaticUpdateChecks; },
                .observeAutomaticallyCheckForUpdates =
                    [this](std::function<void(bool)> changed) {
                        // Only the start of the observation is a step. The returned Cancellable
                        // empties the stored callback, so a cancelled observation leaves nothing
                        // behind that could call into the delegate.
                        steps.emplace_back("observe update preference");
                        updatePreferenceChanged = std::move(changed);
                        return WexBase::Cancellable([this] { updatePreferenceChanged = nullptr; });
                    },
                .updateCheckerOptions = {.defaults = standardDefaults.get(), .clock = &clock, .isRunningInHelper = [] { return true; }},
                .launchSettings =
                    [this](std::function<void(bool)> completion) {
                        // The launch is counted before the completion is looked at, so a caller
                        // that passes an empty completion, or a test that scripts no result, still
                        // gets its launch counted.
                        ++settingsLaunches;
                        if (completion && settingsLaunchResult) completion(*settingsLaunchResult);
                    },
                .openURL = [this](const std::string& url) { openedURLs.push_back(url); },
                .webHost = "www.example.invalid",
                .systemAssist = std::make_shared<RecordingSystemAssist>(&standDowns),
                .keyInterceptor = std::make_shared<RecordingKeyInterceptor>(&mediaKeyStandDowns),
                .platformVersion = {27, 0, 0}};
    }
};

// These two steps open the expected list of every launch case, also for a disabled helper or a
// refused context, because applicationWillFinishLaunching runs before the gate decides anything.
const std::vector<std::string> kWillFinishSteps = {"activate notifications", "load focus filter"};

// The first list is taken by value and extended, so a shared constant such as kWillFinishSteps
// stays unchanged for the next case.
std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// Runs both launch callbacks in their real order for each case and compares the complete list of
// steps, so an extra, missing or swapped step fails. The cases that must not announce because of
// the switch or the gate still script an available update; a check that slipped through would show
// up as a step and as an announcement.
TEST(HelperAppDelegate, LaunchStepsRunInOrderAndTheUpdateSwitchGatesTheChecks) {
    // The message carries markup on purpose: the notifier is expected to receive it exactly as the
    // service sent it.
    const TellkitCore::UpdateCheckResponse available{.latestBuild = 42, .updateAvailable = true, .message = "New <b>build</b>"};
    struct Case {
        const char* name;
        HelperLaunchContext context;
        bool enabled;
        bool automaticChecks;
        ScriptedUpdateCheck check;
        std::vector<std::string> steps;
        std::vector<std::optional<std::string>> announced;
    };
    const std::vector<std::string> started = {"start coordinator", "observe update preference"};
    const auto checked = joined(started, {"check for updates"});
    const std::vector<Case> cases = {
        {"no update", HelperLaunchContext::launchAgent, true, true, {TellkitCore::UpdateCheckResponse::noUpdate(), nullptr},
         joined(kWillFinishSteps, checked), {}},
        {"update available", HelperLaunchContext::launchAgent, true, true, {available, nullptr},
         joined(kWillFinishSteps, checked), {std::string("New <b>build</b>")}},
        {"failed check", HelperLaunchContext::launchAgent, true, true,
         {std::nullopt, std::make_exception_ptr(std::runtime_error("offline"))}, joined(kWillFinishSteps, checked), {}},
        {"check without an answer", HelperLaunchContext::launchAgent, true, true, {std::nullopt, nullptr},
         joined(kWillFinishSteps, checked), {}},
        {"automatic checks off", HelperLaunchContext::launchAgent, true, false, {available, nullptr},
         joined(kWillFinishSteps, started), {}},
        {"disabled helper", HelperLaunchContext::launchAgent, false, true, {available, nullptr}, kWillFinishSteps, {}},
        {"unsupported configuration", HelperLaunchContext::unknown, true, true, {available, nullptr}, kWillFinishSteps, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        fakes.group["isHelperAppEnabled"] = c.enabled;
        fakes.automaticUpdateChecks = c.automaticChecks;
        fakes.updateCheck = c.check;
        HelperAppDelegate delegate(fakes.options(c.context));
        delegate.applicationWillFinishLaunching();
        delegate.applicationDidFinishLaunching();
        settleMainQueue();
        EXPECT_EQ(fakes.steps, c.steps);
        EXPECT_EQ(fakes.notifier->announced, c.announced);
        // More steps than the two opening ones means the gate let the helper start. With automatic
        // checks off there are 2 + 2 = 4 steps, so a checker must exist but be switched off; a
        // disabled helper stops at 2 and has no checker.
        const bool running = c.steps.size() > kWillFinishSteps.size();
        // An assertion and not an expectation, because the next lines dereference the checker and
        // a null one has to end the test first.
        ASSERT_EQ(delegate.updateChecker() != nullptr, running);
        if (running) {
            EXPECT_EQ(delegate.updateChecker()->isEnabled(), c.automaticChecks);
        }
    }
}

TEST(HelperAppDelegate, UpdatePreferenceChangesSwitchTheRunningCheckerOnTheMainQueue) {
    Fakes fakes;
    fakes.group["isHelperAppEnabled"] = true;
    HelperAppDelegate delegate(fakes.options(HelperLaunchContext::launchAgent));
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(fakes.updatePreferenceChanged);
    ASSERT_TRUE(delegate.updateChecker()->isEnabled());
    // The checker starts enabled, so each of the three values is a real change. The last one
    // leaves it off, which the check on the clock below relies on.
    for (const bool value : {false, true, false}) {
        // Changes arrive on any thread.
        std::thread([&] { fakes.updatePreferenceChanged(value); }).join();
        settleMainQueue();
        EXPECT_EQ(delegate.updateChecker()->isEnabled(), value);
    }
    // A check that comes due while switched off does not ask.
    fakes.steps.clear();
    // The launch's own check was cleared from the steps just before, so any entry after one full
    // interval could only come from a check asked while switched off.
    fakes.clock.advance(WexCore::AppUpdateChecker::checkInterval);
    settleMainQueue();
    EXPECT_TRUE(fakes.steps.empty());
}

// The button column is an index into the alert's buttons: 0 opens the settings and 1 quits. The
// launched column is what the settings launch reports; true and false must both end in the same
// quit with status 0, so a failed launch does not leave a refused helper running.
TEST(HelperAppDelegate, UnsupportedConfigurationAlertOffersTheSettingsThenQuits) {
    struct Case {
        const char* name;
        std::size_t button;
        std::optional<bool> launched;
        int settingsLaunches;
    };
    const std::vector<Case> cases = {
        {"Open Settings, started", 0, true, 1},
        {"Open Settings, not started", 0, false, 1},
        {"Quit", 1, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        fakes.settingsLaunchResult = c.launched;
        HelperAppDelegate delegate(fakes.options(HelperLaunchContext::launchServices));
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(fakes.starts, 0);
        ASSERT_EQ(fakes.alerts->presented().size(), 1u);
        const auto alert = fakes.alerts->presented()[0];
        EXPECT_EQ(alert.messageText, "Unsupported Configuration");
        EXPECT_EQ(alert.informativeText, "WexloHelper can’t be run directly. Please enable Wexlo in settings.");
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Open Settings", "Quit"}));
        // The helper's own texts, translated in its own catalogues.
        EXPECT_EQ(HelperStrings::bundle()->textDomain(), "WexloHelper");
        EXPECT_TRUE(fakes.exits.empty()) << "it waits for the answer";
        ASSERT_TRUE(fakes.alerts->answer(c.button));
        settleMainQueue();
        EXPECT_EQ(fakes.settingsLaunches, c.settingsLaunches);
        // Either way a silent quit with its callbacks, never the quit alert.
        EXPECT_EQ(fakes.alerts->presented().size(), 1u);
        EXPECT_EQ(fakes.exits, std::vector<int>{0});
        EXPECT_EQ(fakes.standDowns, 1);
    }
}

// The web host's help page when a distributor set the host, else the
// installed help document; with neither, a line says why nothing opens.
TEST(HelperAppDelegate, HelpOpensTheWebHostsHelpPageOrTheInstalledDocument) {
    const std::string document = "file:///usr/share/wexlo/Documentation/Help.html#help";
    struct Case {
        std::string host;
        std::optional<std::string> url;
        std::string opened;
    };
    const std::vector<Case> cases = {
        {"help.example.org", "https://help.example.org/help", "https://help.example.org/help"},
        {"www.example.invalid", "https://www.example.invalid/help", document},
        {"", std::nullopt, document},
        {"example.org/evil?x=", std::nullopt, document},
        {"user@example.org", std::nullopt, document},
        {"two words", std::nullopt, document},
        {".example.org", std::nullopt, document},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(HelperAppDelegate::helpPageURL(c.host), c.url);
        Fakes fakes;
        auto options = fakes.options(HelperLaunchContext::launchAgent);
        options.webHost = c.host;
        options.helpDocument = document;
        HelperAppDelegate delegate(std::move(options));
        delegate.showHelp();
        EXPECT_EQ(fakes.openedURLs, std::vector<std::string>{c.opened});
    }
    {
        // With the placeholder host and no help document set, neither target is left. The say
        // callback is replaced so that the line is collected locally, and no URL may be opened.
        Fakes fakes;
        std::vector<std::string> said;
        auto options = fakes.options(HelperLaunchContext::launchAgent);
        options.webHost = "www.example.invalid";
        options.say = [&said](std::string_view line) { said.emplace_back(line); };
        HelperAppDelegate delegate(std::move(options));
        delegate.showHelp();
        EXPECT_TRUE(fakes.openedURLs.empty());
        EXPECT_EQ(said.size(), 1u) << "never silently nothing";
    }
    Fakes fakes;
    HelperAppDelegate delegate(fakes.options(HelperLaunchContext::launchAgent));
    delegate.launchParentApp();
    EXPECT_EQ(fakes.settingsLaunches, 1);
}

// The skip switch keeps the quit alert away, so terminate reaches the stand-downs within the call.
// The system assist client is told at every version, while the key interceptor is told only from
// 27 on: 26.4 gives 0, and 27.0 and 28.1 give 1.
TEST(HelperAppDelegate, TerminationStandsTheMediaKeyTapDownFromPlatformLevel27) {
    struct Case {
        LodoFoundation::SoftwareVersion version;
        int mediaKeyStandDowns;
    };
    for (const auto& c : std::vector<Case>{{{26, 4, 0}, 0}, {{27, 0, 0}, 1}, {{28, 1, 0}, 1}}) {
        SCOPED_TRACE(c.version.description());
        Fakes fakes;
        fakes.standard["WMSkipHelperTerminationConfirmation"] = true;
        auto options = fakes.options(HelperLaunchContext::launchAgent);
        options.platformVersion = c.version;
        HelperAppDelegate delegate(std::move(options));
        delegate.terminate();
        EXPECT_EQ(fakes.standDowns, 1);
        EXPECT_EQ(fakes.mediaKeyStandDowns, c.mediaKeyStandDowns);
    }
}

// Enablement and override are optionals so that a key that is not stored can be told from a stored
// false. Nothing stored counts as disabled, and only an override of true starts a disabled agent.
// A context other than launchAgent is refused even when the helper is enabled.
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
        // Without a display: a refused context is a line, not the alert.
        auto options = fakes.options(c.context);
        options.alerts = nullptr;
        HelperAppDelegate delegate(std::move(options));
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(fakes.starts, c.starts ? 1 : 0);
        EXPECT_EQ(delegate.isTerminatingDueToUnsupportedConfiguration(), c.unsupported);
        // Read without settling the main queue, so an exit expected here must already have been
        // recorded when the launch call returned.
        EXPECT_EQ(fakes.exits, c.starts ? std::vector<int>{} : std::vector<int>{0});
        if (c.unsupported) {
            // Refused contexts quit silently through the termination callbacks.
            EXPECT_EQ(fakes.standDowns, 1);
            // Exactly one line, and it must begin with the alert's title: rfind with position 0
            // can match only at the start of the text, so a result of 0 means the prefix is there.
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
    // Only the user's own quit is remembered (the settings application then leaves the helper quit).
    struct Case {
        const char* name;
        // Runs after a normal launch and just before terminate, so each case changes a running
        // helper and not the way it starts.
        std::function<void(Fakes&, HelperAppDelegate&)> arrange;
        int quitMarks;
    };
    const std::vector<Case> cases = {
        {"skip switch", [](Fakes& fakes, HelperAppDelegate&) { fakes.standard["WMSkipHelperTerminationConfirmation"] = true; }, 1},
        {"power-off", [](Fakes&, HelperAppDelegate& delegate) { delegate.receivedShutdownNotification(); }, 0},
        {"restart announced", [](Fakes&, HelperAppDelegate& delegate) { delegate.shellAppWillRestartHelper(); }, 0},
        {"enable-helper link", [](Fakes& fakes, HelperAppDelegate&) { fakes.enableHelperLinkHandled = true; }, 1},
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
        // The preparation belongs to the alert: the quit alert test expects 1 before any answer,
        // and a silent quit must leave it at 0.
        EXPECT_EQ(fakes.preparations, 0);
        EXPECT_EQ(fakes.standDowns, 1);
        EXPECT_EQ(fakes.exits, std::vector<int>{0});
        EXPECT_EQ(fakes.quitMarks, c.quitMarks);
    }
    // Without a presenter (no display) every quit is silent.
    Fakes fakes;
    // This delegate has neither been launched nor given a skip switch, so the missing presenter
    // alone accounts for the quit without a question.
    auto options = fakes.options(HelperLaunchContext::launchAgent);
    options.alerts = nullptr;
    HelperAppDelegate delegate(std::move(options));
    delegate.terminate();
    EXPECT_EQ(fakes.exits, std::vector<int>{0});
}

// Each case answers by the button's index, in the order Quit, Restart, Cancel. Only Quit runs the
// stand-downs and marks the quit; Restart ends with its own exit status, and Cancel leaves the
// process running with no exit recorded.
TEST(HelperAppDelegate, QuitAlertAnswersQuitRestartOrCancel) {
    struct Case {
        std::size_t button;
        std::vector<int> exits;
        int standDowns;
        int quitMarks;
    };
    // Quit (remembered), Restart (at once, without stand-downs), Cancel.
    const std::vector<Case> cases = {{0, {0}, 1, 1}, {1, {HelperAppDelegate::restartExitStatus}, 0, 0}, {2, {}, 0, 0}};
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
        // Counted before the answer is given, so the preparation runs when the alert is shown and
        // also happens for a quit that is then cancelled.
        EXPECT_EQ(fakes.preparations, 1);
        EXPECT_TRUE(fakes.exits.empty()) << "the request stays pending until answered";
        ASSERT_TRUE(fakes.alerts->answer(c.button));
        settleMainQueue();
        EXPECT_EQ(fakes.exits, c.exits);
        EXPECT_EQ(fakes.standDowns, c.standDowns);
        EXPECT_EQ(fakes.quitMarks, c.quitMarks);
    }
}

// The package removed while the helper ran: Restart cannot start the
// program again, so it says so and quits cleanly (stand-downs, status 0)
// instead of ending with 90 for a program that is gone.
TEST(HelperAppDelegate, ARestartWhoseProgramIsGoneSaysSoAndQuits) {
    Fakes fakes;
    fakes.group["isHelperAppEnabled"] = true;
    HelperAppDelegate delegate(fakes.options(HelperLaunchContext::launchAgent));
    delegate.applicationDidFinishLaunching();
    // Removed after the launch and before the answer, so the test passes only if the program is
    // looked for when Restart is chosen and not just at launch.
    std::filesystem::remove(fakes.program);
    delegate.terminate();
    ASSERT_TRUE(fakes.alerts->answer(1));
    settleMainQueue();
    EXPECT_TRUE(fakes.exits.empty()) << "the process waits for the alert's answer";
    // The presenter keeps answered alerts in its list, so entry 0 is the quit alert and entry 1 is
    // the new one.
    ASSERT_EQ(fakes.alerts->presented().size(), 2u);
    const auto alert = fakes.alerts->presented()[1];
    EXPECT_EQ(alert.messageText, "Wexlo Cannot Restart");
    EXPECT_NE(alert.informativeText.find("no longer installed"), std::string::npos) << alert.informativeText;
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
    ASSERT_EQ(fakes.lines.size(), 1u);
    EXPECT_EQ(fakes.lines[0], "Cannot restart: " + fakes.program.string() + " is no longer installed; quitting");
    ASSERT_TRUE(fakes.alerts->answer(0));
    settleMainQueue();
    EXPECT_EQ(fakes.exits, std::vector<int>{0});
    EXPECT_EQ(fakes.standDowns, 1);
    // The user asked for a restart, so this end must not be remembered as the user's own quit,
    // although it exits with status 0 just as a quit does.
    EXPECT_EQ(fakes.quitMarks, 0);
}

TEST(HelperAppDelegate, OnlyAnExecutableFileCanBeStartedAgain) {
    WexTesting::TemporaryFolder folder;
    const auto executable = folder.path() / "executable";
    const auto plain = folder.path() / "plain";
    std::ofstream(executable) << "#!/bin/sh\n";
    std::ofstream(plain) << "#!/bin/sh\n";
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
    std::filesystem::permissions(plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The first two files have the same content and differ only in the execute permission, so that
    // bit alone decides between them. The folder itself is refused because it is not a regular
    // program file, and a missing file and an empty path are refused too.
    const std::vector<std::pair<std::filesystem::path, bool>> cases{
        {executable, true}, {plain, false}, {folder.path() / "missing", false}, {folder.path(), false}, {{}, false}};
    for (const auto& [program, startable] : cases) {
        // The function returns the reason against starting, so an empty result means the program
        // can be started; hence the negation.
        EXPECT_EQ(!HelperAppDelegate::whyProgramCannotStart(program).has_value(), startable) << program;
    }
}

TEST(HelperAppDelegate, CancelledQuitAsksAgainAndSignalClosesTheOpenAlert) {
    Fakes fakes;
    fakes.group["isHelperAppEnabled"] = true;
    HelperAppDelegate delegate(fakes.options(HelperLaunchContext::launchAgent));
    delegate.applicationDidFinishLaunching();
    delegate.terminate();
    // Button 2 is Cancel. The second terminate must then show a new alert, which makes two
    // presented in all but only one still open.
    ASSERT_TRUE(fakes.alerts->answer(2));
    settleMainQueue();
    delegate.terminate();
    EXPECT_EQ(fakes.alerts->presented().size(), 2u);
    EXPECT_EQ(fakes.alerts->openCount(), 1u);

    // The signal arrives while the second alert waits. It must close that alert and quit with
    // status 0 and one stand-down, without an answer from the user.
    delegate.terminateOnSignal();
    settleMainQueue();
    EXPECT_EQ(fakes.alerts->openCount(), 0u);
    EXPECT_EQ(fakes.exits, std::vector<int>{0});
    EXPECT_EQ(fakes.standDowns, 1);
    // Once ended, later requests change nothing.
    delegate.terminate();
    // A second exit or another status would add an entry to the list, so the unchanged single 0
    // shows that both late requests were ignored.
    delegate.terminateOnSignal();
    EXPECT_EQ(fakes.exits, std::vector<int>{0});
}

} // namespace
} // namespace WexloHelper
