// The one instance of the settings application on a private session bus:
// the name taken once, links handed to it, and the callers and texts it
// refuses. The real Wexlo executable as a child: the widget arguments, a
// second instance forwarding its link, SIGTERM.

#include "Wexlo/App/SettingsAppInstance.hpp"

#include "WexFoundation/Host/HelperQuitMark.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/paths/Paths.hpp"

#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/XPCNameHolder.hpp"

#include "testing/ChildProcesses.hpp"
#include "testing/DBusMock.hpp"
#include "testing/OutputChild.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Wexlo::SettingsAppInstance;
using platform::xpc::XPCError;

namespace {

// Gives a test its own home folder and its own session bus, so that names taken and preferences
// written stay away from the session running the tests.
class OnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        environment.set("WEXLO_HOME", (folder.path() / "home").string());
        bus.emplace(folder.path(), "");
    }
    // Runs also after tests that stopped the bus themselves, so a second stop() has to return true
    // as well.
    void TearDown() override { EXPECT_TRUE(bus->stop()); }

    // Declared first and so destroyed last: the bus and the environment, which both point into
    // this folder, are gone before it.
    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    std::optional<WexTesting::PrivateSessionBus> bus;
};

class Instance : public OnPrivateBus {
protected:
    // Serves with `requirement`; links go to `received`.
    std::unique_ptr<SettingsAppInstance> serve(std::optional<std::string> requirement) {
        return SettingsAppInstance::serve(
            [this](std::string url) {
                // The handler may run on another thread than the test's, so `received` is touched
                // only under the mutex, here and in links().
                const std::lock_guard lock(mutex);
                received.push_back(std::move(url));
            },
            {.requirement = std::move(requirement)});
    }

    // Calls OpenURL as any program of the installation would.
    std::optional<XPCError> call(const std::string& text) {
        platform::xpc::XPCClient client(platform::xpc::BusServiceAddress::machService(WexFoundation::kShellAppBundleID()),
                                        {.reconnectAutomatically = false});
        client.connect();
        auto service = client.serviceObject();
        // A failed connection must not look like an accepted call: an empty result means success,
        // so an error is made up when the client has none to report.
        if (!service) return client.lastError().value_or(XPCError(XPCError::Code::invalid, "no service"));
        try {
            service->call(SettingsAppInstance::kOpenURLMember, {platform::xpc::XPCObject::string(text)}, 10s);
        } catch (const XPCError& error) {
            return error;
        }
        return std::nullopt;
    }

    std::vector<std::string> links() {
        const std::lock_guard lock(mutex);
        return received;
    }

    std::mutex mutex;
    std::vector<std::string> received;
};

TEST_F(Instance, OnlyTheSettingsApplicationItselfIsServed) {
    // With no requirement given the default one applies, and the test's program, not being the
    // settings application, is refused. The link reaches the handler neither by a plain call nor
    // by forward().
    const auto instance = serve(std::nullopt);
    ASSERT_TRUE(instance);
    const auto refused = call("wexlo://feedback");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorCode(), XPCError::Code::refused) << refused->errorDescription();
    std::string why;
    EXPECT_NE(SettingsAppInstance::forward("wexlo://feedback", {.requirement = ""}, &why), SettingsAppInstance::Forwarding::forwarded);
    EXPECT_TRUE(links().empty());
}

TEST_F(Instance, TextsAreCheckedBeforeTheyReachTheHandler) {
    const auto instance = serve("");
    ASSERT_TRUE(instance);
    const std::string longest = "wexlo://supportArticle?path=" + std::string(SettingsAppInstance::kMaximumURLBytes - 28, 'a');
    ASSERT_EQ(longest.size(), SettingsAppInstance::kMaximumURLBytes);
    const std::vector<std::pair<std::string, bool>> cases{
        {"wexlo://selectTab?id=general", true},
        {longest, true},
        {longest + "a", false},
        {"", false},
        {"wexlo://selectTab?id=gen\teral", false},
        {"wexlo://selectTab?id=gen\x7f", false},
    };
    std::vector<std::string> accepted;
    for (const auto& [text, accept] : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        // The rule is asked directly and then again over the bus; both must give the same verdict,
        // so that a text refused() locally cannot slip in through a call.
        EXPECT_EQ(SettingsAppInstance::refusal(text).has_value(), !accept);
        const auto error = call(text);
        EXPECT_EQ(error.has_value(), !accept);
        if (error) EXPECT_EQ(error->errorCode(), XPCError::Code::invalidArguments) << error->errorDescription();
        if (accept) accepted.push_back(text);
    }
    // Compares order as well as content, and without waiting: the handler must have run by the
    // time a call returns.
    EXPECT_EQ(links(), accepted);
    // 0xC3 opens a two-byte sequence and needs a byte from 0x80 to 0xBF next, which 0x28 is not.
    // D-Bus strings must be valid UTF-8 themselves, so this text is put to the check directly.
    EXPECT_TRUE(SettingsAppInstance::refusal("\xC3\x28").has_value()) << "not UTF-8";
}

