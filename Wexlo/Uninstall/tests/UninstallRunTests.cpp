// The run over the real tasks and installer: which tasks a kind resolves to
// as the helper runs, is registered or neither, and what a full uninstall
// leaves behind in a temporary home.

#include "Wexlo/Install/tests/InstallFixture.hpp"

#include "Wexlo/Uninstall/RemoveWexloHelperTask.hpp"
#include "Wexlo/Uninstall/UninstallViewModel.hpp"

#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include "platform/keychain/Keychain.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include "testing/ScopedEnvironment.hpp"

namespace {

namespace fs = std::filesystem;
using namespace InstallTesting;
using Wexlo::UninstallKind;

// Tests set the agent, helperProcess and stored data first, then call startRun, answer each alert
// by button index and settle again, since the next step of a run arrives through the queues. The
// two counters record the callbacks handed to the model.
class UninstallRun : public InstallTest {
protected:
    UninstallRun() {
        // Both variables are set before the keychain folder below is looked up, so that the lookup
        // already sees the temporary home.
        environment.set("HOME", folder.path().string());
        environment.set("WEXLO_HOME", (folder.path() / "wexlo").string());
        fs::create_directories(folder.path() / "wexlo");
        context.alerts = alerts;
        context.keychain = platform::keychain::makeFileStore(platform::keychain::defaultFileStoreFolder());
        context.autostartEntry = folder.path() / "autostart/helper.desktop";
        context.executable = folder.path() / "build/Wexlo";
        context.trash = folder.path() / "Trash";
    }
    // The terminate and modal-end callbacks capture this, so queued work has to run out here,
    // while the counters and the context still exist.
    ~UninstallRun() override { settle(); }

    // Each round empties the worker queue and then the main queue. A task that reports on the main
    // queue and starts more worker work from there needs another round, and four rounds allow for
    // four such trips.
    void settle() {
        for (int round = 0; round < 4; ++round) {
            context.worker.sync([] {});
            drain();
        }
    }

    // The installer is made here and not in the constructor, because tests replace agent and
    // helperProcess beforehand. On return the run has either ended or is waiting at an open alert;
    // the caller holds the model to read its errors.
    std::shared_ptr<Wexlo::UninstallViewModel> startRun(const UninstallKind& kind) {
        context.installer = makeInstaller();
        auto model = Wexlo::UninstallViewModel::make({.context = context, .terminate = [this] { ++terminations; }});
        platform::dispatch::mainQueue().sync([&] { model->start(kind, [this] { ++modalEnds; }); });
        settle();
        return model;
    }

