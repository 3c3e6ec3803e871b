/*
 * Tests the notification centre against a private session bus and a mock notification service,
 * with GNOME's settings replaced by an in-memory store. A test usually starts a bus, then the
 * mock, and waits until the centre reports authorized before it posts. What was sent is checked in
 * the mock's call record, and what comes back is driven by signals the mock is told to emit. The
 * settings store is shared by the tests of the process, while buses and mocks belong to a single
 * test or loop round.
 */
#include "platform/usernotifications/FreedesktopNotificationCenter.hpp"

#include "WexBase/UnfairLock.hpp"
#include "testing/DBusMock.hpp"
#include "testing/GSettingsSchemas.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace platform::usernotifications {
namespace {

// Runs before the first test because GLib chooses its default settings backend once per process.
// The folder is a member so that it lasts as long as the environment does.
class GSettingsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        WexTesting::useMemoryGSettings(
            folder_.path(),
            {std::filesystem::path(WEXLO_TEST_FIXTURES) / "org.gnome.desktop.notifications.application.gschema.xml"});
    }

private:
    WexTesting::TemporaryFolder folder_;
};

// The variable exists for its initialiser, which registers the environment before main() runs the
// tests. GoogleTest takes ownership of the object, so it is not deleted here.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new GSettingsEnvironment);

// Writes through the same path function the centre reads with, so both meet at the same key. The
// schema is relocatable and has no path of its own, so one must be given.
void setEnabled(const std::string& desktopId, bool enabled) {
    GSettings* settings = g_settings_new_with_path("org.gnome.desktop.notifications.application",
                                                   FreedesktopNotificationCenter::gnomeSettingsPath(desktopId).c_str());
    g_settings_set_boolean(settings, "enable", enabled ? TRUE : FALSE);
    // Writes may be queued; this waits until they are done, so the next status query sees the new
    // value.
    g_settings_sync();
    g_object_unref(settings);
}

class NotificationCenterTest : public ::testing::Test {
protected:
    // The constructor stores the options and connects to nothing, so the centre can exist before a
    // test has started its bus.
    FreedesktopNotificationCenter center{{.desktopId = "org.wexlo.Wexlo", .iconName = "wexlo", .callTimeout = std::chrono::seconds(5)}};
    WexTesting::TemporaryFolder folder;
};

