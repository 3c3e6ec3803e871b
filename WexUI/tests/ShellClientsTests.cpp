// The settings application's small clients: the helper launcher and the
// widget host's client on a private bus, the widget cache cleaner on a
// temporary folder.

#include "WexUI/Shell/ChronoCacheCleaner.hpp"
#include "WexUI/Shell/SettingsControlID.hpp"
#include "WexUI/Shell/WexloHelperServiceClient.hpp"
#include "WexUI/TestSupport/FakeHelper.hpp"
#include "WexUI/Shell/WUISettingsDeepLink.hpp"
#include "WexUI/Shell/WexloHelperLauncher.hpp"
#include "WexUI/Shell/WidgetManagerClient.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"

#include "WexFoundation/LodoFoundation/TextError.hpp"

#include "platform/loginagent/InMemoryLoginAgent.hpp"
#include "platform/xpc/Transport.hpp"

#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace std::chrono_literals;
using platform::loginagent::InMemoryLoginAgent;
using platform::loginagent::LoginAgentError;

namespace {

// Used by both the launcher and the service client test. Each test gets a fixture, and with it a
// bus, of its own, so their owners do not meet.
const std::string kHelperName = "org.wexlo.test.ShellClientsHelper";

// Gives each test a private session bus and an inbox for what reaches the names it owns. The
// folder is declared before the bus because the bus is built from its path.
class ShellClientsBusTest : public ::testing::Test {
protected:
    ShellClientsBusTest() : bus(folder.path(), "") {}

