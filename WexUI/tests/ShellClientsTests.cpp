// The settings application's small clients: the helper launcher and the
// widget host's client on a private bus, the widget cache cleaner on a
// temporary folder.

#include "WexUI/Shell/ChronoCacheCleaner.hpp"
#include "WexUI/Shell/WexloHelperLauncher.hpp"
#include "WexUI/Shell/WidgetManagerClient.hpp"

#include "platform/loginagent/InMemoryLoginAgent.hpp"
#include "platform/xpc/Transport.hpp"

#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace std::chrono_literals;
using platform::loginagent::InMemoryLoginAgent;
using platform::loginagent::LoginAgentError;

namespace {

const std::string kHelperName = "org.wexlo.test.ShellClientsHelper";

class ShellClientsBusTest : public ::testing::Test {
protected:
    ShellClientsBusTest() : bus(folder.path(), "") {}

    // A process-local owner of `name` that records the members sent to it.
    std::shared_ptr<platform::xpc::Transport> own(const std::string& name) {
        auto owner = platform::xpc::Transport::sessionBus();
        owner->exportObject(platform::xpc::kServiceObjectPath,
                            [this](platform::xpc::IncomingMessage message) { received.push(message.member); });
        owner->requestName(name);
        EXPECT_TRUE(WexTesting::waitUntil([&] {
            return WexTesting::callWhenUp(WexTesting::BusKind::session, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.GetNameOwner", {"'" + name + "'"}, 100ms);
        }));
        return owner;
    }

    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus;
    WexTesting::Inbox<std::string> received;
};

TEST_F(ShellClientsBusTest, TheLauncherStartsTheAgentAndWaitsForTheHelpersName) {
    auto agent = std::make_shared<InMemoryLoginAgent>();
    WexUI::WexloHelperLauncher launcher({.agent = agent, .helperName = kHelperName, .timeout = 300ms, .pollInterval = 20ms});

    // Nobody takes the name: the attempt gives up.
    EXPECT_THROW(launcher.attemptConnection(), WexUI::WexloHelperLauncher::Error);
    EXPECT_EQ(agent->calls(), std::vector<std::string>{"registerAgent"});

    // The agent cannot be started: no waiting at all.
    agent->failNext("registerAgent", LoginAgentError(LoginAgentError::failed, "StartUnit failed"));
    try {
        launcher.attemptConnection();
        ADD_FAILURE() << "no error";
    } catch (const WexUI::WexloHelperLauncher::Error& error) {
        EXPECT_NE(error.errorDescription().find("StartUnit failed"), std::string::npos) << error.errorDescription();
    }

    const auto helper = own(kHelperName);
    EXPECT_NO_THROW(launcher.attemptConnection());
    helper->close();
}

TEST_F(ShellClientsBusTest, ResettingWidgetsReloadsTheRunningWidgetHostOnly) {
    const auto address = platform::xpc::BusServiceAddress::machService(kHelperName + ".Widgets");
    WexUI::WidgetManagerClient client({.host = address, .timeout = 500ms});
    EXPECT_FALSE(client.resetWidgets()) << "no widget host runs";

    const auto host = own(address.name());
    EXPECT_TRUE(client.resetWidgets());
    EXPECT_EQ(received.waitFor(1), std::vector<std::string>{"ReloadAllTimelines"});
    // Nothing is sent for the configuration interface: the next message is the next reload.
    client.setConfigurationUIVisible(true);
    EXPECT_TRUE(client.resetWidgets());
    EXPECT_EQ(received.waitFor(2), (std::vector<std::string>{"ReloadAllTimelines", "ReloadAllTimelines"}));
    host->close();
}

TEST(ChronoCacheCleaner, ClearsTheWidgetCacheFolderAndNothingElse) {
    WexTesting::TemporaryFolder folder;
    const auto cache = folder.path() / "cache" / "widgets";
    const auto outside = folder.path() / "keep";
    std::filesystem::create_directories(cache / "nested");
    std::filesystem::create_directories(outside);
    std::ofstream(cache / "a.json") << "{}";
    std::ofstream(cache / "nested" / "b.json") << "{}";
    std::ofstream(outside / "c.json") << "{}";
    std::filesystem::create_directory_symlink(outside, cache / "link");

    WexUI::ChronoCacheCleaner cleaner(cache);
    cleaner.cleanChronoCache();
    EXPECT_TRUE(std::filesystem::is_directory(cache));
    EXPECT_TRUE(std::filesystem::is_empty(cache));
    EXPECT_TRUE(std::filesystem::exists(outside / "c.json")) << "a link's target is left alone";

    // A missing folder is nothing to clear; a folder that is a link is refused.
    EXPECT_NO_THROW(WexUI::ChronoCacheCleaner(folder.path() / "none").cleanChronoCache());
    std::filesystem::create_directory_symlink(outside, folder.path() / "linked");
    EXPECT_THROW(WexUI::ChronoCacheCleaner(folder.path() / "linked").cleanChronoCache(), WexBase::Error);
    EXPECT_TRUE(std::filesystem::exists(outside / "c.json"));
}

} // namespace