TEST_F(Instance, ALaterInstanceWithoutALinkAsksTheFirstToReopen) {
    int reopened = 0;
    const auto first = SettingsAppInstance::serve({.openURL = [](std::string) {}, .reopen = [&] { ++reopened; }}, {.requirement = ""});
    ASSERT_TRUE(first);
    EXPECT_EQ(SettingsAppInstance::reopen({.requirement = ""}), SettingsAppInstance::Forwarding::forwarded);
    EXPECT_EQ(SettingsAppInstance::reopen({.requirement = ""}), SettingsAppInstance::Forwarding::forwarded);
    // Two requests, two calls: repeated reopens are not merged into one.
    EXPECT_EQ(reopened, 2);
    EXPECT_NE(SettingsAppInstance::reopen({}), SettingsAppInstance::Forwarding::forwarded) << "only the application itself";
    // Invalidating gives up the name, so a later request finds nobody and the count stays at 2.
    first->invalidate();
    EXPECT_EQ(SettingsAppInstance::reopen({.requirement = ""}), SettingsAppInstance::Forwarding::unreachable);
    EXPECT_EQ(reopened, 2);
}

// The bus's end reaches the instance once; its own invalidation is no loss.
TEST_F(Instance, TheLossOfTheBusIsToldOnceAndAnInvalidationIsNone) {
    std::atomic<int> lost = 0;
    auto kept = SettingsAppInstance::serve({.openURL = [](std::string) {}, .busLost = [&] { ++lost; }}, {.requirement = ""});
    ASSERT_TRUE(kept);
    {
        WexTesting::TemporaryFolder other;
        WexTesting::ScopedEnvironment otherEnvironment;
        otherEnvironment.set("DBUS_SESSION_BUS_ADDRESS", bus->address());
        WexTesting::PrivateSessionBus otherBus(other.path(), "");
        // Adds 100 where the kept instance adds 1, so the final count also shows which of the two
        // reported: an unwanted report here would make it 101.
        auto invalidated = SettingsAppInstance::serve({.openURL = [](std::string) {}, .busLost = [&] { lost += 100; }}, {.requirement = ""});
        ASSERT_TRUE(invalidated);
        invalidated->invalidate();
        EXPECT_TRUE(otherBus.stop());
    }
    EXPECT_TRUE(bus->stop());
    // The loss arrives on its own time, so it is waited for before the instance is destroyed.
    EXPECT_TRUE(WexTesting::waitUntil([&] { return lost.load() > 0; }));
    // Destroyed before the count is checked, so that a further report made during destruction
    // would be caught.
    kept.reset();
    EXPECT_EQ(lost.load(), 1);
}

TEST_F(Instance, ALaterInstanceFindsTheNameHeldAndForwards) {
    const auto first = serve("");
    ASSERT_TRUE(first);
    // A name already held gives a null instance, even within the same process; that is the sign to
    // forward instead.
    EXPECT_EQ(serve(""), nullptr);
    EXPECT_EQ(SettingsAppInstance::forward("x-wexlo-onboarding://support", {.requirement = ""}),
              SettingsAppInstance::Forwarding::forwarded);
    EXPECT_EQ(links(), std::vector<std::string>{"x-wexlo-onboarding://support"});
    first->invalidate();
    EXPECT_EQ(SettingsAppInstance::forward("wexlo://feedback", {.requirement = ""}), SettingsAppInstance::Forwarding::unreachable);
}

