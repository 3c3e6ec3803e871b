/*
 * Runs GlobalShortcutsPortal against a fake desktop portal on a private session bus and checks
 * what both sides see of it. A test binds ids through the portal object, then asks the bus to
 * activate them; the activation comes back through the `activated` callback into an Inbox, where
 * the test waits for it. The fake's own answers (bound pairs, live sessions, application ids) show
 * the desktop's side of the same calls. The bus has to exist before open() is called, so each test
 * or the fixture makes it first.
 */
#include "platform/shortcuts/GlobalShortcutsPortal.hpp"
#include "platform/shortcuts/tests/FakePortalBus.hpp"

#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

namespace platform::shortcuts {
namespace {

using Code = GlobalShortcutsError::Code;
using WexTesting::FakePortalBus;

const std::filesystem::path kPortalScript = std::filesystem::path(WEXLO_TEST_FIXTURES) / "fake_global_shortcuts_portal.py";

// The code open() fails with, or nothing when it succeeds, so a portal that unexpectedly opens
// fails the caller's comparison. It also expects the message to name the interface.
std::optional<Code> openFailure() {
    try {
        (void)GlobalShortcutsPortal::open({.callTimeout = std::chrono::seconds(5)});
    } catch (const GlobalShortcutsError& error) {
        EXPECT_NE(error.errorDescription().find("org.freedesktop.portal.GlobalShortcuts"), std::string::npos)
            << error.errorDescription();
        return error.code();
    }
    return std::nullopt;
}

// Each test gets its own bus, fake and open portal, so bound ids and sessions do not carry over
// from one test to the next.
class PortalTest : public ::testing::Test {
protected:
    // The order matters: the bus starts the fake from files in `folder`, and open() needs the bus.
    // Members end in reverse, so the portal goes before the inbox its callback pushes into.
    WexTesting::TemporaryFolder folder;
    FakePortalBus bus{folder.path(), kPortalScript};
    WexTesting::Inbox<std::string> activations;
    std::unique_ptr<GlobalShortcutsPortal> portal = GlobalShortcutsPortal::open({
        .appId = "org.wexlo.Wexlo",
        .callTimeout = std::chrono::seconds(10),
        .responseTimeout = std::chrono::seconds(10),
        .activated = [this](const std::string& id) { activations.push(id); },
    });
};

// Without a portal, or with a portal that has no GlobalShortcuts, open() says
// why and nothing is bound.
TEST(GlobalShortcutsPortal, UnavailableWithoutThePortalOrItsInterface) {
    WexTesting::TemporaryFolder folder;
    // An empty script path writes no service file, so nothing on this bus can be started under the
    // portal's name.
    FakePortalBus bus(folder.path(), {});
    EXPECT_EQ(openFailure(), Code::unavailable);

    WexTesting::DBusMock otherPortal({FakePortalBus::kName, FakePortalBus::kPath, "org.freedesktop.portal.Settings"},
                                     WexTesting::BusKind::session);
    // Ping throws until something answers under the name. Without this wait, open() could fail
    // merely because the name has no owner yet, which is the case above and not the missing
    // interface.
    ASSERT_TRUE(WexTesting::waitUntil([] {
        try {
            WexTesting::callOnBus(WexTesting::BusKind::session, FakePortalBus::kName, FakePortalBus::kPath,
                                  "org.freedesktop.DBus.Peer.Ping");
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    }));
    EXPECT_EQ(openFailure(), Code::unavailable);
}

TEST_F(PortalTest, BindsListsAndRunsOnlyBoundShortcutsOfItsSession) {
    EXPECT_EQ(portal->version(), 1u);
    // Registered before its first call, so the desktop knows whose shortcuts they are.
    EXPECT_NE(bus.appIds().find("['org.wexlo.Wexlo']"), std::string::npos) << bus.appIds();
    const auto bound = portal->bind({
        {.id = "ShowProxCard", .description = "Show status window", .preferredTrigger = "CTRL+ALT+p"},
        {.id = "ToggleDarkMode", .description = "Toggle Dark Mode"},
    });
    // The third field is the portal's wording of the trigger, not the text asked for: "CTRL+ALT+p"
    // comes back as "CTRL + ALT + p", and an id bound without a trigger has an empty one.
    const std::vector<BoundShortcut> expected{
        {"ShowProxCard", "Show status window", "CTRL + ALT + p"},
        {"ToggleDarkMode", "Toggle Dark Mode", ""},
    };
    EXPECT_EQ(bound, expected);
    EXPECT_EQ(portal->list(), expected);
    EXPECT_NE(bus.bound().find("('ShowProxCard', 'CTRL+ALT+p')"), std::string::npos) << bus.bound();

    // An id bound nowhere reaches nobody; the connection keeps the order, so
    // once the bound one has come the other one did not.
    bus.activate("ShowDevicesList");
    bus.activate("ToggleDarkMode");
    EXPECT_EQ(activations.waitFor(1), std::vector<std::string>{"ToggleDarkMode"});

    // Another connection's session with the same id does not reach this one.
    WexTesting::Inbox<std::string> otherActivations;
    const auto other = GlobalShortcutsPortal::open({.activated = [&](const std::string& id) { otherActivations.push(id); }});
    (void)other->bind({{.id = "ShowProxCard", .description = "Show status window"}});
    // The fixture's session and the other connection's are both live.
    EXPECT_EQ(bus.sessions(), "(uint32 2,)");
    bus.activate("ShowProxCard");
    // One activation reaches both sessions, since both bound the id. The inbox keeps earlier
    // entries, so the fixture's now holds two and the other's one.
    EXPECT_EQ(activations.waitFor(2), (std::vector<std::string>{"ToggleDarkMode", "ShowProxCard"}));
    EXPECT_EQ(otherActivations.waitFor(1), std::vector<std::string>{"ShowProxCard"});
}

TEST_F(PortalTest, RebindingReplacesTheSessionAndAnEmptyListOrTheEndLeavesNone) {
    (void)portal->bind({{.id = "ShowProxCard", .description = "Show status window"}});
    (void)portal->bind({{.id = "ToggleNightShift", .description = "Toggle Night Shift"}});
    // The second bind() took the first one's place; had it added a session, the count would be 2.
    EXPECT_EQ(bus.sessions(), "(uint32 1,)");
    // The replaced id is activated first: if it were still bound, it would arrive ahead of
    // ToggleNightShift and be the entry waitFor(1) returns.
    bus.activate("ShowProxCard");
    bus.activate("ToggleNightShift");
    EXPECT_EQ(activations.waitFor(1), std::vector<std::string>{"ToggleNightShift"});

    EXPECT_TRUE(portal->bind({}).empty());
    EXPECT_EQ(bus.sessions(), "(uint32 0,)");
    EXPECT_TRUE(portal->list().empty());

    (void)portal->bind({{.id = "ShowProxCard", .description = "Show status window"}});
    // Destroying the object must end its session; the fresh bind just before makes sure there is
    // one to end.
    portal.reset();
    EXPECT_EQ(bus.sessions(), "(uint32 0,)");
}

TEST_F(PortalTest, ARefusedBindSaysSoAndBindsNothing) {
    // Set before bind(), because it decides how the fake answers that request.
    bus.setBindResponse(1);
    try {
        (void)portal->bind({{.id = "ShowProxCard", .description = "Show status window"}});
        ADD_FAILURE() << "bind() answered";
    } catch (const GlobalShortcutsError& error) {
        EXPECT_EQ(error.code(), Code::refused);
        EXPECT_EQ(error.errorDescription(), "BindShortcuts was cancelled on the desktop.");
    }
    bus.activate("ShowProxCard");
    EXPECT_TRUE(portal->list().empty());
    // No later activation can prove the absence here, as nothing is bound, so the test gives a
    // stray one 200 ms to arrive.
    EXPECT_TRUE(activations.waitFor(1, std::chrono::milliseconds(200)).empty());
}

// A portal that leaves the bus takes its session along: `lost` runs once,
// and this object binds nothing more (a new portal takes a new one).
TEST_F(PortalTest, APortalThatLeavesIsLostOnceAndBindsNothingMore) {
    // Declared before `leaving`, whose callback refers to it, so it outlives that object.
    WexTesting::Inbox<int> lost;
    const auto leaving = GlobalShortcutsPortal::open({.lost = [&] { lost.push(1); }});
    (void)leaving->bind({{.id = "ShowProxCard", .description = "Show status window"}});
    bus.quit();
    EXPECT_EQ(lost.waitFor(1).size(), 1u);
    // A call to the name would start a new fake, yet this object must still answer `unavailable`.
    try {
        (void)leaving->bind({{.id = "ShowProxCard", .description = "Show status window"}});
        ADD_FAILURE() << "bind() answered after the portal left";
    } catch (const GlobalShortcutsError& error) {
        EXPECT_EQ(error.code(), Code::unavailable);
    }
    EXPECT_TRUE(leaving->list().empty());
    // Asks for a second entry and expects the wait to run out with just the first.
    EXPECT_EQ(lost.waitFor(2, std::chrono::milliseconds(200)).size(), 1u);
}

TEST(GlobalShortcutsPortal, TriggersAndRequestPaths) {
    using Modifiers = GlobalShortcutsPortal::Modifiers;
    struct Case {
        int code;
        Modifiers modifiers;
        std::optional<std::string> trigger;
    };
    // Modifiers come before the key, joined by "+". A key without a trigger name, such as
    // KEY_VOLUMEUP, and an invalid code give nothing, even with modifiers held.
    const Case cases[] = {
        {KEY_P, {.control = true, .alt = true}, "CTRL+ALT+p"},
        {KEY_1, {.shift = true, .logo = true}, "SHIFT+LOGO+1"},
        {KEY_F12, {}, "F12"},
        {KEY_SPACE, {.control = true}, "CTRL+space"},
        {KEY_VOLUMEUP, {.control = true}, std::nullopt},
        {-1, {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(GlobalShortcutsPortal::trigger(c.code, c.modifiers), c.trigger) << c.code;
    // The sender's unique name becomes a path element: the leading colon goes and the dot turns
    // into an underscore, so ":1.42" gives "1_42".
    EXPECT_EQ(GlobalShortcutsPortal::objectPath("request", ":1.42", "wexlo7"),
              "/org/freedesktop/portal/desktop/request/1_42/wexlo7");
}

} // namespace
} // namespace platform::shortcuts
