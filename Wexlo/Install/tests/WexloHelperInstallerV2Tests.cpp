/*
 * Drives the helper installer through launch checks, switching on and off, restarts and migrations
 * against in-memory agents, and compares the agent calls, events, log lines and stored build that
 * result. A test arranges the inherited fixture's state first and then makes an installer. A check
 * is started on the main queue, after which the test moves time on by hand, because a restart
 * finishes in timed steps. setHelperEnabled() reports through a completion instead, which
 * setEnabled() turns into a return value.
 */
#include "InstallFixture.hpp"

#include "WexFoundation/Host/HelperQuitMark.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <future>

using namespace InstallTesting;
using platform::loginagent::LoginAgentError;
using Wexlo::InstallError;

namespace {

// Adds the moves these tests share to the install fixture: running a restart to its end, waiting
// for a completion, and arranging a helper whose process has ended.
class WexloHelperInstallerV2Test : public InstallTest {
protected:
    // Runs the road to its end: the disable, 0.1 s to the re-enable, 1.0 s to the caches.
    void settle() {
        // The second wait counts from the re-enable, not from the disable, so a whole restart
        // takes 1.1 s. A test that asserts on the agent earlier sees only the disable.
        advance(100ms);
        advance(1s);
    }

    std::optional<InstallError> setEnabled(Wexlo::WexloHelperInstallerV2& installer, bool enabled) {
        // The completion captures this local by reference, so it has to run before the function
        // returns; get() ensures that by blocking until a value is set. A second call of the
        // completion would throw, since a promise takes one value. An empty result means success.
        std::promise<std::optional<InstallError>> done;
        installer.setHelperEnabled(enabled, [&](const std::optional<InstallError>& failure) { done.set_value(failure); });
        drain();
        return done.get_future().get();
    }

    // The helper this build registered has ended; Wexlo is switched on.
    void arrangeAnEndedHelperOfThisBuild() {
        // Build 1 equals the recorded "1", so neither a build change nor a migration can explain a
        // restart here, although 1 is far below the migration threshold. The ended process is the
        // one reason left.
        appBuild = 1;
        agent->setStatus(LoginAgentStatus::enabled);
        helperEnabled = true;
        helperProcess = endedProcess();
        standard->setValue("1", "appBuildWhenHelperLastStarted");
    }

    // The launch's check and the settings window's, then the road to its end.
    void checkTwice(Wexlo::WexloHelperInstallerV2& installer) {
        // Both checks share one block, so nothing else queued on the main queue can run between
        // them. The second check therefore meets the first one's restart while it is still
        // unfinished.
        platform::dispatch::mainQueue().sync([&] {
            installer.ensureHelperRegistered();
            installer.ensureHelperRegistered();
        });
        settle();
    }