    // A process-local owner of `name` that records the members sent to it.
    std::shared_ptr<platform::xpc::Transport> own(const std::string& name) {
        // The owner records a member and sends no reply, so a client call that needs an answer
        // gets none from it. The caller keeps the returned transport and closes it when done.
        auto owner = platform::xpc::Transport::sessionBus();
        // The object is exported before the name is requested, so a message sent as soon as the
        // name appears already finds a receiver.
        owner->exportObject(platform::xpc::kServiceObjectPath,
                            [this](platform::xpc::IncomingMessage message) { received.push(message.member); });
        owner->requestName(name);
        // Waits until the bus itself reports an owner for the name. Without this a client could
        // look before the name is taken and wrongly find nobody. The inner quotes make the
        // argument a string for the call.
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
    // Short times keep the failing attempt quick: 300 ms at 20 ms a step leaves room for about
    // fifteen looks at the name.
    WexUI::WexloHelperLauncher launcher({.agent = agent, .helperName = kHelperName, .timeout = 300ms, .pollInterval = 20ms});

    // Nobody takes the name: the attempt gives up.
    EXPECT_THROW(launcher.attemptConnection(), WexUI::WexloHelperLauncher::Error);
    // One registration for the whole attempt: the launcher repeats the look at the name, not the
    // start of the agent.
    EXPECT_EQ(agent->calls(), std::vector<std::string>{"registerAgent"});

    // The agent cannot be started: no waiting at all.
    agent->failNext("registerAgent", LoginAgentError(LoginAgentError::failed, "StartUnit failed"));
    // Caught by hand rather than with EXPECT_THROW because the text matters: the agent's own
    // reason must survive inside the launcher's error.
    try {
        launcher.attemptConnection();
        ADD_FAILURE() << "no error";
    } catch (const WexUI::WexloHelperLauncher::Error& error) {
        EXPECT_NE(error.errorDescription().find("StartUnit failed"), std::string::npos) << error.errorDescription();
    }

    const auto helper = own(kHelperName);
    // The name is already owned and the injected failure was used up by the attempt before, so
    // this one succeeds.
    EXPECT_NO_THROW(launcher.attemptConnection());
    helper->close();
}

TEST_F(ShellClientsBusTest, ReloadingAndResettingWidgetsReachTheRunningWidgetHostOnly) {
    const auto address = WexFoundation::XPCServiceID::desktopWidgetsUI();
    WexUI::WidgetManagerClient client({.host = address, .timeout = 500ms});
    // With no owner of the name, the calls report failure through their results: false for the
    // requests and nullopt for the widget list, which keeps "no host" apart from an empty list.
    EXPECT_FALSE(client.reloadAllTimelines()) << "no widget host runs";
    EXPECT_FALSE(client.resetWidgets()) << "no widget host runs";
    EXPECT_EQ(client.desktopWidgets(), std::nullopt);
    EXPECT_FALSE(client.showConfiguration("batteries"));

    const auto host = own(address.name());
    // Succeeds although the owner never replies, so true means that the message went to a running
    // host, not that the host has reloaded.
    EXPECT_TRUE(client.reloadAllTimelines());
    // The inbox keeps what it has received, so each later waitFor() names the full history and
    // also proves the order.
    EXPECT_EQ(received.waitFor(1), std::vector<std::string>{"ReloadAllTimelines"});
    // The configuration interface asks the host for its widgets first.
    client.setConfigurationUIVisible(true);
    EXPECT_EQ(received.waitFor(2), (std::vector<std::string>{"ReloadAllTimelines", "Widgets"}));
    // A reset is asked, not sent: a host that does not answer reset nothing.
    EXPECT_FALSE(client.resetWidgets());
    EXPECT_EQ(received.waitFor(3), (std::vector<std::string>{"ReloadAllTimelines", "Widgets", "ResetWidgets"}));
    host->close();
}

TEST_F(ShellClientsBusTest, TheHelperServiceClientIsConnectedWhileTheCheckedHelperOwnsItsName) {
    const auto address = platform::xpc::BusServiceAddress::machService(kHelperName);
    auto helper = std::make_shared<WexUI::FakeHelper>();
    // Building the client does not connect it; it begins to follow the name with activate().
    WexUI::WexloHelperServiceClient client({.service = address});
    EXPECT_FALSE(client.isConnected()) << "before activate()";
    helper->serve(address);
    client.activate();
    // The connection state changes in the background, so it is polled here and after each change
    // of owner instead of being read once.
    EXPECT_TRUE(WexTesting::waitUntil([&] { return client.isConnected(); }));
    client.shellAppActivateRequestingHelperYield();
    // Being connected and asking the helper to yield both leave its call log empty.
    EXPECT_TRUE(helper->calls().values().empty()) << "the helper is asked nothing";

    helper->stopServing();
    EXPECT_TRUE(WexTesting::waitUntil([&] { return !client.isConnected(); }));
    // The same client finds the helper again without a second activate(), so it goes on watching
    // the name after losing its owner.
    helper->serve(address);
    EXPECT_TRUE(WexTesting::waitUntil([&] { return client.isConnected(); })) << "back with the helper";
    helper->stopServing();

    // An owner the peer check refuses is never the helper.
    const platform::xpc::PeerPolicy refuseAll({"/nonexistent/wexlo"}, getuid(), "");
    // Same address and same helper as before; the peer policy is what differs, so it must be what
    // keeps this client unconnected.
    WexUI::WexloHelperServiceClient refusing({.service = address, .peerPolicy = refuseAll});
    helper->serve(address);
    refusing.activate();
    // That something does not happen can only be shown by giving it time, so this expectation
    // takes the full second whenever it passes.
    EXPECT_FALSE(WexTesting::waitUntil([&] { return refusing.isConnected(); }, 1s));
    helper->stopServing();
}

// Covers a plain file, a nested folder and a link inside the cache, then a missing cache folder
// and one that is itself a link.
TEST(ChronoCacheCleaner, ClearsTheWidgetCacheFolderAndNothingElse) {
    WexTesting::TemporaryFolder folder;
    const auto cache = folder.path() / "cache" / "widgets";
    const auto outside = folder.path() / "keep";
    std::filesystem::create_directories(cache / "nested");
    std::filesystem::create_directories(outside);
    std::ofstream(cache / "a.json") << "{}";
    std::ofstream(cache / "nested" / "b.json") << "{}";
    std::ofstream(outside / "c.json") << "{}";
    // A cleaner that followed this link while deleting would take c.json with it; the link must go
    // and its target stay.
    std::filesystem::create_directory_symlink(outside, cache / "link");

    WexUI::ChronoCacheCleaner cleaner(cache);
    cleaner.cleanChronoCache();
    // The folder itself survives, and the check after it shows that the nested folder and the link
    // are gone along with the files.
    EXPECT_TRUE(std::filesystem::is_directory(cache));
    EXPECT_TRUE(std::filesystem::is_empty(cache));
    EXPECT_TRUE(std::filesystem::exists(outside / "c.json")) << "a link's target is left alone";

    // A missing folder is nothing to clear; a folder that is a link is refused.
    EXPECT_NO_THROW(WexUI::ChronoCacheCleaner(folder.path() / "none").cleanChronoCache());
    // Here the cache path itself leads to the outside folder, so clearing it would empty `keep`.
    // The cleaner throws instead, and c.json must still be there.
    std::filesystem::create_directory_symlink(outside, folder.path() / "linked");
    EXPECT_THROW(WexUI::ChronoCacheCleaner(folder.path() / "linked").cleanChronoCache(), WexBase::Error);
    EXPECT_TRUE(std::filesystem::exists(outside / "c.json"));
}

} // namespace

namespace {

using WexUI::WUISettingsDeepLink;
using Kind = WexUI::WUISettingsDeepLink::Kind;

// Parsing comes before the link's own checks. A URL that fails to parse throws a text that matches
// none of the reasons in the refusal table, so a mistyped row cannot pass for a refusal.
WUISettingsDeepLink link(const std::string& url) {
    const auto components = WexFoundation::URLComponents::parse(url);
    if (!components) throw LodoFoundation::TextError("unparsable test URL");
    return WUISettingsDeepLink(*components);
}

TEST(WUISettingsDeepLink, ReadsEachKindFromItsHost) {
    struct Case {
        std::string url;
        Kind kind;
        std::optional<std::string> payload;
    };
    // The first part of the URL after the scheme picks the kind, and the payload is the value of
    // that kind's one query item. Kinds without a query item have no payload at all, which is not
    // the same as an empty one.
    const std::vector<Case> cases = {
        {"wexlo://selectTab?id=audio", Kind::settingsTab, "audio"},
        {"wexlo://selectTab?id=advanced", Kind::settingsTab, "advanced"},
        {"wexlo://supportArticle?path=HT-2042", Kind::supportArticle, "HT-2042"},
        {"wexlo://helpDocument?id=scriptingWexlo", Kind::helpDocument, "scriptingWexlo"},
        {"wexlo://feedback", Kind::feedback, std::nullopt},
        {"wexlo://checkForUpdates", Kind::checkForUpdates, std::nullopt},
        {"wexlo://audioSettings", Kind::audioSettings, std::nullopt},
        {"wexlo://hostSwapTransport", Kind::hostSwapTransport, std::nullopt},
        {"wexlo://hostSwapPairing", Kind::hostSwapPairing, std::nullopt},
        {"wexlo://enableHelper", Kind::enableHelper, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.url);
        const auto parsed = link(test.url);
        EXPECT_EQ(parsed.kind(), test.kind);
        EXPECT_EQ(parsed.payload(), test.payload);
    }
}

TEST(WUISettingsDeepLink, RefusesEverythingOutsideItsGrammar) {
    // Each refusal has its exact text. A repeated item is refused even though its first value is a
    // known tab, an escaped slash is refused like a plain one, and "wexlo:selectTab" has no host
    // because the two slashes are absent.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://selectTab?id=audio", "Invalid scheme \"https\"."},
        {"wexlo:selectTab", "Missing host."},
        {"wexlo://openTheDoors", "Unsupported host \"openTheDoors\"."},
        {"wexlo://user@selectTab?id=audio", "A settings link names no user or port."},
        {"wexlo://selectTab:80?id=audio", "A settings link names no user or port."},
        {"wexlo://selectTab/more?id=audio", "A settings link has no path or fragment."},
        {"wexlo://feedback#top", "A settings link has no path or fragment."},
        {"wexlo://selectTab", "The selectTab link takes exactly the query item \"id\"."},
        {"wexlo://selectTab?id=audio&id=general", "The selectTab link takes exactly the query item \"id\"."},
        {"wexlo://selectTab?tab=audio", "The selectTab link takes exactly the query item \"id\"."},
        {"wexlo://selectTab?id=billing", "Unknown settings tab \"billing\"."},
        {"wexlo://supportArticle?path=../../etc", "Invalid path in the supportArticle link."},
        {"wexlo://supportArticle?path=a%2Fb", "Invalid path in the supportArticle link."},
        {"wexlo://helpDocument?id=", "Invalid id in the helpDocument link."},
        {"wexlo://helpDocument?id=" + std::string(129, 'a'), "Invalid id in the helpDocument link."},
        {"wexlo://enableHelper?now=1", "The enableHelper link takes no query."},
    };
    for (const auto& [url, reason] : cases) {
        SCOPED_TRACE(url);
        try {
            (void)link(url);
            // The next line is reached only when the link was accepted; any other exception type
            // escapes the catch and fails the test too.
            ADD_FAILURE() << "accepted";
        } catch (const LodoFoundation::TextError& error) {
            EXPECT_EQ(error.errorDescription(), reason);
        }
    }
}

TEST(SettingsControlID, IdentifiersReachTheReceiversPresentWhenSent) {
    std::vector<WexUI::SettingsControlID> heard;
    // Sent with nobody listening. The subject must not keep it for the receiver that subscribes
    // below.
    WexUI::SettingsControlID::subject().send(WexUI::SettingsControlID::hostSwapTransportToggle());
    {
        // The token holds the subscription, and leaving the block destroys it. Three identifiers
        // are sent, before, during and after, and just the middle one is heard.
        auto token = WexUI::SettingsControlID::subject().sink([&](const WexUI::SettingsControlID& id) { heard.push_back(id); });
        WexUI::SettingsControlID::subject().send(WexUI::SettingsControlID::hostSwapTransportToggle());
    }
    WexUI::SettingsControlID::subject().send(WexUI::SettingsControlID::hostSwapTransportToggle());
    EXPECT_EQ(heard, std::vector<WexUI::SettingsControlID>{WexUI::SettingsControlID::hostSwapTransportToggle()});
}

} // namespace
