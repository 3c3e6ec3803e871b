// What the helper's launch uses from the framework: the notifications'
// activation, the focus filter state in the app-group suite, the settings
// launcher.

#include "WexUI/FocusFilter/FocusFilterState.hpp"
#include "WexUI/Launch/SettingsAppLauncher.hpp"
#include "WexUI/Notifications/WUIUserNotificationsManager.hpp"

#include "testing/TemporaryFolder.hpp"

#include "WexBase/Value.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace WexUI;
using WexBase::Value;
namespace un = platform::usernotifications;

namespace {

// Exercises three launch-time services without touching the user's session. A counting
// notification centre shows how often activation asks for the status and fails the test on a
// prompt or a post. Defaults suites in temporary folders stand for the shared settings, and small
// shell scripts take the place of the launched program and write down the arguments they got. Work
// that finishes elsewhere is awaited before it is checked: through a queue, a promise or a marker
// file.
class CountingCenter final : public un::UserNotificationCenter {
public:
    // Atomic because the count is raised on the manager's queue and read on the test's thread.
    std::atomic<int> asked = 0;
    un::AuthorizationStatus authorizationStatus() override {
        ++asked;
        return un::AuthorizationStatus::denied;
    }
    void requestAuthorization(un::AuthorizationOptions) override { ADD_FAILURE() << "activation never prompts"; }
    void post(const un::NotificationRequest&) override { ADD_FAILURE() << "activation never posts"; }
};

} // namespace

TEST(WUIUserNotificationsManager, ActivationAsksTheCentreOnceOffTheCallersThread) {
    const auto center = std::make_shared<CountingCenter>();
    const platform::dispatch::DispatchQueue queue("NotificationsTest");
    WUIUserNotificationsManager manager({.center = center, .queue = queue});
    EXPECT_FALSE(manager.isActive());
    // Before activation the status is empty, which is distinct from the "denied" that the centre
    // reports later.
    EXPECT_EQ(manager.authorizationStatus(), std::nullopt);
    manager.activate();
    manager.activate();
    // The empty block waits behind the work that the two activations queued, so the checks below
    // see its result.
    queue.sync([] {});
    EXPECT_TRUE(manager.isActive());
    EXPECT_EQ(center->asked.load(), 1);
    EXPECT_EQ(manager.authorizationStatus(), un::AuthorizationStatus::denied);
}

TEST(FocusFilterState, LoadsWhatTheSuiteHoldsAndReadsMalformedSwitchesAsOff) {
    // An empty stored value means that the key is never written, which differs from storing an
    // empty dictionary.
    struct Case {
        const char* name;
        std::optional<Value> stored;
        FocusFilterState expected;
    };
    // The expected values follow the order of the keys in the "all on" case, so battery alerts
    // alone give {false, false, true}. In the last case the text "true" is not a Boolean and reads
    // as off, while the valid switch beside it still counts.
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, {}},
        {"all on",
         Value::Dictionary{{"disableZorPodsStatusActionHUD", true}, {"disableNowPlayingActionHUD", true}, {"disableBatteryAlerts", true}},
         {true, true, true}},
        {"battery alerts only", Value::Dictionary{{"disableBatteryAlerts", true}}, {false, false, true}},
        {"not a dictionary", Value("yes"), {}},
        {"a switch that is no Boolean",
         Value::Dictionary{{"disableZorPodsStatusActionHUD", "true"}, {"disableNowPlayingActionHUD", true}},
         {false, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps one case's stored value from reaching the next.
        WexTesting::TemporaryFolder folder;
        const auto suite = platform::defaults::Defaults::open("group", folder.path());
        // The previous case's state must not survive a load.
        FocusFilterState::setCurrent({true, true, true}, *platform::defaults::Defaults::open("other", folder.path()));
        if (c.stored) suite->setValue(*c.stored, std::string(FocusFilterState::storageKey));
        // The current state is all on at this point, so the cases expecting {} pass only if
        // loading really replaces it.
        FocusFilterState::loadCurrent(*suite);
        EXPECT_EQ(FocusFilterState::current(), c.expected);
    }
}