    // A process id that names no process any more.
    static pid_t endedProcess() {
        const pid_t child = fork();
        // _exit() ends the child without running the exit handlers or flushing the stream buffers
        // it copied from the test process.
        if (child == 0) _exit(0);
        // Without the wait the child would stay a zombie, whose id still names a process.
        waitpid(child, nullptr, 0);
        return child;
    }
};

TEST_F(WexloHelperInstallerV2Test, LaunchCheckTable) {
    // In a row, an empty helper means that no process is found, an empty recordedBuild that the
    // key is absent, and a null expectedLine that no particular log line is required.
    struct Case {
        const char* name;
        bool helperEnabled;
        std::optional<pid_t> helper;
        std::optional<std::string> recordedBuild;
        bool legacyPlist;
        LoginAgentStatus status;
        std::string expectedMutations;
        bool restartNotice;
        const char* expectedLine;
        std::optional<std::string> buildAfter;
    };
    // The current build is 1234. With 1200 recorded and a running helper, the agent is
    // unregistered and registered, one notice goes out and 1234 is stored. Where the agent starts
    // as notRegistered there is nothing to undo, so registerAgent stands alone. The 719 row takes
    // the migration road instead: it registers without a notice and leaves 719 stored.
    const Case cases[] = {
        {"helper switched off", false, getpid(), "1200", false, LoginAgentStatus::enabled, "", false, nullptr, "1200"},
        {"not running", true, std::nullopt, std::nullopt, false, LoginAgentStatus::notRegistered, "registerAgent", true,
         "Helper enabled but not running, starting it", "1234"},
        {"terminated", true, endedProcess(), "1234", false, LoginAgentStatus::enabled, "unregisterAgent,registerAgent", true,
         "Helper enabled but not running, starting it", "1234"},
        {"running, same build", true, getpid(), "1234", false, LoginAgentStatus::enabled, "", false,
         "appBuildWhenHelperLastStarted (1234) is the same as the current app build (1234), no need to restart helper now",
         "1234"},
        {"running, new build", true, getpid(), "1200", false, LoginAgentStatus::enabled, "unregisterAgent,registerAgent", true,
         "Performing build changed block: appBuildWhenHelperLastStarted (1200) is different from the current app build (1234)",
         "1234"},
        {"running, no build recorded", true, getpid(), std::nullopt, false, LoginAgentStatus::enabled,
         "unregisterAgent,registerAgent", true,
         "Found no value for appBuildWhenHelperLastStarted, assuming updated and calling build changed block", "1234"},
        {"legacy beside a running helper", true, getpid(), "1234", true, LoginAgentStatus::enabled,
         "unregisterAgent,registerAgent", true, "Helper is running and legacy helper installed, likely migration from old version",
         "1234"},
        {"registered before the threshold build", true, std::nullopt, "719", false, LoginAgentStatus::notRegistered,
         "registerAgent", false,
         "Detected migration from pre-Ventura launch agent API, disabling helper and performing new registration", "719"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh agent gives the row an empty call list. It has to be in place before
        // makeInstaller(), so that the installer and the assertions work on the same object.
        agent = std::make_shared<InMemoryLoginAgent>("agent wexlo-helper.service");
        agent->setStatus(c.status);
        helperEnabled = c.helperEnabled;
        helperProcess = c.helper;
        {
            // Events pile up in the fixture, so a notice from an earlier row would be counted
            // again if the list were not emptied. The lock covers just the clearing.
            std::lock_guard guard(eventsMutex);
            events.clear();
        }
        standard->removeValue("appBuildWhenHelperLastStarted");
        if (c.recordedBuild) standard->setValue(*c.recordedBuild, "appBuildWhenHelperLastStarted");
        // Collects from here on, so that a line logged by an earlier row cannot satisfy this row's
        // expectation.
        WexTesting::LogLines lines{[] { WexFoundation::DiskLog::flush(); }};
        const auto installer = makeInstaller();
        // Written after the installer exists: the legacy helper has to be noticed when the check
        // runs, not at construction.
        if (c.legacyPlist) writeLegacyPlist();

        platform::dispatch::mainQueue().sync([&] { installer->ensureHelperRegistered(); });
        settle();

        EXPECT_EQ(mutations(*agent), c.expectedMutations);
        const auto notices = recorded();
        // Counts by prefix because the list also holds the cache events, and because an event's
        // text can go on with the agent calls made before it.
        EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                                [](const auto& event) { return event.starts_with("shellAppWillRestartHelper"); }),
                  c.restartNotice ? 1 : 0);
        if (c.expectedLine) {
            EXPECT_TRUE(lines.contains(c.expectedLine)) << c.expectedLine;
        }
        if (!c.helperEnabled) {
            // With the helper switched off, the check has to stop before it logs its own name.
            EXPECT_TRUE(lines.lines().empty() || !lines.contains("ensureHelperRegistered()"));
        }
        EXPECT_EQ(standard->stringForKey("appBuildWhenHelperLastStarted"), c.buildAfter);
        if (c.legacyPlist) {
            EXPECT_FALSE(std::filesystem::exists(legacy->userLaunchdPlistInstallURL()));
        }
        // The check starts on the main queue, but its calls to the agent must be made elsewhere,
        // so that a slow answer cannot hold up that queue.
        EXPECT_EQ(agent->callsOnMainQueue(), 0u);
    }
}

