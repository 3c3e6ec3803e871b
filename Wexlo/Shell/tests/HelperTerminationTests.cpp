// The master switch stops the helper on real processes: only the checked
// owner of the helper's bus name (the stub helper with the helper's
// recorded identity, from the helper's program) is sent SIGTERM.

#include "Wexlo/Install/HelperProcessLocator.hpp"
#include "Wexlo/Install/WexloHelperStateManager.hpp"
#include "Wexlo/Shell/MasterSwitchController.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/DBusMock.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace WexTesting;
using namespace std::chrono_literals;

namespace {

// The members depend on their order of declaration: folders before the buses that live in them,
// the bus before the transport that connects to it, then the locator and the state manager that
// calls it. Moving one changes which bus is used or leaves a reference to something not yet built.
class HelperTerminationTest : public ::testing::Test {
protected:
    HelperTerminationTest() : otherBus(otherFolder.path(), ""), bus(folder.path(), "") {}

    platform::posix::ChildProcess start(const std::filesystem::path& program, std::vector<std::string> arguments,
                                        std::optional<std::string> busAddress = std::nullopt) {
        platform::posix::SpawnOptions spawn;
        spawn.arguments = std::move(arguments);
        // By convention the first argument is the program's own path, so start(stub, {record,
        // "90"}) passes three arguments: the path, the record file and 90.
        spawn.arguments.insert(spawn.arguments.begin(), program.string());
        if (busAddress) spawn.environment = platform::posix::ChildProcess::environmentWith({{"DBUS_SESSION_BUS_ADDRESS", *busAddress}});
        spawn.output = platform::posix::ChildStream::null;
        spawn.error = platform::posix::ChildStream::null;
        return platform::posix::ChildProcess::spawn(spawn);
    }

    // The bus answers GetNameOwner with an error when nobody owns the name, so success means that
    // some process holds it. It does not tell which one, and the tests rely on that difference.
    bool nameIsOwned() {
        return callWhenUp(BusKind::session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner",
                          {"'" + WexFoundation::kHelperAppBundleID() + "'"});
    }

    // Disables the helper (the installer answering success) and waits for the completion.
    void disable() {
        auto controller = Wexlo::MasterSwitchController::make(
            {.prefs = {.setHelperAppEnabled = [](bool) {}},
             .alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>(),
             .reloadAllTimelines = [] {},
             .setHelperEnabled = [](bool, Wexlo::WexloHelperInstallerV2::Completion done) { done(std::nullopt); },
             .runningHelperApplication = [this] { return state.runningHelperApplication(); }});
        std::promise<bool> completed;
        controller->setHelperAppEnabled(false, [&](bool success) { completed.set_value(success); });
        auto future = completed.get_future();
        // The test thread blocks here, so the completion has to come from another thread.
        // Asserting readiness before get() makes a missing completion fail after 30 s instead of
        // hanging.
        ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
        EXPECT_TRUE(future.get());
    }

    TemporaryFolder otherFolder;
    TemporaryFolder folder;
    PrivateSessionBus otherBus;
    PrivateSessionBus bus;   // the one in force: made last
    std::filesystem::path stub = WEXLO_STUB_HELPER;
    // The widget reload 1.0 s after a disable never fires: this clock stands still.
    platform::dispatch::ManualClock clock;
    // Uses the address of the clock, which is therefore declared first and destroyed later.
    platform::dispatch::DispatchQueue main{"main", {.clock = &clock}};
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope =
        platform::dispatch::mainQueueInstance().install(std::make_shared<platform::dispatch::DispatchQueue>(main));
    std::shared_ptr<platform::xpc::Transport> transport = platform::xpc::Transport::sessionBus();
    // The expected identity is read from the stub's own file, so a process running another program
    // fails the comparison even if it owns the right name.
    Wexlo::HelperProcessLocator locator{transport, stub, *platform::identity::ExecutableIdentity::read(stub)};
    // Yields a process ID only for an owner that passed the locator's check. For anything else the
    // controller is told that no helper runs, and so has nothing to signal.
    Wexlo::WexloHelperStateManager state{
        {.helperAppURL = stub, .findRunningHelper = [this](const std::string& identifier) -> std::optional<pid_t> {
             const auto owner = locator.checkedOwner(identifier);
             return owner ? std::optional<pid_t>(owner->processID) : std::nullopt;
         }}};
};

TEST_F(HelperTerminationTest, TheCheckedOwnerOfTheHelpersNameIsTerminated) {
    auto helper = start(stub, {(folder.path() / "record").string(), "90"});
    // Waits for the stub to own its name. Disabling earlier could find no owner, and the helper
    // would be left running.
    ASSERT_TRUE(nameIsOwned());
    disable();
    const auto status = helper.wait();
    // An exit with 90, the value passed at the start, shows that the stub handled SIGTERM itself;
    // death by an unhandled signal would not count as exited.
    EXPECT_TRUE(status.exited() && status.value == 90) << "the stub quits with 90 on SIGTERM";
}

// Sets up three near misses at once: the right file name with the wrong program, the right program
// on the wrong bus, and the right name on the right bus owned by another process.
TEST_F(HelperTerminationTest, ProcessesThatAreNotTheCheckedOwnerAreLeftAlone) {
    // A program of the helper's file name without its identity, and the
    // helper itself owning its name on another bus only.
    const auto sameName = otherFolder.path() / stub.filename();
    std::filesystem::copy_file("/bin/sleep", sameName);
    auto namesake = start(sameName, {"60"});
    auto elsewhere = start(stub, {(folder.path() / "record").string(), "90"}, otherBus.address());
    {
        // The variable points at the other bus only inside this block, so the later ownership
        // check and disable() work on the fixture's own bus again.
        ScopedEnvironment onOtherBus;
        onOtherBus.set("DBUS_SESSION_BUS_ADDRESS", otherBus.address());
        ASSERT_TRUE(nameIsOwned());
    }
    // And an owner of the name that is another program.
    DBusMock impostor(DBusMock::Object{WexFoundation::kHelperAppBundleID(), "/xpc/service", "org.example.Helper"}, BusKind::session);
    // The name is owned this time, so the look-up cannot pass merely by finding nobody; it has to
    // turn the owner down.
    ASSERT_TRUE(nameIsOwned());

    disable();
    EXPECT_FALSE(namesake.tryWait()) << "still running";
    EXPECT_FALSE(elsewhere.tryWait()) << "still running";
    // Cleans up and checks once more. The copied sleep program dies by the signal, while the stub
    // still answers SIGTERM with 90, which shows that it was alive and had not been stopped by
    // disable().
    namesake.signal(SIGKILL);
    elsewhere.signal(SIGTERM);
    EXPECT_TRUE(namesake.wait().signalled());
    const auto status = elsewhere.wait();
    EXPECT_TRUE(status.exited() && status.value == 90);
}

} // namespace
