// Service types, the in-memory registry's publish and browse (finding,
// changes, losses, renames, failures, cancellation) and the Avahi registry
// without a daemon.

#include "platform/mdns/AvahiServiceRegistry.hpp"
#include "platform/mdns/FolderServiceRegistry.hpp"
#include "platform/mdns/InMemoryServiceRegistry.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace platform::mdns;
using WexTesting::Inbox;

namespace {

// The label between the underscore and the dot has 14 characters, within the 15 that DNS-SD allows
// a service name.
const std::string kType = "_wexlo-hostswap._tcp";

// One line per event: "found <name> <port>", "lost <name>", "failed <text>".
struct Recorder {
    Inbox<std::string> events;
    // The handlers capture this, so a Recorder must stay in place and outlive the browse it
    // serves. The tests declare it before the browse token, which is therefore destroyed first.
    // The at(0) call throws if a service arrives without endpoints.
    BrowseHandlers handlers() {
        return {
            .found = [this](const ResolvedService& s) { events.push("found " + s.instanceName + " " + std::to_string(s.endpoints.at(0).port)); },
            .lost = [this](const std::string& name) { events.push("lost " + name); },
            .failed = [this](const ServiceRegistryError& e) { events.push(std::string("failed ") + e.what()); },
        };
    }
};

} // namespace

// Walks a table of good and bad types, then checks that browse() itself refuses a bad one.
// "_sixteen-chars-xx" has 16 characters after its underscore, one over the limit, while "_a._udp"
// shows that one letter is enough.
TEST(ServiceRegistry, ServiceTypesAreCheckedBeforeUse) {
    const std::pair<const char*, bool> cases[] = {
        {"_wexlo-hostswap._tcp", true}, {"_a._udp", true},       {"", false},
        {"_wexlo-hostswap", false},     {"wexlo._tcp", false},   {"_._tcp", false},
        {"_-x._tcp", false},            {"_Upper._tcp", false},  {"_sixteen-chars-xx._tcp", false},
        {"_x._sctp", false},            {"_x y._tcp", false},
    };
    for (const auto& [type, valid] : cases) EXPECT_EQ(isValidServiceType(type), valid) << type;
    InMemoryServiceRegistry registry;
    try {
        (void)registry.browse("", {});
        FAIL() << "an empty type browses";
    } catch (const ServiceRegistryError& error) {
        EXPECT_EQ(error.kind(), ServiceRegistryError::Kind::invalidServiceType);
    }
}

// Two services share the name Desk, so the second is found as "Desk (2)". The printer has another
// type and must not show up in either recorder.
TEST(InMemoryServiceRegistry, BrowsersFindPublishedServicesAndHearThemGo) {
    InMemoryServiceRegistry registry;
    Recorder early, late;
    auto earlyBrowse = registry.browse(kType, early.handlers());
    auto desk = registry.publish({"Desk", kType, 4000, {{"v", "1"}}});
    auto other = registry.publish({"Printer", "_ipp._tcp", 631, {}});
    auto sameName = registry.publish({"Desk", kType, 4001, {}});
    EXPECT_EQ(early.events.waitFor(2), (std::vector<std::string>{"found Desk 4000", "found Desk (2) 4001"}));

    auto lateBrowse = registry.browse(kType, late.handlers());
    EXPECT_EQ(late.events.waitFor(2).size(), 2u) << "a later browse finds what is published";

    desk.cancel();
    EXPECT_EQ(early.events.waitFor(3).back(), "lost Desk");
    // Early stops listening before the second service goes, so that loss may reach late alone.
    // Late then has four events, two found and two lost, while early stays at three.
    earlyBrowse.cancel();
    sameName.cancel();
    EXPECT_EQ(late.events.waitFor(4).back(), "lost Desk (2)");
    EXPECT_EQ(early.events.waitFor(3).size(), 3u) << "nothing after cancel";
}

TEST(InMemoryServiceRegistry, ResolvedAddressesAreTheRegistrysOwnAtThePublishedPort) {
    InMemoryServiceRegistry registry;
    Inbox<ResolvedService> found;
    auto browse = registry.browse(kType, {.found = [&](const ResolvedService& s) { found.push(s); }});
    auto published = registry.publish({"Desk", kType, 4000, {{"i", "ID"}}});
    const auto services = found.waitFor(1);
    // Stops the test here when nothing was found, since the lines below index the first element.
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].endpoints, (std::vector<ServiceEndpoint>{{"127.0.0.1", 0, 4000}, {"::1", 0, 4000}}));
    EXPECT_EQ(services[0].txt.at("i"), "ID");
}

