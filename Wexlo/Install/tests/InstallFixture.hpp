/*
 * Builds either the service management installer alone or the complete V2 installer with its state
 * manager and legacy installer, and lets a test step their queued work by hand. The parts share
 * the fixture's agent, folder, background queue and defaults, so a change made through one can be
 * seen through another. Callbacks read the fixture's fields when called, so a test can alter those
 * after building; the agents are handed over at building time and must be set before. After an
 * action, drain() carries queued blocks through, and advance() also moves the clock.
 */
#pragma once

// The helper installation over an in-memory login agent: standard defaults
// and a home in a temporary folder, the main queue on a manual clock, one
// serial background queue that a test drains, preferences held in memory,
// and the log lines recorded.

#include "Wexlo/Install/WexloHelperInstallerV2.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/loginagent/InMemoryLoginAgent.hpp"

#include "WexBase/BuildIdentity.hpp"

#include "testing/DBusMock.hpp"
#include "testing/LogLines.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace InstallTesting {

using namespace std::chrono_literals;
using platform::loginagent::InMemoryLoginAgent;
using platform::loginagent::LoginAgentStatus;

// The agent's calls that change something, in order, joined by commas.
inline std::string mutations(const InMemoryLoginAgent& agent) {
    std::string joined;
    for (const auto& call : agent.calls()) {
        // Queries are left out, so a test compares changes alone: status, registerAgent, status
        // gives "registerAgent".
        if (call == "status" || call == "isBlockedByAdministrator") continue;
        joined += (joined.empty() ? "" : ",") + call;
    }
    return joined;
}

// Objects built here hold raw pointers and callbacks into the fixture, so they must not be used
// after it is gone.
class InstallTest : public ::testing::Test {
protected:
    InstallTest() {
        WexFoundation::DiskLog::flush();
        // Opened before a test body runs, because the builders pass on standard.get() and would
        // otherwise hand out null.
        standard = platform::defaults::Defaults::open("settings", folder.path());
    }
    ~InstallTest() override {
        // The destructor body runs before members are destroyed, so blocks still queued finish
        // while the fields they use are alive. Background comes first, since its blocks may post
        // to the main queue.
        background.sync([] {});
        platform::dispatch::mainQueue().sync([] {});
    }

    Wexlo::HelperPreferences prefs() {
        // Read at each call, so flipping helperEnabled affects an installer that already exists.
        return {.isHelperAppEnabled = [this] { return helperEnabled.load(); },
                .setHelperAppEnabled = [this](bool on) { helperEnabled = on; },
                .hasSaidGoodbye = [] { return false; },
                .hasCompletedOrvaneOnboarding = [] { return true; }};
    }

    // The agent pointer is copied here: a test that wants another agent must assign it before this
    // call.
    std::shared_ptr<Wexlo::ServiceManagementHelperInstaller> makeServiceManagement() {
        return Wexlo::ServiceManagementHelperInstaller::make({.agentService = agent,
                                                              .prefs = prefs(),
                                                              .isOnboardingRequired = [this] { return onboardingRequired; },
                                                              .machineLaunchAgentsFolder = folder.path() / "Machine",
                                                              .homeDirectory = folder.path(),
                                                              .background = background});
    }

    // The application's build number the installer and state manager read.
    std::int64_t appBuild = 1234;

    std::shared_ptr<Wexlo::WexloHelperStateManager> makeStateManager() {
        // /proc/self/exe is the running test program, so the helper path names an existing
        // executable without an installation. The lookup ignores the identifier and answers
        // helperProcess, which is empty, meaning no running helper, until a test sets it.
        return std::make_shared<Wexlo::WexloHelperStateManager>(Wexlo::WexloHelperStateManager::Options{
            .helperAppURL = "/proc/self/exe",
            .findRunningHelper = [this](const std::string&) { return helperProcess; },
            .standardDefaults = standard.get(),
            .appBuildNumber = [this] { return appBuild; }});
    }