    WexTesting::ScopedEnvironment environment;
    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    Wexlo::UninstallContext context;
    int terminations = 0;
    int modalEnds = 0;
};

// Five states times three kinds give 15 runs. The first four states must keep
// RemoveWexloHelperTask in the resolved list and the last must drop it, yet after every run
// neither a registration nor an autostart entry may be left.
TEST_F(UninstallRun, TheHelperTaskRunsWhileTheHelperRunsOrIsRegistered) {
    struct Case {
        const char* name;
        std::optional<pid_t> helper;
        LoginAgentStatus status;
        bool autostartEntry;
        bool applies;
        // The changes made to the agent, in call order and joined by commas; empty means it was
        // not changed.
        const char* mutations;
    };
    // getpid() names a process certain to be alive, the test itself. An agent waiting for approval
    // is unmasked before it is unregistered, while a lone autostart entry brings in the task
    // without any change to the agent.
    const Case cases[] = {
        {"helper running", getpid(), LoginAgentStatus::enabled, false, true, "unregisterAgent"},
        {"stopped but registered", std::nullopt, LoginAgentStatus::enabled, false, true, "unregisterAgent"},
        {"waiting for approval", std::nullopt, LoginAgentStatus::requiresApproval, false, true, "unmask,unregisterAgent"},
        {"only an autostart entry", std::nullopt, LoginAgentStatus::notRegistered, true, true, ""},
        {"neither", std::nullopt, LoginAgentStatus::notRegistered, false, false, ""},
    };
    for (const auto& c : cases) {
        for (const auto* kind : {&UninstallKind::dataCleanup(), &UninstallKind::basicUninstall(), &UninstallKind::fullUninstall()}) {
            SCOPED_TRACE(std::string(c.name) + " / " + kind->id);
            // A new agent for each pass starts with an empty record of changes, so the comparison
            // with c.mutations covers this run alone.
            agent = std::make_shared<InMemoryLoginAgent>("agent wexlo-helper.service");
            agent->setStatus(c.status);
            helperProcess = c.helper;
            fs::remove_all(folder.path() / "autostart");
            if (c.autostartEntry) {
                fs::create_directories(folder.path() / "autostart");
                std::ofstream(context.autostartEntry) << "[Desktop Entry]\n";
            }
            // Created anew before each run: the same line is due in four of the five states, and
            // the count of exactly one below must not include earlier passes.
            WexTesting::LogLines lines{[] { WexFoundation::DiskLog::flush(); }};
            const auto model = startRun(*kind);
            alerts->dismissAll();
            settle();

            // Rebuilt from the kind's own list, so order counts too. For "neither" with the basic
            // uninstall, only RemoveShellAppUninstallTask remains.
            std::string expected;
            for (const auto& type : kind->taskTypes) {
                if (type.name == "RemoveWexloHelperTask" && !c.applies) continue;
                expected += (expected.empty() ? "" : ",") + type.name;
            }
            EXPECT_EQ(lines.linesHolding("Resolved tasks " + expected + " for uninstall kind " + kind->id), 1u);
            EXPECT_EQ(mutations(*agent), c.mutations);
            EXPECT_EQ(agent->status(), LoginAgentStatus::notRegistered);
            EXPECT_FALSE(fs::exists(context.autostartEntry)) << "no entry left to start removed files";
            // Calls to the agent belong on the worker; one made on the main queue would hold up
            // the interface.
            EXPECT_EQ(agent->callsOnMainQueue(), 0u);
        }
    }
}

TEST_F(UninstallRun, AFullUninstallLeavesNoRegistrationSuiteKeychainItemOrCache) {
    agent->setStatus(LoginAgentStatus::enabled);
    helperProcess = getpid();
    const fs::path prefs = platform::paths::preferencesDirectory();
    platform::defaults::Defaults::open("org.example.Wexlo", prefs)->setValue(1, "volume");
    const auto group = platform::defaults::Defaults::open(WexFoundation::wexloAppGroupIdentifier(), prefs);
    group->setValue(true, "isHelperAppEnabled");
    const auto groupScope = WexFoundation::wexloGroupDefaultsInstance().install(group);
    context.keychain->add({"org.example.Wexlo", "token", std::nullopt}, {7});
    fs::create_directories(platform::paths::cacheDirectory() / "assets");

    const auto model = startRun(UninstallKind::fullUninstall());
    ASSERT_EQ(alerts->openCount(), 1u) << "the preferences question";
    // Button 1 is Delete Preferences; button 0 would keep both the suites and the keychain item.
    alerts->answer(1);
    settle();
    ASSERT_EQ(alerts->openCount(), 1u) << "the closing alert";

    EXPECT_EQ(agent->status(), LoginAgentStatus::notRegistered);
    std::vector<std::string> leftSuites;
    // Only .plist files count as suites, so other files in the folder, such as locks, do not fail
    // the check.
    for (const auto& entry : fs::directory_iterator(prefs)) {
        if (entry.path().extension() == ".plist") leftSuites.push_back(entry.path().filename().string());
    }
    EXPECT_TRUE(leftSuites.empty());
    // Leaving out the account matches an item stored under any account, so this also finds the
    // "token" item added above.
    EXPECT_EQ(context.keychain->read({"org.example.Wexlo", std::nullopt, std::nullopt}), std::nullopt);
    EXPECT_FALSE(fs::exists(platform::paths::cacheDirectory()));

    // Only the application stays (it runs from a build tree without a manifest).
    const auto closing = alerts->presented().back();
    EXPECT_EQ(closing.messageText, WexFoundation::LocalizedStrings::UNINSTALL_FAREWELL_TITLE());
    // The one error is the application that could not be removed. It does not stop the run, which
    // still reaches its closing alert.
    EXPECT_EQ(model->errors().size(), 1u);
    // The modal end is already reported while the closing alert is open; termination is expected
    // once that alert is answered.
    EXPECT_EQ(modalEnds, 1);
    alerts->answer(0);
    settle();
    EXPECT_EQ(terminations, 1);
}

// Reset Data over the real tasks: the closing alert says what was done. Kept,
// the preferences and the keychain item stay and the text says so (not that
// they were removed); deleted, both go and the text says that. The caches go
// either way.
TEST_F(UninstallRun, ResetDataSaysWhetherThePreferencesWereKeptOrRemoved) {
    using Strings = WexFoundation::LocalizedStrings;
    const struct {
        const char* name;
        int answer;
        bool keeps;
        std::string closing;
    } cases[] = {
        {"Keep Preferences", 0, true, Strings::UNINSTALL_KIND_RESET_DATA_PREFERENCES_KEPT_FINAL_MESSAGE()},
        {"Delete Preferences", 1, false, Strings::UNINSTALL_KIND_RESET_DATA_FINAL_MESSAGE()},
    };
    const fs::path prefs = platform::paths::preferencesDirectory();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto suite = platform::defaults::Defaults::open("org.example.Wexlo", prefs);
        suite->setValue(1, "volume");
        // The first pass keeps its item, so the second pass finds one already there and replaces
        // it.
        context.keychain->replace({"org.example.Wexlo", "token", std::nullopt}, {7});
        fs::create_directories(platform::paths::cacheDirectory() / "assets");

        const auto model = startRun(UninstallKind::dataCleanup());
        ASSERT_EQ(alerts->openCount(), 1u) << "the preferences question";
        // Ties the index to its caption: if the buttons changed places, the test would fail here
        // instead of answering the wrong one.
        EXPECT_EQ(alerts->presented().back().buttons.at(static_cast<std::size_t>(c.answer)), c.name);
        alerts->answer(c.answer);
        settle();
        ASSERT_EQ(alerts->openCount(), 1u) << "the closing alert";

        EXPECT_EQ(fs::exists(prefs / "org.example.Wexlo.plist"), c.keeps);
        EXPECT_EQ(context.keychain->read({"org.example.Wexlo", std::nullopt, std::nullopt}).has_value(), c.keeps);
        EXPECT_FALSE(fs::exists(platform::paths::cacheDirectory() / "assets"));
        const auto closing = alerts->presented().back();
        EXPECT_EQ(closing.messageText, Strings::UNINSTALL_FINISHED_TITLE());
        EXPECT_EQ(closing.informativeText, c.closing);
        // Keeping the preferences makes that task report a cancellation, which must not show up
        // among the run's errors.
        EXPECT_TRUE(model->errors().empty());
        alerts->answer(0);
        settle();
    }
    // One termination for each of the two passes, whichever answer was given.
    EXPECT_EQ(terminations, 2);
}

} // namespace