TEST(FocusFilterState, AStoredStateIsWhatAnotherProcessLoads) {
    WexTesting::TemporaryFolder folder;
    const FocusFilterState state{false, true, true};
    FocusFilterState::setCurrent(state, *platform::defaults::Defaults::open("group", folder.path()));
    EXPECT_EQ(FocusFilterState::current(), state);
    // Sets the state in memory to all off while writing to a different suite. The "group" file
    // keeps the first state, so the match below can only come from loading it.
    FocusFilterState::setCurrent({}, *platform::defaults::Defaults::open("scratch", folder.path()));
    // A second object over the same file reads it as another process would.
    FocusFilterState::loadCurrent(*platform::defaults::Defaults::open("group", folder.path()));
    EXPECT_EQ(FocusFilterState::current(), state);
}

TEST(SettingsAppLauncher, StartsTheProgramWithoutArgumentsAndReportsFailures) {
    WexTesting::TemporaryFolder folder;
    const auto marker = folder.path() / "started";
    const auto program = folder.path() / "Wexlo";
    {
        // The inner block closes the stream before the launch: the text must be on disk, and Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream script(program);
        // Records how many arguments it got besides its own name.
        script << "#!/bin/sh\necho \"$#\" > '" << marker.string() << "'\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const platform::dispatch::DispatchQueue completions("LauncherTest");

    struct Case {
        const char* name;
        std::filesystem::path executable;
        bool launched;
    };
    // The table only names paths. The file "plain" is written just below, before the loop uses it.
    const std::vector<Case> cases = {
        {"the program", program, true},
        {"missing", folder.path() / "missing", false},
        {"not executable", marker.parent_path() / "plain", false},
    };
    // A file created by a stream has no execute permission, which is what this case needs.
    std::ofstream(folder.path() / "plain") << "text";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsAppLauncher launcher({.executable = c.executable, .completionQueue = completions});
        std::promise<bool> result;
        launcher.launch([&](bool launched) {
            EXPECT_TRUE(completions.isCurrent());
            result.set_value(launched);
        });
        auto answer = result.get_future();
        // The promise is a local that the callback refers to, so each round waits for its answer
        // before going on.
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(answer.get(), c.launched);
    }
    // The program ran with no argument of ours.
    for (int wait = 0; wait < 1000 && !std::filesystem::exists(marker); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The launch may be answered before the script has run, hence the wait above: 1000 steps of 10
    // ms, about 10 seconds at most.
    std::ifstream written(marker);
    std::string count;
    std::getline(written, count);
    // The shell's $# leaves out the script's own name, so a start without arguments writes "0".
    EXPECT_EQ(count, "0");
    EXPECT_EQ(SettingsAppLauncher({}).executable(), SettingsAppLauncher::installedExecutable());
}

TEST(SettingsAppLauncher, OpensTheProgramAtASettingsLinkAndRefusesAnythingElse) {
    WexTesting::TemporaryFolder folder;
    const auto marker = folder.path() / "arguments";
    const auto program = folder.path() / "Wexlo";
    {
        // The script writes to a ".tmp" file and then renames it, so the marker appears with its
        // full content and the polling below cannot read half a list.
        std::ofstream script(program);
        // Records its arguments besides its own name, one a line.
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << marker.string() << ".tmp' && mv '" << marker.string()
               << ".tmp' '" << marker.string() << "'\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const platform::dispatch::DispatchQueue completions("LauncherTest");
    SettingsAppLauncher launcher({.executable = program, .completionQueue = completions});
    // Makes one launch synchronous. It uses EXPECT because an ASSERT returns without a value,
    // which a lambda returning bool does not allow.
    const auto open = [&](std::string_view link) {
        std::promise<bool> result;
        launcher.open(link, [&](bool launched) { result.set_value(launched); });
        auto answer = result.get_future();
        EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return answer.get();
    };
    // The refused texts are an option, a web address, a valid link with an extra word after a
    // space, and nothing at all. The third shows that a correct beginning is not enough.
    for (const auto refused : {"--help", "https://example.org/", "wexlo://selectTab?id=devices --x", ""}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(open(refused));
    }
    EXPECT_TRUE(open("wexlo://selectTab?id=devices"));
    for (int wait = 0; wait < 1000 && !std::filesystem::exists(marker); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream written(marker);
    std::vector<std::string> arguments;
    // One line is one argument, so a vector with a single element proves that the link arrived
    // whole.
    for (std::string line; std::getline(written, line);) arguments.push_back(line);
    // The refused ones started nothing: the one program run got the link alone.
    EXPECT_EQ(arguments, std::vector<std::string>{"wexlo://selectTab?id=devices"});
}
