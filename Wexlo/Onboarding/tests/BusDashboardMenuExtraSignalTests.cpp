// The helper's announcement over a private session bus: the stub helper
// announces itself at start; only the checked owner of the helper's name
// passes the sender check.

#include "Wexlo/Onboarding/BusDashboardMenuExtraSignal.hpp"

#include "Wexlo/Install/HelperProcessLocator.hpp"

#include "platform/posix/ChildProcess.hpp"
#include "platform/xpc/BusServiceAddress.hpp"
#include "platform/xpc/Transport.hpp"

#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <future>

namespace {

TEST(BusDashboardMenuExtraSignal, OnlyTheCheckedOwnerOfTheHelpersNamePassesTheSenderCheck) {
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    const std::filesystem::path stub = WEXLO_STUB_HELPER;
    const auto transport = platform::xpc::Transport::sessionBus();
    const auto isHelper = Wexlo::BusDashboardMenuExtraSignal::senderCheck(std::make_shared<Wexlo::HelperProcessLocator>(
        transport, stub, *platform::identity::ExecutableIdentity::read(stub)));

    Wexlo::BusDashboardMenuExtraSignal signal(transport);
    WexTesting::Inbox<std::string> senders;
    const auto token = signal.subscribe([&](const std::string& sender) { senders.push(sender); });
    std::promise<void> subscribed;
    transport->post([&] { subscribed.set_value(); });
    subscribed.get_future().wait();

    // Another program announcing first is not believed.
    const auto impostor = platform::xpc::Transport::sessionBus();
    impostor->emitSignal(platform::xpc::kServiceObjectPath, Wexlo::DashboardMenuExtraSignal::name());
    ASSERT_EQ(senders.waitFor(1).size(), 1u);
    EXPECT_EQ(senders.values()[0], impostor->uniqueName());
    EXPECT_FALSE(isHelper(senders.values()[0]));

    platform::posix::SpawnOptions spawn;
    spawn.arguments = {stub.string(), (folder.path() / "record").string(), "0"};
    spawn.output = platform::posix::ChildStream::null;
    auto helper = platform::posix::ChildProcess::spawn(spawn);
    ASSERT_EQ(senders.waitFor(2).size(), 2u);
    EXPECT_TRUE(isHelper(senders.values()[1]));
    EXPECT_FALSE(isHelper(impostor->uniqueName()));

    ::kill(helper.pid(), SIGTERM);
    EXPECT_TRUE(helper.wait().exited());
}

} // namespace