// The error `call` throws; none when it returns.
template <class Call>
std::optional<UserNotificationError> thrownBy(Call call) {
    // Exceptions of other types are not caught, so they fail the test instead of passing for "no
    // error".
    try {
        call();
    } catch (const UserNotificationError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(FreedesktopNotificationCenter, GnomesPathOfADesktopId) {
    EXPECT_EQ(FreedesktopNotificationCenter::gnomeSettingsPath("org.wexlo.Wexlo"),
              "/org/gnome/desktop/notifications/application/org-wexlo-wexlo/");
    // Covers the remaining cases: M and A are folded, '_' and '+' become dashes, and the digit
    // stays.
    EXPECT_EQ(FreedesktopNotificationCenter::gnomeSettingsPath("My_App+2"),
              "/org/gnome/desktop/notifications/application/my-app-2/");
}

TEST_F(NotificationCenterTest, AuthorizedWhileTheDaemonRunsDeniedByGnomesSwitch) {
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    // No daemon, nothing activatable: nothing decided, and asking works.
    EXPECT_EQ(center.authorizationStatus(), AuthorizationStatus::notDetermined);
    // 7 is badge, sound and alert together (1 + 2 + 4). The bus answers, so the missing service is
    // no error.
    EXPECT_NO_THROW(center.requestAuthorization({7}));

    WexTesting::DBusMock daemon("notification_daemon", "{}", WexTesting::BusKind::session);
    // Polled, since the service's name need not be on the bus the moment the mock has been
    // created.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return center.authorizationStatus() == AuthorizationStatus::authorized; }));
    setEnabled("org.wexlo.Wexlo", false);
    EXPECT_EQ(center.authorizationStatus(), AuthorizationStatus::denied);
    setEnabled("org.wexlo.other", true);
    EXPECT_EQ(center.authorizationStatus(), AuthorizationStatus::denied) << "another application's switch is its own";
    // Besides checking the way back, this leaves the switch on: the store outlives the test, and
    // the other tests that use this desktop id would otherwise see denied.
    setEnabled("org.wexlo.Wexlo", true);
    EXPECT_EQ(center.authorizationStatus(), AuthorizationStatus::authorized);
}

TEST_F(NotificationCenterTest, ANameThatCanBeActivatedCounts) {
    const auto services = folder.path() / "services";
    std::filesystem::create_directories(services);
    // The command could never provide the service, which does not matter: the centre looks the
    // name up in the list of activatable names and starts nothing.
    std::ofstream(services / "org.freedesktop.Notifications.service")
        << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n";
    const auto busFolder = folder.path() / "bus";
    std::filesystem::create_directories(busFolder);
    WexTesting::PrivateSessionBus bus(busFolder, services.string());
    EXPECT_EQ(center.authorizationStatus(), AuthorizationStatus::authorized);
}

TEST_F(NotificationCenterTest, NoSessionBusIsAnErrorOfTheRequest) {
    WexTesting::ScopedEnvironment environment;
    // Points at a socket that does not exist, so connecting fails. The centre opens a connection
    // for each question, so the change reaches it although it was constructed earlier.
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-bus").string());
    // The same failure is silent in the status and thrown by the request, so both are checked.
    EXPECT_EQ(center.authorizationStatus(), AuthorizationStatus::notDetermined);
    const auto error = thrownBy([&] { center.requestAuthorization({7}); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCode(), UserNotificationError::Code::busUnavailable);
    EXPECT_EQ(error->errorDescription(), "The session bus cannot be reached.");
    EXPECT_TRUE(error->localizedFailureReason().has_value());
    EXPECT_TRUE(error->localizedRecoverySuggestion().has_value());
}

// Returns the mock's record as printed text, with values in GVariant notation such as <uint32 0>.
// The tests therefore search for fragments of it.
std::string notifyCalls() {
    return WexTesting::callOnBus(WexTesting::BusKind::session, "org.freedesktop.Notifications",
                                 "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock.GetMethodCalls",
                                 {"'Notify'"});
}

TEST_F(NotificationCenterTest, PostsPlainTextEscapingTheBodyOnlyForADaemonThatReadsMarkup) {
    // The apostrophe must come through unchanged.
    EXPECT_EQ(FreedesktopNotificationCenter::escapedMarkup("<b>A</b> & B's"), "&lt;b&gt;A&lt;/b&gt; &amp; B's");
    const NotificationRequest request{.title = "<i>Buds</i> Low", .body = "<b>A</b> & B", .expiresAfter = std::chrono::seconds(4)};
    // Each round has its own bus and mock but shares the centre. That works because a request
    // without actions keeps no connection from one round to the next.
    for (const bool readsMarkup : {true, false}) {
        SCOPED_TRACE(readsMarkup ? "body-markup" : "plain body");
        const auto busFolder = folder.path() / (readsMarkup ? "markup" : "plain");
        std::filesystem::create_directories(busFolder);
        WexTesting::PrivateSessionBus bus(busFolder, "");
        // The mock's default capabilities include body-markup; the second round replaces them with
        // a list that lacks it.
        WexTesting::DBusMock daemon("notification_daemon", readsMarkup ? "{}" : R"({"capabilities": "body actions"})",
                                    WexTesting::BusKind::session);
        ASSERT_TRUE(WexTesting::waitUntil([&] { return center.authorizationStatus() == AuthorizationStatus::authorized; }));
        EXPECT_NO_THROW(center.post(request));
        const auto calls = notifyCalls();
        // The title carries tags in both rounds and must arrive untouched, since escaping is for
        // the body alone.
        EXPECT_NE(calls.find("'<i>Buds</i> Low'"), std::string::npos) << calls;
        EXPECT_NE(calls.find(readsMarkup ? "'&lt;b&gt;A&lt;/b&gt; &amp; B'" : "'<b>A</b> & B'"), std::string::npos) << calls;
        EXPECT_NE(calls.find("4000"), std::string::npos) << "the expiry in milliseconds: " << calls;
        EXPECT_NE(calls.find("[<'Wexlo'>, <uint32 0>, <'wexlo'>,"), std::string::npos) << "the sender and its icon: " << calls;
    }
}

// The mock emits the signal itself, so it comes from the service's bus name and passes the sender
// condition of the centre's match rules. The arguments are one GVariant array in text form, and
// its types must agree with the signature.
void emitFromDaemon(const std::string& member, const std::string& signature, const std::string& arguments) {
    WexTesting::callOnBus(WexTesting::BusKind::session, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                          "org.freedesktop.DBus.Mock.EmitSignal",
                          {"'org.freedesktop.Notifications'", "'" + member + "'", "'" + signature + "'", arguments});
}

TEST_F(NotificationCenterTest, TheUsersChoiceOfAnOfferedActionReachesTheHandlerOnce) {
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    WexTesting::DBusMock daemon("notification_daemon", "{}", WexTesting::BusKind::session);
    ASSERT_TRUE(WexTesting::waitUntil([&] { return center.authorizationStatus() == AuthorizationStatus::authorized; }));
    // The handler runs on the centre's loop thread while the test thread reads, so both sides take
    // this lock.
    WexBase::UnfairLock lock;
    std::vector<NotificationResponse> responses;
    center.setResponseHandler([&](const NotificationResponse& response) {
        WexBase::UnfairLockGuard guard(lock);
        responses.push_back(response);
    });
    // Returns a copy, so the list can be inspected after the lock is released.
    const auto heard = [&] {
        WexBase::UnfairLockGuard guard(lock);
        return responses;
    };
    // The mock numbers notifications from 1: a plain one first, then one with an action.
    EXPECT_NO_THROW(center.post({.title = "plain", .body = "b"}));
    EXPECT_NO_THROW(center.post({.title = "Update", .body = "b", .identifier = "update",
                                 .actions = {{.identifier = "open", .title = "<b>Open</b> & see"}}}));
    const auto calls = notifyCalls();
    EXPECT_NE(calls.find("['open', '<b>Open</b> & see']"), std::string::npos) << "identifier, then the title as given: " << calls;

    // Not ours to hear: the plain notification, an action it was not given, an unknown id.
    emitFromDaemon("ActionInvoked", "us", "[<uint32 1>, <'open'>]");
    emitFromDaemon("ActionInvoked", "us", "[<uint32 2>, <'default'>]");
    emitFromDaemon("ActionInvoked", "us", "[<uint32 7>, <'open'>]");
    // The valid choice is sent last. Signals from one sender arrive in order, so once it is heard
    // the three before it have been handled too.
    emitFromDaemon("ActionInvoked", "us", "[<uint32 2>, <'open'>]");
    ASSERT_TRUE(WexTesting::waitUntil([&] { return !heard().empty(); }));
    // Closed: a later signal for it counts no more. A marker post shows the signals before it were handled.
    emitFromDaemon("NotificationClosed", "uu", "[<uint32 2>, <uint32 2>]");
    // Same id and action as the choice accepted above; the entry removed by the close signal is
    // the sole difference.
    emitFromDaemon("ActionInvoked", "us", "[<uint32 2>, <'open'>]");
    EXPECT_NO_THROW(center.post({.title = "marker", .body = "b", .identifier = "marker", .actions = {{"go", "Go"}}}));
    // The marker is the third post, hence id 3.
    emitFromDaemon("ActionInvoked", "us", "[<uint32 3>, <'go'>]");
    // Had the choice after closing been let through, it would be the second response and the
    // comparison below would fail on it.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return heard().size() >= 2; }));
    const std::vector<NotificationResponse> expected = {{"update", "open"}, {"marker", "go"}};
    EXPECT_EQ(heard(), expected);
}

// The bus is there but nobody owns the service's name, so connecting succeeds and the first method
// call fails. That is why callFailed is expected and not busUnavailable, on both posting paths.
TEST_F(NotificationCenterTest, PostingWithoutADaemonIsAnError) {
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    for (const bool withActions : {false, true}) {
        SCOPED_TRACE(withActions ? "over the kept connection" : "over a connection of its own");
        NotificationRequest request{.title = "t", .body = "b"};
        if (withActions) request.actions = {{"open", "Open"}};
        const auto error = thrownBy([&] { center.post(request); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->errorCode(), UserNotificationError::Code::callFailed);
    }
}

} // namespace
} // namespace platform::usernotifications