// A failure set for the next call hits one publish and is then used up, so the second publish
// succeeds. A failure of running browses arrives through the failed handler instead and ends the
// browse.
TEST(InMemoryServiceRegistry, FailuresReachTheCallerOrTheBrowseOnce) {
    InMemoryServiceRegistry registry;
    registry.failNextCall(ServiceRegistryError(ServiceRegistryError::Kind::daemonUnavailable, "no daemon"));
    EXPECT_THROW((void)registry.publish({"Desk", kType, 1, {}}), ServiceRegistryError);
    EXPECT_NO_THROW((void)registry.publish({"Desk", kType, 1, {}}));

    Recorder recorder;
    auto browse = registry.browse(kType, recorder.handlers());
    registry.failBrowses(kType, ServiceRegistryError(ServiceRegistryError::Kind::failed, "boom"));
    registry.failBrowses(kType, ServiceRegistryError(ServiceRegistryError::Kind::failed, "again"));
    auto published = registry.publish({"Later", kType, 2, {}});
    // Asks for more events than can come, so the wait lasts the full 200 ms and a second failure
    // or a "found Later 2" would have time to show up.
    const auto events = recorder.events.waitFor(10, std::chrono::milliseconds(200));
    EXPECT_EQ(events, (std::vector<std::string>{"failed boom"})) << "a failed browse hears nothing more";
}

TEST(InMemoryServiceRegistry, CancellingFromAHandlerReturnsAtOnce) {
    InMemoryServiceRegistry registry;
    // Declared before the handler that captures it by reference, and assigned before anything is
    // published, so the handler cancels the real browse.
    WexBase::Cancellable browse;
    Inbox<int> calls;
    browse = registry.browse(kType, {.found = [&](const ResolvedService&) {
        calls.push(1);
        browse.cancel();
    }});
    auto a = registry.publish({"A", kType, 1, {}});
    auto b = registry.publish({"B", kType, 2, {}});
    // Two services are published but one call is expected, because the first call cancels the
    // browse from inside its own handler.
    EXPECT_EQ(calls.waitFor(2, std::chrono::milliseconds(200)).size(), 1u);
}

TEST(AvahiServiceRegistry, NoSystemBusMeansTheDaemonIsUnavailable) {
    const char* saved = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Copied at once, because setenv may invalidate the pointer that getenv returned.
    const std::string previous = saved ? saved : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/wexlo-test-bus", 1);
    try {
        (void)AvahiServiceRegistry::connect();
        // Records the failure without leaving the function, as FAIL() would, so the environment is
        // still restored below.
        ADD_FAILURE() << "connected without a bus";
    } catch (const ServiceRegistryError& error) {
        EXPECT_EQ(error.kind(), ServiceRegistryError::Kind::daemonUnavailable) << error.what();
    }
    // A variable that was unset is removed again rather than set to an empty text, which is a
    // different state for later tests.
    if (saved) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previous.c_str(), 1);
    else ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(FolderServiceRegistry, ServicesPassBetweenRegistriesOfOneFolderAndGoWithTheirToken) {
    // The process id keeps parallel runs apart, and remove_all clears what an earlier run with the
    // same id may have left.
    const auto folder = std::filesystem::path(::testing::TempDir()) / ("mdns-folder-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    platform::mdns::FolderServiceRegistry publisher(folder), browser(folder);
    Recorder recorder;
    auto browse = browser.browse(kType, recorder.handlers());
    // The slash and the quotes cannot go unchanged into a file name or a JSON string, so the name
    // must survive both on its way to the other registry.
    auto published = publisher.publish({"Desk/1 \"x\"", kType, 4000, {{"i", "HOST-A"}}});
    EXPECT_EQ(recorder.events.waitFor(1), (std::vector<std::string>{"found Desk/1 \"x\" 4000"}));
    // A file that does not read is skipped.
    std::ofstream(folder / kType / "broken.json") << "{not json";
    published.cancel();
    // The loss must be the second event, so the unreadable file may not have caused one of its
    // own.
    EXPECT_EQ(recorder.events.waitFor(2).back(), "lost Desk/1 \"x\"");
    std::filesystem::remove_all(folder);
}