// The executable with its standard error on the pipe the test reads.
struct SettingsChild : WexTesting::OutputChild {
    explicit SettingsChild(std::vector<std::string> arguments) : OutputChild(withProgram(std::move(arguments))) {}
    // Static, since it runs while the base class is still being constructed from its result. The
    // program's path goes in front of the arguments.
    static std::vector<std::string> withProgram(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), WEXLO_SETTINGS_EXECUTABLE);
        return arguments;
    }
    // Its status, with all it wrote.
    std::optional<int> ended(std::chrono::milliseconds bound = 60s) {
        // The output is read to its end only after the wait, so `output` is complete when a test
        // searches it. Comparing the result with a number also fails when there is no status at
        // all.
        const auto status = exitStatus(bound);
        readToEnd();
        return status;
    }
};

// Polls until the bus names this very process as the holder; another process holding the name does
// not count. The deadline is looked at between rounds, so a lookup begun just in time can run a
// little past it.
bool nameHeldBy(pid_t process, std::chrono::milliseconds bound = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto holder = platform::xpc::busNameHolder(WexFoundation::kShellAppBundleID(), 2s);
        if (holder && holder->processID == process) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Looks for the words with which sanitizer reports introduce themselves. The undefined behaviour
// sanitizer can report and let the program go on to end with status 0, so the status alone would
// not show it.
bool sanitizerSpoke(const std::string& output) {
    return output.find("Sanitizer") != std::string::npos || output.find("runtime error:") != std::string::npos;
}

class SettingsProcess : public OnPrivateBus {
protected:
    // The application starts the helper detached (setsid), as the login
    // session would; it must not outlive the test's bus.
    void TearDown() override {
        // Asked to end first, and killed only if some are still there after 20 seconds. The list
        // is taken again for the kill, as most may have gone by then. The bus is stopped last
        // because the processes are found through it.
        for (const pid_t process : WexTesting::processesOnSessionBus(bus->address())) ::kill(process, SIGTERM);
        if (!WexTesting::waitUntil([&] { return WexTesting::processesOnSessionBus(bus->address()).empty(); }, 20s)) {
            for (const pid_t process : WexTesting::processesOnSessionBus(bus->address())) ::kill(process, SIGKILL);
        }
        OnPrivateBus::TearDown();
    }

    void SetUp() override {
        // The base comes first, so the bus is up before a child can be started. What follows cuts
        // the child off from the machine: no display, a system bus address where nothing listens,
        // and XDG folders inside the temporary one.
        OnPrivateBus::SetUp();
        environment.set("QT_QPA_PLATFORM", "offscreen");
        environment.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-system-bus").string());
        environment.set("DISPLAY", std::nullopt);
        environment.set("WAYLAND_DISPLAY", std::nullopt);
        for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            environment.set(name, (folder.path() / name).string());
        }
    }
};

TEST_F(SettingsProcess, WidgetArgumentsEndAtOnceWithoutTheName) {
    // The last case pairs a link with a widget argument: the program still ends at once, without
    // staying to serve the link.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--widgetConfigs"}, {"--widgetReload"}, {"wexlo://feedback", "--widgetReload"}}) {
        SettingsChild child(arguments);
        EXPECT_EQ(child.ended(), 0) << child.output;
        EXPECT_FALSE(platform::xpc::busNameHolder(WexFoundation::kShellAppBundleID(), 2s));
        EXPECT_FALSE(sanitizerSpoke(child.output)) << child.output;
    }
}