    // The parts are kept in members so that tests can reach them; writeLegacyPlist() depends on
    // this call for its path.
    std::shared_ptr<Wexlo::WexloHelperInstallerV2> makeInstaller() {
        serviceManagement = makeServiceManagement();
        stateManager = makeStateManager();
        legacy = std::make_shared<Wexlo::LegacyWexloHelperInstallerForMigrationOnly>(
            Wexlo::LegacyWexloHelperInstallerForMigrationOnly::Options{
                .homeDirectory = folder.path(),
                .helperAppURL = "/proc/self/exe",
                .fileList = Wexlo::LSSharedFileList::sessionLoginItems(folder.path() / "autostart", "helper.desktop"),
                .standardDefaults = standard.get()});
        // The three outside effects are replaced by record(), so a test sees that they were asked
        // for, and when, without touching the session.
        return Wexlo::WexloHelperInstallerV2::make({.serviceManagement = serviceManagement,
                                                    .stateManager = stateManager,
                                                    .legacyInstaller = legacy,
                                                    .loginItemService = loginItem,
                                                    .prefs = prefs(),
                                                    .standardDefaults = standard.get(),
                                                    .background = background,
                                                    .postShellAppWillRestartHelper = [this] { record("shellAppWillRestartHelper"); },
                                                    .cleanChronoCache = [this] { record("cleanChronoCache"); },
                                                    .restartNotificationCenter = [this] { record("restartNotificationCenter"); },
                                                    .appBuildNumber = [this] { return appBuild; }});
    }

    // Ties an event to the agent's changes so far: with no agent call yet the text is
    // "cleanChronoCache", after a registration "cleanChronoCache after registerAgent". If only
    // queries were made, nothing follows the word "after".
    void record(const std::string& event) {
        // Events may be recorded on the background queue while the test's thread reads them.
        std::lock_guard guard(eventsMutex);
        events.push_back(event + (agent->calls().empty() ? "" : " after " + mutations(*agent)));
    }
    std::vector<std::string> recorded() {
        std::lock_guard guard(eventsMutex);
        return events;
    }

    // Runs what is queued on the background queue, then on the main queue.
    void drain() {
        background.sync([] {});
        platform::dispatch::mainQueue().sync([] {});
        // Catches what the main queue's blocks sent back to the background queue. Work that then
        // hops to the main queue once more needs another drain().
        background.sync([] {});
    }
    void advance(platform::dispatch::Clock::Duration duration) {
        // Work already queued runs first, so the delays it sets count from the old time; the
        // second drain runs what the new time released.
        drain();
        clock.advance(duration);
        drain();
    }

    // The legacy property list in the home folder.
    void writeLegacyPlist() {
        std::filesystem::create_directories(folder.path() / "Library" / "LaunchAgents");
        std::ofstream(legacy->userLaunchdPlistInstallURL()) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>";
    }

    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> standard;
    // The main queue below keeps a pointer to this clock, so the clock is declared first and
    // destroyed after the override.
    platform::dispatch::ManualClock clock;
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope =
        platform::dispatch::mainQueueInstance().install(
            std::make_shared<platform::dispatch::DispatchQueue>("main", platform::dispatch::QueueOptions{.clock = &clock}));
    platform::dispatch::DispatchQueue background{"background"};
    std::shared_ptr<InMemoryLoginAgent> agent = std::make_shared<InMemoryLoginAgent>("agent wexlo-helper.service");
    std::shared_ptr<InMemoryLoginAgent> loginItem = std::make_shared<InMemoryLoginAgent>("login item");
    std::atomic<bool> helperEnabled{true};
    bool onboardingRequired = false;
    std::optional<pid_t> helperProcess;
    std::shared_ptr<Wexlo::ServiceManagementHelperInstaller> serviceManagement;
    std::shared_ptr<Wexlo::WexloHelperStateManager> stateManager;
    std::shared_ptr<Wexlo::LegacyWexloHelperInstallerForMigrationOnly> legacy;
    std::mutex eventsMutex;
    std::vector<std::string> events;
    WexTesting::LogLines logs{[] { WexFoundation::DiskLog::flush(); }};
};

} // namespace InstallTesting