// The helper this build registered has ended (quit from the tray): opening
// the settings application starts it again, the registration being this
// build's own (no migration from an older one).
TEST_F(WexloHelperInstallerV2Test, AnEnabledHelperThatEndedIsStartedAgainByItsOwnBuild) {
    arrangeAnEndedHelperOfThisBuild();
    WexTesting::LogLines lines{[] { WexFoundation::DiskLog::flush(); }};
    const auto installer = makeInstaller();
    // The launch's check and the settings window's, one after the other:
    // one restart, which leaves the helper started.
    checkTwice(*installer);
    EXPECT_TRUE(lines.contains("Helper enabled but not running, starting it"));
    EXPECT_TRUE(lines.contains("A helper restart is under way; not starting another"));
    // Two checks but a single pair of calls: the second one saw the restart under way and left it
    // alone.
    EXPECT_EQ(mutations(*agent), "unregisterAgent,registerAgent");
    EXPECT_EQ(agent->status(), LoginAgentStatus::enabled);

    // Once it has ended, a later check restarts again.
    helperProcess = endedProcess();
    // settle() has let the first restart finish, so it no longer holds back a new one. The agent's
    // call list is cumulative, which is why two pairs are expected below.
    platform::dispatch::mainQueue().sync([&] { installer->ensureHelperRegistered(); });
    settle();
    EXPECT_EQ(mutations(*agent), "unregisterAgent,registerAgent,unregisterAgent,registerAgent");
}

// The user quit the helper from its menu: neither a launch nor the settings
// window starts it again this session; switching Wexlo on does, and forgets
// the quit.
TEST_F(WexloHelperInstallerV2Test, AHelperTheUserQuitStaysQuitUntilWexloIsSwitchedOnAgain) {
    arrangeAnEndedHelperOfThisBuild();
    // An assertion that ends the test, since without the mark the checks below would simply
    // restart the helper.
    ASSERT_TRUE(WexFoundation::HelperQuitMark::set());
    WexTesting::LogLines lines{[] { WexFoundation::DiskLog::flush(); }};
    const auto installer = makeInstaller();
    checkTwice(*installer);
    EXPECT_TRUE(lines.contains("Helper enabled but quit by the user this session; not starting it"));
    // The mark outweighs the ended process: neither check may touch the agent, not even to
    // unregister it.
    EXPECT_EQ(mutations(*agent), "");

    EXPECT_FALSE(setEnabled(*installer, true));
    EXPECT_FALSE(WexFoundation::HelperQuitMark::isSet());
    // Names an ended process again, so the check below has a reason to start the helper once the
    // mark is gone.
    helperProcess = endedProcess();
    platform::dispatch::mainQueue().sync([&] { installer->ensureHelperRegistered(); });
    settle();
    EXPECT_TRUE(lines.contains("Helper enabled but not running, starting it"));
}