TEST_F(SettingsProcess, ASecondInstanceHandsItsLinkToTheFirstAndTheFirstEndsOnSigterm) {
    environment.set("WEXLO_LOG_DEBUG", "1");
    SettingsChild first({});
    // The second instance may start only once the first holds the name; otherwise it could become
    // the first itself.
    ASSERT_TRUE(nameHeldBy(first.process.pid)) << first.output;
    {
        SettingsChild second({"x-wexlo-onboarding://support"});
        EXPECT_EQ(second.ended(), 0) << second.output;
        EXPECT_NE(second.output.find("Handed the link to the running instance"), std::string::npos) << second.output;
    }
    // The first instance is still running and writes at its own pace, so its text is awaited,
    // while the ended second one's could simply be searched.
    EXPECT_TRUE(first.awaitText("A link from another instance")) << first.output;
    EXPECT_TRUE(first.awaitText("Publishing onboarding link")) << "the first handles it: " << first.output;
    {
        // The prefix comes on top of a full maximum of "a", so the link is 28 bytes too long and
        // the second instance ends with status 1.
        SettingsChild tooLong({"wexlo://supportArticle?path=" + std::string(SettingsAppInstance::kMaximumURLBytes, 'a')});
        EXPECT_EQ(tooLong.ended(), 1) << tooLong.output;
    }
    ::kill(first.process.pid, SIGTERM);
    EXPECT_EQ(first.ended(), 0) << first.output;
    EXPECT_FALSE(sanitizerSpoke(first.output)) << first.output;
}

// The process holding the helper's name other than `previous`, waited for
// with a bound; none when no such process holds it by then.
std::optional<pid_t> helperHolder(std::optional<pid_t> previous, std::chrono::milliseconds bound = 120s) {
    std::optional<pid_t> holder;
    WexTesting::waitUntil(
        [&] {
            const auto found = platform::xpc::busNameHolder(WexFoundation::XPCServiceID::WexloHelper().name(), 2s);
            // An empty `previous` differs from any process number, so the first search accepts
            // whichever holder it finds.
            if (found && found->processID != previous) holder = found->processID;
            return holder.has_value();
        },
        bound);
    return holder;
}

// The settings window open and the real helper stopped, by a signal or by
// the user's quit (its quit mark): starting Wexlo again hands over to the
// running instance, which starts the helper through its login agent.
TEST_F(SettingsProcess, StartingWexloAgainBringsTheStoppedHelperBack) {
    {
        // Written before the child starts, so that its launch takes the settings road, the one
        // that registers the helper. The inner scope lets go of the store first.
        const auto standard = platform::defaults::Defaults::open("Wexlo", platform::paths::preferencesDirectory());
        standard->setValue(WexBase::Value(true), "hasCompletedOrvaneOnboarding");
    }
    environment.set("WEXLO_TEST_HELPER_EXECUTABLE", WEXLO_HELPER_EXECUTABLE);
    environment.set("WEXLO_TEST_AUTOSTART_FOLDER", (folder.path() / "autostart").string());
    environment.set("GSETTINGS_BACKEND", "memory");
    environment.set("PULSE_SERVER", "unix:" + (folder.path() / "no-sound-server").string());
    environment.set("USBMUXD_SOCKET_ADDRESS", "UNIX:" + (folder.path() / "no-usbmuxd.sock").string());
    // systemd sets this for the units it starts; removed so that the child does not inherit it
    // when the tests run inside one.
    environment.set("INVOCATION_ID", std::nullopt);
    environment.set("WEXLO_LOG_DEBUG", "1");
    SettingsChild first({});
    ASSERT_TRUE(nameHeldBy(first.process.pid)) << first.output;
    auto helper = helperHolder(std::nullopt);
    ASSERT_TRUE(helper) << "the launch starts the helper\n" << first.output;

    for (const bool quitByUser : {false, true}) {
        SCOPED_TRACE(quitByUser ? "quit by the user" : "ended by a signal");
        // The mark is set before the signal, so the helper ends with it in place; the first round
        // leaves it out and tests a plain end.
        if (quitByUser) ASSERT_TRUE(WexFoundation::HelperQuitMark::set());
        ASSERT_EQ(::kill(*helper, SIGTERM), 0);
        // The helper runs detached, adopted by this process (the bus's subreaper).
        const auto ended = WexTesting::waitForExit(*helper, 60s);
        // The helper must have ended by itself with status 0; death by the signal would fail here.
        ASSERT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0);
        ASSERT_FALSE(platform::xpc::busNameHolder(WexFoundation::XPCServiceID::WexloHelper().name(), 2s));
        {
            SettingsChild again({});
            EXPECT_EQ(again.ended(), 0) << again.output;
            EXPECT_NE(again.output.find("Wexlo already runs: its windows come forward"), std::string::npos) << again.output;
        }
        // The old process number is passed on, so only a newly started helper counts as having
        // come back.
        const auto back = helperHolder(helper);
        ASSERT_TRUE(back) << "no helper came back\n" << first.output;
        EXPECT_FALSE(WexFoundation::HelperQuitMark::isSet()) << "starting Wexlo asks for the helper";
        // The second round ends the helper that the first one brought back.
        helper = back;
    }
    ::kill(first.process.pid, SIGTERM);
    EXPECT_EQ(first.ended(), 0) << first.output;
    EXPECT_FALSE(sanitizerSpoke(first.output)) << first.output;
}

