// The helper found and addressed as the checked owner of its bus name: a
// stub helper with the helper's recorded identity on a private session bus.

#include "Wexlo/Install/HelperProcessLocator.hpp"
#include "Wexlo/Install/WexloHelperStateManager.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"

#include "platform/loginagent/AutostartAgent.hpp"
#include "platform/posix/ChildProcess.hpp"

#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace WexTesting;

namespace {

// Uses the real locator with real child processes. The order of the members matters: the bus needs
// the folder, and the locator needs the transport and the stub path.
class StubHelperTest : public ::testing::Test {
protected:
    StubHelperTest() : bus(folder.path(), "") {}

    platform::posix::ChildProcess start(const std::filesystem::path& program, int exitStatus) {
        platform::posix::SpawnOptions spawn;
        // The program's own path comes first by convention, then the file in which the stub notes
        // the messages it receives, then the status it ends with when told to quit.
        spawn.arguments = {program.string(), record.string(), std::to_string(exitStatus)};
        spawn.output = platform::posix::ChildStream::null;
        return platform::posix::ChildProcess::spawn(spawn);
    }

    // Spawning returns before the child has taken its name, so tests call this before asking the
    // locator. Any owner will do here; who it is remains for the locator to check.
    bool nameIsOwned() {
        return callWhenUp(BusKind::session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner",
                          {"'" + WexFoundation::kHelperAppBundleID() + "'"});
    }

    // A file not yet written reads as empty text, which is also how a test sees that no message
    // arrived.
    std::string recorded() const {
        std::ifstream in(record);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TemporaryFolder folder;
    PrivateSessionBus bus;
    std::filesystem::path stub = WEXLO_STUB_HELPER;
    std::filesystem::path record = folder.path() / "record";
    std::shared_ptr<platform::xpc::Transport> transport = platform::xpc::Transport::sessionBus();
    Wexlo::HelperProcessLocator locator{transport, stub, *platform::identity::ExecutableIdentity::read(stub)};
};

TEST_F(StubHelperTest, TheCheckedOwnerIsToldAndStoppedAsTheHelper) {
    // A status other than 0, so the check at the end can tell the requested quit from an ordinary
    // exit.
    auto helper = start(stub, 90);
    ASSERT_TRUE(nameIsOwned());
    const auto found = locator.checkedOwner(WexFoundation::kHelperAppBundleID());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->processID, helper.pid());

    const Wexlo::WexloHelperStateManager state(
        {.helperAppURL = stub, .findRunningHelper = [&](const std::string& identifier) -> std::optional<pid_t> {
             // The state manager takes a bare process id, so the owner is reduced to that, and no
             // owner stays none.
             const auto owner = locator.checkedOwner(identifier);
             return owner ? std::optional<pid_t>(owner->processID) : std::nullopt;
         }});
    const auto running = state.runningHelperApplication();
    ASSERT_TRUE(running);
    EXPECT_EQ(running->identifier, WexFoundation::kHelperAppBundleID());
    EXPECT_EQ(running->processIdentifier, helper.pid());

    EXPECT_TRUE(locator.sendToCheckedOwner(WexFoundation::kHelperAppBundleID(), "shellAppWillRestartHelper"));
    // The stub writes the file in its own time, hence the polling. The whole text is compared, so
    // a message received twice would fail.
    ASSERT_TRUE(waitUntil([&] { return recorded() == "shellAppWillRestartHelper\n"; })) << recorded();

    // The autostart agent stops the checked owner with the helper's silent quit.
    platform::loginagent::AutostartAgent agent({.identifier = WexFoundation::kHelperAppBundleID(),
                                                .name = "Wexlo Helper",
                                                .program = stub,
                                                .environment = {"WEXLOHELPER_LAUNCH_CONTEXT", "launchAgent"},
                                                .autostartFolder = folder.path() / "autostart",
                                                .runningProcess = [&]() -> std::optional<pid_t> {
                                                    const auto owner = locator.checkedOwner(WexFoundation::kHelperAppBundleID());
                                                    return owner ? std::optional<pid_t>(owner->processID) : std::nullopt;
                                                }});
    // The agent finds the process through runningProcess above, so this also depends on the owner
    // passing the locator's check.
    agent.unregisterAgent();
    const auto status = helper.wait();
    // An end by signal would not count as exited, so this shows that the stub left by itself.
    EXPECT_TRUE(status.exited() && status.value == 90);
}

TEST_F(StubHelperTest, ANameOwnerWithoutTheHelpersProgramOrIdentityIsNotTheHelper) {
    // The same program under another path: not the installation's helper.
    const auto copy = folder.path() / stub.filename();
    // The contents are identical, so the path alone must make the locator refuse it.
    std::filesystem::copy_file(stub, copy);
    auto impostor = start(copy, 0);
    // Without this, the refusals below could merely mean that nobody owned the name yet.
    ASSERT_TRUE(nameIsOwned());
    EXPECT_FALSE(locator.checkedOwner(WexFoundation::kHelperAppBundleID()));
    EXPECT_FALSE(locator.sendToCheckedOwner(WexFoundation::kHelperAppBundleID(), "shellAppWillRestartHelper"));
    // The locator will not address this process, so the test ends it directly and waits, leaving
    // the name free for the next owner.
    impostor.signal(SIGTERM);
    impostor.wait();

    // Another program that took the name.
    DBusMock other(DBusMock::Object{WexFoundation::kHelperAppBundleID(), "/xpc/service", "org.example.Helper"}, BusKind::session);
    ASSERT_TRUE(nameIsOwned());
    EXPECT_FALSE(locator.checkedOwner(WexFoundation::kHelperAppBundleID()));
    // The refused message was not delivered to the copy either, although it was started with this
    // record file.
    EXPECT_TRUE(recorded().empty());
}

} // namespace