TEST_F(WexloHelperInstallerV2Test, ARestartDisablesThenReenablesAfterATenthAndClearsCachesASecondLater) {
    agent->setStatus(LoginAgentStatus::enabled);
    helperProcess = getpid();
    standard->setValue("1200", "appBuildWhenHelperLastStarted");
    const auto installer = makeInstaller();
    platform::dispatch::mainQueue().sync([&] { installer->ensureHelperRegistered(); });
    // Runs the work that is already due without moving time, which leaves the road between its
    // disable and its re-enable.
    drain();
    EXPECT_EQ(mutations(*agent), "unregisterAgent");
    // An event's text lists the agent calls made before it, as the cache events below show. The
    // bare name therefore proves that the notice came before the disable.
    EXPECT_EQ(recorded(), std::vector<std::string>{"shellAppWillRestartHelper"}) << "told before anything changed";

    // Stops 1 ms short of the 100 ms delay, and the next step completes it. The cache delay is
    // tested in the same way with 999 + 1 ms.
    advance(99ms);
    EXPECT_EQ(mutations(*agent), "unregisterAgent") << "not re-enabled before 0.1 s";
    advance(1ms);
    EXPECT_EQ(mutations(*agent), "unregisterAgent,registerAgent");
    // The build is stored with the re-enable and does not wait for the cache step a second later.
    EXPECT_EQ(standard->stringForKey("appBuildWhenHelperLastStarted"), "1234");

    advance(999ms);
    EXPECT_EQ(recorded().size(), 1u) << "caches untouched before 1.0 s";
    advance(1ms);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"shellAppWillRestartHelper",
                                                    "cleanChronoCache after unregisterAgent,registerAgent",
                                                    "restartNotificationCenter after unregisterAgent,registerAgent"}));
    EXPECT_EQ(agent->callsOnMainQueue(), 0u);
}

TEST_F(WexloHelperInstallerV2Test, InstallationDisabledByTheSwitchChangesNothingAndSucceedsAtOnce) {
    standard->setValue(true, "WMDisableHelperInstall");
    const auto installer = makeInstaller();
    for (const bool enabled : {true, false}) {
        bool called = false;
        installer->setHelperEnabled(enabled, [&](const std::optional<InstallError>& failure) {
            called = true;
            EXPECT_FALSE(failure);
        });
        // Checked before drain(), so a completion that was merely queued would fail here. It also
        // keeps the captured local valid.
        EXPECT_TRUE(called) << "completed on the caller's thread before returning";
    }
    drain();
    EXPECT_TRUE(agent->calls().empty());
    EXPECT_TRUE(recorded().empty());
    // One line for enabling and one for disabling.
    EXPECT_EQ(logs.linesHolding("Helper install disabled by argument"), 2u);

    // A running helper with no recorded build would normally count as a changed build and run the
    // block, so only the switch can hold it back.
    helperProcess = getpid();
    stateManager->performIfBuildChanged([] { ADD_FAILURE() << "no build check while installation is disabled"; });
    EXPECT_TRUE(logs.contains("Skipping build change check: helper install disabled by argument"));
}

TEST_F(WexloHelperInstallerV2Test, FailuresReachTheCompletionAsInstallErrors) {
    const auto installer = makeInstaller();
    // The failure is armed for one call. The second attempt further down succeeds without any
    // resetting.
    agent->failNext("registerAgent", LoginAgentError(LoginAgentError::failed, "StartUnit ended with \"failed\""));
    const auto failure = setEnabled(*installer, true);
    ASSERT_TRUE(failure);
    // The user gets the general localized message, while the agent's own reason goes to the log.
    EXPECT_EQ(failure->errorDescription(), WexFoundation::LocalizedStrings::loc_InstallFailedMessage());
    EXPECT_FALSE(failure->recoverySuggestion());
    EXPECT_FALSE(failure->recoveryAction());
    EXPECT_TRUE(logs.contains("Failed to enable/disable helper: StartUnit ended with \"failed\""));
    EXPECT_FALSE(standard->stringForKey("appBuildWhenHelperLastStarted")) << "no build recorded for a failed enable";

    EXPECT_FALSE(setEnabled(*installer, true));
    EXPECT_TRUE(logs.contains("Helper enabled successfully"));
    EXPECT_EQ(standard->stringForKey("appBuildWhenHelperLastStarted"), "1234");
}