// Its session bus (a dbus-daemon of the test's own) closes while the
// onboarding window animates: the application ends by itself, as a client
// of the bus does, instead of living on without its session.
TEST_F(SettingsProcess, WhenItsSessionBusClosesItEnds) {
    environment.set("WEXLO_LOG_DEBUG", "1");
    SettingsChild app({"wexlo://selectTab?id=devices"});
    ASSERT_TRUE(nameHeldBy(app.process.pid)) << app.output;
    // Waits until the launch has chosen onboarding, so that the bus closes on a running
    // application and not on one still starting.
    ASSERT_TRUE(app.awaitText("Launch reason: firstLaunch")) << app.output;
    EXPECT_TRUE(bus->stop());
    EXPECT_EQ(app.ended(), 1) << app.output;
    EXPECT_NE(app.output.find("Wexlo: The session bus closed: ending"), std::string::npos) << app.output;
    EXPECT_FALSE(sanitizerSpoke(app.output)) << app.output;
}

// Started without a display (no DISPLAY, no WAYLAND_DISPLAY, no platform
// chosen), as a test's helper starts it: it says so and ends, releasing its
// name, instead of running unseen.
TEST_F(SettingsProcess, WithoutADisplayItSaysSoAndEnds) {
    // Takes back the platform the fixture set; the fixture has already removed both display
    // variables, so nothing is left to choose from.
    environment.set("QT_QPA_PLATFORM", std::nullopt);
    for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"wexlo://selectTab?id=devices"}}) {
        SettingsChild app(arguments);
        EXPECT_EQ(app.ended(), 1) << app.output;
        EXPECT_NE(app.output.find("Wexlo: No display:"), std::string::npos) << app.output;
        EXPECT_FALSE(sanitizerSpoke(app.output)) << app.output;
        EXPECT_FALSE(platform::xpc::busNameHolder(WexFoundation::kShellAppBundleID(), 2s));
    }
}

// Without a session bus the application cannot reach the helper's
// installation: it says so and ends with status 1, cleanly.
TEST_F(SettingsProcess, WithoutASessionBusItSaysSoAndEndsWithStatus1) {
    // The private bus keeps running; the child is merely not told its address.
    environment.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    SettingsChild app({});
    EXPECT_EQ(app.ended(), 1) << app.output;
    EXPECT_NE(app.output.find("Wexlo: Cannot start without the session bus: No session bus"), std::string::npos) << app.output;
    EXPECT_FALSE(sanitizerSpoke(app.output)) << app.output;
}

TEST_F(SettingsProcess, WithOnboardingDoneTheSettingsWindowOpensAndSigtermEndsIt) {
    {
        const auto standard = platform::defaults::Defaults::open("Wexlo", platform::paths::preferencesDirectory());
        standard->setValue(WexBase::Value(true), "hasCompletedOrvaneOnboarding");
        // Keeps the launch from registering the helper, so this test has no second process to wait
        // for.
        standard->setValue(WexBase::Value(true), "WMDisableHelperInstall");
    }
    environment.set("WEXLO_LOG_DEBUG", "1");
    SettingsChild app({});
    ASSERT_TRUE(nameHeldBy(app.process.pid)) << app.output;
    ASSERT_TRUE(app.awaitText("showPreferencesWindow()")) << app.output;
    // Searched after the settings window was asked for, when the launch has already chosen its
    // road.
    EXPECT_EQ(app.output.find("Launch reason:"), std::string::npos) << "no onboarding: " << app.output;
    ::kill(app.process.pid, SIGTERM);
    EXPECT_EQ(app.ended(), 0) << app.output;
    EXPECT_FALSE(sanitizerSpoke(app.output)) << app.output;
}

} // namespace