TEST_F(WexloHelperInstallerV2Test, TheLegacyRemovalRunsOncePerInstaller) {
    const auto installer = makeInstaller();
    EXPECT_FALSE(setEnabled(*installer, true));
    EXPECT_EQ(logs.linesHolding("Couldn't find evidence that there's a legacy version of the helper running, skipping removal"), 1u);
    // The plist appears only after this installer has done its one search. The second enable must
    // not look again, so the file stays.
    writeLegacyPlist();
    EXPECT_FALSE(setEnabled(*installer, true));
    EXPECT_FALSE(logs.contains("Looks like a legacy version of the helper is installed, removing"));
    EXPECT_TRUE(std::filesystem::exists(legacy->userLaunchdPlistInstallURL()));

    // A new installer finds it, removes it and forgets the recorded version.
    standard->setValue(3, "userDefaultsInstalledLaunchdPlistVersionNumber");
    // The temporary installer lives until setEnabled() returns, and that call has already waited
    // for the completion.
    EXPECT_FALSE(setEnabled(*makeInstaller(), true));
    EXPECT_TRUE(logs.contains("Looks like a legacy version of the helper is installed, removing"));
    EXPECT_TRUE(logs.contains("Successfully removed legacy helper"));
    EXPECT_FALSE(std::filesystem::exists(legacy->userLaunchdPlistInstallURL()));
    // An empty optional shows that the stored 3 was removed, not overwritten with 0.
    EXPECT_FALSE(standard->integerForKey("userDefaultsInstalledLaunchdPlistVersionNumber"));
}

TEST_F(WexloHelperInstallerV2Test, TheLoginItemMigrationIgnoresAlreadyRegisteredAndStopsOnOtherErrors) {
    // 719 is one below the threshold of 720, which makes the migration due.
    standard->setValue("719", "appBuildWhenHelperLastStarted");
    loginItem->failNext("unregisterAgent", LoginAgentError(LoginAgentError::alreadyRegistered, "already registered"));
    EXPECT_FALSE(setEnabled(*makeInstaller(), true));
    EXPECT_TRUE(logs.contains("Handling migration from pre-Ventura launch agent mode API"));
    EXPECT_TRUE(logs.contains("Ignoring already registered error"));
    EXPECT_TRUE(logs.contains("Disabling legacy login item"));

    // A new collector is needed because the fixture's log already holds "Disabling legacy login
    // item" from the first half, and its absence is what the second half tests.
    WexTesting::LogLines lines{[] { WexFoundation::DiskLog::flush(); }};
    standard->setValue("719", "appBuildWhenHelperLastStarted");   // the enable above recorded 1234
    // Any error but alreadyRegistered ends the migration before the login item is disabled, yet
    // the enable itself goes on and succeeds.
    loginItem->failNext("unregisterAgent", LoginAgentError(LoginAgentError::failed, "refused"));
    EXPECT_FALSE(setEnabled(*makeInstaller(), true)) << "the migration's failure does not fail the road";
    EXPECT_TRUE(lines.contains("Possible error migrating from pre-Ventura launch agent mode API: refused"));
    EXPECT_FALSE(lines.contains("Disabling legacy login item"));
}

TEST_F(WexloHelperInstallerV2Test, AnEnabledLoginItemIsUnregisteredBeforeTheAgentStep) {
    // No build is recorded here, so the login item's own status is what triggers the removal, not
    // the migration.
    loginItem->setStatus(LoginAgentStatus::enabled);
    loginItem->failNext("unregisterAgent", LoginAgentError(LoginAgentError::failed, "refused"));
    EXPECT_FALSE(setEnabled(*makeInstaller(), false));
    // The refused call is still listed, since the agent records the attempt. The refusal is logged
    // and the disable goes on to report success.
    EXPECT_EQ(mutations(*loginItem), "unregisterAgent");
    EXPECT_TRUE(logs.contains("Disabling login item mode helper registration because we're about to register it as an agent"));
    EXPECT_TRUE(logs.contains("Unregistering login item mode helper on Ventura failed: refused"));
    EXPECT_TRUE(logs.contains("Helper disabled successfully"));
}

} // namespace
