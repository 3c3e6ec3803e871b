// The real session layer against python3-dbusmock: logind and UPower on a
// private system bus, the screen saver and Mutter on a private session bus,
// Do Not Disturb through GSettings' memory backend.

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "platform/session/LinuxSystemSession.hpp"
#include "platform/session/tests/SessionTestSupport.hpp"
#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <filesystem>
#include <unistd.h>

namespace platform::session {
namespace {

using testing::describe;
using WexTesting::BusKind;
using WexTesting::callOnBus;

constexpr auto kLogin = "org.freedesktop.login1";
constexpr auto kLoginPath = "/org/freedesktop/login1";
// Ends in a dot so that a method name can be appended directly. These methods drive the mock
// itself and are not part of the mocked service.
constexpr auto kMock = "org.freedesktop.DBus.Mock.";

// Gives each test a private system bus and a private session bus, both empty. A test starts the
// mocks it needs, usually calls makeSession() after them, then changes the mocks and waits for the
// events as short texts. A test that calls makeSession() first is checking how the layer copes
// with a service that is missing or comes later.
class SessionOnBuses : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder_.path() / "system");
        std::filesystem::create_directories(folder_.path() / "session");
        system_.emplace(folder_.path() / "system", "", BusKind::system);
        session_.emplace(folder_.path() / "session", "", BusKind::session);
        // Removes the id of the login that runs the tests, which would otherwise decide which
        // session is looked up. Tests that want the lookup by id set it themselves, before
        // makeSession().
        environment_.set("XDG_SESSION_ID", std::nullopt);
    }
    void TearDown() override {
        // The layer goes first, then the services, then the buses, so that the teardown is not
        // seen by a living layer as services and buses being lost.
        session.reset();
        mocks_.clear();
        EXPECT_TRUE(session_->stop());
        EXPECT_TRUE(system_->stop());
    }

    void startMock(const std::string& name, const std::string& parameters, BusKind bus) {
        mocks_.push_back(std::make_unique<WexTesting::DBusMock>(name, parameters, bus));
    }
    void startObject(const WexTesting::DBusMock::Object& object, BusKind bus) {
        mocks_.push_back(std::make_unique<WexTesting::DBusMock>(object, bus));
    }
    // Calls until the service answers (it is starting).
    void callWhenUp(BusKind bus, const std::string& destination, const std::string& path, const std::string& method,
                    const std::vector<std::string>& arguments) {
        // A call to a name nobody owns yet throws, which counts as "try again". The assertion
        // returns only from this helper, so after a time-out the calling test still runs on.
        ASSERT_TRUE(WexTesting::waitUntil([&] {
            try {
                callOnBus(bus, destination, path, method, arguments);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        })) << method;
    }
    // logind with session c1 of this user, active.
    void startLogind(const std::string& sessionId = "c1") {
        startMock("logind", "{}", BusKind::system);
        // Also serves as the wait for logind to come up. Arguments are GVariant text, hence the
        // inner quotes and the uint32: a bare number would be an int32, which does not fit the
        // user id's type.
        callWhenUp(BusKind::system, kLogin, kLoginPath, std::string(kMock) + "AddSession",
                   {"'" + sessionId + "'", "'seat0'", "uint32 " + std::to_string(::getuid()), "'user'", "true"});
    }
    void emitOnLogind(const std::string& path, const std::string& interface, const std::string& name,
                      const std::string& signature, const std::string& arguments) {
        // EmitSignal takes the signal's arguments as an array of variants, so one boolean is
        // "[<true>]" with signature "b". The mock sends it from the connection that owns logind's
        // name, so the layer accepts it.
        callOnBus(BusKind::system, kLogin, path, std::string(kMock) + "EmitSignal",
                  {"'" + interface + "'", "'" + name + "'", "'" + signature + "'", arguments});
    }

    void makeSession(std::string notificationsSchema = "org.gnome.desktop.notifications") {
        session = makeLinuxSystemSession({.queue = &queue_, .notificationsSchema = std::move(notificationsSchema)});
        // Runs on queue_, not on the test's thread, so tests wait on the inbox. A session event
        // reads like "session:a0l1i1": not active, locked, idle.
        token_ = session->observe([this](const SessionEvent& event) { events.push(describe(event)); });
    }
    // The events once the last one is `last`.
    std::vector<std::string> eventsUntil(const std::string& last) {
        // Gives all events since the start of the test, not just the new ones, and is satisfied at
        // once if the last one already matches. Waiting twice for "saver:1" therefore works only
        // with another event, such as "saver:0", awaited in between.
        return events.waitUntil([&](const auto& values) { return !values.empty() && values.back() == last; });
    }

    WexTesting::TemporaryFolder folder_;
    WexTesting::ScopedEnvironment environment_;
    std::optional<WexTesting::PrivateSessionBus> system_;
    std::optional<WexTesting::PrivateSessionBus> session_;
    std::vector<std::unique_ptr<WexTesting::DBusMock>> mocks_;
    // The session gets a pointer to this queue, so it is declared first and destroyed after it.
    platform::dispatch::DispatchQueue queue_{"SessionEvents"};
    std::shared_ptr<SystemSession> session;
    WexBase::Cancellable token_;
    WexTesting::Inbox<std::string> events;
};

TEST_F(SessionOnBuses, FollowsOurSessionsHintsAndSignals) {
    environment_.set("XDG_SESSION_ID", "c1");
    startLogind();
    makeSession();
    ASSERT_TRUE(session->sessionState().has_value());
    EXPECT_EQ(*session->sessionState(), (SessionState{.active = true, .lockedHint = false, .idleHint = false}));

    const std::string path = "/org/freedesktop/login1/session/c1";
    callOnBus(BusKind::system, kLogin, path, "org.freedesktop.login1.Session.SetLockedHint", {"true"});
    callOnBus(BusKind::system, kLogin, path, "org.freedesktop.login1.Session.Lock");
    callOnBus(BusKind::system, kLogin, path, "org.freedesktop.login1.Session.Unlock");
    // Two properties changed in one signal must give one event. Two events would put
    // "session:a1l1i1" or "session:a0l1i0" into the list before the final state.
    callOnBus(BusKind::system, kLogin, path, std::string(kMock) + "UpdateProperties",
              {"'org.freedesktop.login1.Session'", "{'IdleHint': <true>, 'Active': <false>}"});
    // The last state still has l1 although Unlock came before it: Lock and Unlock are passed on as
    // signals, and the hint changes only through the property.
    EXPECT_EQ(eventsUntil("session:a0l1i1"),
              (std::vector<std::string>{"session:a1l1i0", "lock", "unlock", "session:a0l1i1"}));
    EXPECT_EQ(*session->sessionState(), (SessionState{.active = false, .lockedHint = true, .idleHint = true}));
}

TEST_F(SessionOnBuses, SleepAndShutdownSignalsForgedByAnotherConnectionChangeNothing) {
    startLogind();
    makeSession();
    // gdbus emits from a connection of its own, which does not own logind's name.
    for (const std::string member : {"PrepareForSleep", "PrepareForShutdown"}) {
        platform::posix::SpawnOptions forged;
        forged.arguments = {"/usr/bin/gdbus", "emit", "--system", "--object-path", kLoginPath,
                            "--signal", "org.freedesktop.login1.Manager." + member, "true"};
        ASSERT_EQ(platform::posix::ChildProcess::run(forged).status.value, 0);
    }
    emitOnLogind(kLoginPath, "org.freedesktop.login1.Manager", "PrepareForSleep", "b", "[<true>]");
    emitOnLogind(kLoginPath, "org.freedesktop.login1.Manager", "PrepareForSleep", "b", "[<false>]");
    emitOnLogind(kLoginPath, "org.freedesktop.login1.Manager", "PrepareForShutdown", "b", "[<true>]");
    // The whole list is compared, so a forged signal that got through would show as an extra
    // entry. Had both counted, the list would begin "sleep:1", "shutdown:1" and the wait would end
    // there.
    EXPECT_EQ(eventsUntil("shutdown:1"), (std::vector<std::string>{"sleep:1", "sleep:0", "shutdown:1"}));
}

TEST_F(SessionOnBuses, FindsTheSessionByProcessElseTheUsersDisplaySession) {
    // Two sessions of the same user, of which only c3 will be locked, so lockedHint tells which
    // one the layer found. SetUp() has removed XDG_SESSION_ID, so the lookup by id is out of play.
    startLogind("c2");
    callOnBus(BusKind::system, kLogin, kLoginPath, std::string(kMock) + "AddSession",
              {"'c3'", "'seat0'", "uint32 " + std::to_string(::getuid()), "'user'", "true"});
    callOnBus(BusKind::system, kLogin, "/org/freedesktop/login1/session/c3", "org.freedesktop.login1.Session.SetLockedHint",
              {"true"});
    // Display is a pair of session id and object path, which is why the variant holds a structure.
    callOnBus(BusKind::system, kLogin, "/org/freedesktop/login1/user/" + std::to_string(::getuid()),
              "org.freedesktop.DBus.Properties.Set",
              {"'org.freedesktop.login1.User'", "'Display'", "<('c3', objectpath '/org/freedesktop/login1/session/c3')>"});
    // The template's GetUser adds a number to a text; answer as logind does.
    callOnBus(BusKind::system, kLogin, kLoginPath, std::string(kMock) + "AddMethod",
              {"'org.freedesktop.login1.Manager'", "'GetUser'", "'u'", "'o'",
               "'ret = \"/org/freedesktop/login1/user/%d\" % args[0]'"});
    makeSession();
    // No GetSessionByPID: the Display session (c3, locked).
    EXPECT_EQ(session->sessionState().value_or(SessionState{}).lockedHint, true);

    // Until now the mock had no such method, so the lookup by process failed. From here it answers
    // c2, which must win over the Display session, still c3.
    callOnBus(BusKind::system, kLogin, kLoginPath, std::string(kMock) + "AddMethod",
              {"'org.freedesktop.login1.Manager'", "'GetSessionByPID'", "'u'", "'o'",
               "'ret = \"/org/freedesktop/login1/session/c2\"'"});
    // A new layer is made because this one has already settled on c3, and logind does not restart
    // here to make it look again.
    session.reset();
    makeSession();
    // The fallback is locked on purpose: if no session were found, the check would fail instead of
    // passing by accident.
    EXPECT_EQ(session->sessionState().value_or(SessionState{.lockedHint = true}).lockedHint, false);
}

TEST_F(SessionOnBuses, ListsLogindsInhibitorsAndFailsWithoutLogind) {
    makeSession();
    // With no logind on the bus this must throw, not return an empty list, which would mean that
    // nothing is inhibited.
    EXPECT_THROW((void)session->listInhibitors(), SessionError);

    startLogind();
    auto connection = sdbus::createSystemBusConnection();
    auto proxy = sdbus::createProxy(*connection, kLogin, kLoginPath);
    // logind keeps an inhibitor only while its descriptor is open, so this has to stay in scope
    // until the list has been read.
    sdbus::UnixFd held;
    proxy->callMethod("Inhibit")
        .onInterface("org.freedesktop.login1.Manager")
        .withArguments(std::string("idle"), std::string("player"), std::string("ZorPlay active"), std::string("block"))
        .storeResultsTo(held);
    // The same layer that just failed now answers, because each reading asks logind afresh.
    const auto inhibitors = session->listInhibitors();
    ASSERT_EQ(inhibitors.size(), 1u);
    EXPECT_EQ(inhibitors[0].what, "idle");
    EXPECT_EQ(inhibitors[0].why, "ZorPlay active");
    EXPECT_EQ(inhibitors[0].mode, "block");
}

TEST_F(SessionOnBuses, FollowsTheScreenSaverInChargeAcrossRestarts) {
    startMock("gnome_screensaver", "{}", BusKind::session);
    // Waits for the mock and at the same time fixes the starting value as inactive, so that the
    // switch to active below is a change and gives an event.
    ASSERT_TRUE(WexTesting::waitUntil([&] {
        try {
            callOnBus(BusKind::session, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver.SetActive",
                      {"false"});
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }));
    makeSession();
    callOnBus(BusKind::session, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver.SetActive",
              {"true"});
    EXPECT_EQ(eventsUntil("saver:1"), std::vector<std::string>{"saver:1"});
    EXPECT_TRUE(session->isScreenSaverActive());

    mocks_.clear(); // the screen saver goes away: no screen saver runs
    EXPECT_EQ(eventsUntil("saver:0"), (std::vector<std::string>{"saver:1", "saver:0"}));

    // The freedesktop name takes over; its signals count.
    startObject({"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
                BusKind::session);
    // The signal below makes the event, but isScreenSaverActive() asks GetActive, so the mock
    // needs both to agree. Until this method exists the service gives no reading, which counts as
    // inactive and sends nothing new after "saver:0".
    callWhenUp(BusKind::session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
               std::string(kMock) + "AddMethod", {"''", "'GetActive'", "''", "'b'", "'ret = True'"});
    callOnBus(BusKind::session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
              std::string(kMock) + "EmitSignal", {"'org.freedesktop.ScreenSaver'", "'ActiveChanged'", "'b'", "[<true>]"});
    EXPECT_EQ(eventsUntil("saver:1"), (std::vector<std::string>{"saver:1", "saver:0", "saver:1"}));
    EXPECT_TRUE(session->isScreenSaverActive());
}

// The session bus goes away under the layer: the process stays, one line is
// logged, the screen saver reads as gone, and logind's signals on the system
// bus keep coming.
TEST_F(SessionOnBuses, LosingTheSessionBusLeavesTheSystemBusFollowed) {
    // Set up before the layer starts, so that its line about the lost bus cannot be missed.
    WexTesting::LogLines log;
    environment_.set("XDG_SESSION_ID", "c1");
    startLogind();
    startMock("gnome_screensaver", "{}", BusKind::session);
    // Active before the layer is made, so that losing the bus changes the value to its fallback
    // and an event is due.
    callWhenUp(BusKind::session, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver.SetActive",
               {"true"});
    makeSession();
    EXPECT_TRUE(session->isScreenSaverActive());

    // TearDown() stops this bus again and expects true then as well.
    EXPECT_TRUE(session_->stop());
    // The daemon may tell of the screen saver's going while it shuts down,
    // before the connection closes: either way the value changes once.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return log.contains("Lost the session bus"); }));
    EXPECT_EQ(eventsUntil("saver:0"), std::vector<std::string>{"saver:0"});
    EXPECT_FALSE(session->isScreenSaverActive());
    // Sent after the loss was logged, so its arrival shows that the system bus has a loop that is
    // still running.
    emitOnLogind(kLoginPath, "org.freedesktop.login1.Manager", "PrepareForSleep", "b", "[<true>]");
    EXPECT_EQ(eventsUntil("sleep:1"), (std::vector<std::string>{"saver:0", "sleep:1"}));
    EXPECT_TRUE(session->sessionState().has_value()) << "logind still answers";
    EXPECT_EQ(log.linesHolding("Lost the session bus"), 1u);
    EXPECT_EQ(log.linesHolding("Lost the system bus"), 0u);
}

TEST_F(SessionOnBuses, DisplayPowerFromMuttersPowerSaveMode) {
    const std::string mutter = "org.gnome.Mutter.DisplayConfig";
    const std::string path = "/org/gnome/Mutter/DisplayConfig";
    startObject({mutter, path, mutter}, BusKind::session);
    callWhenUp(BusKind::session, mutter, path, std::string(kMock) + "AddProperty",
               {"'" + mutter + "'", "'PowerSaveMode'", "<int32 0>"});
    makeSession();
    EXPECT_EQ(session->displayPower(), DisplayPower::on);
    // Ordered so that each value differs from the one before. With 1 and 2 side by side, both off,
    // the second would send nothing and the count at the end would be four instead of five.
    const struct {
        int mode;
        const char* event;
    } cases[] = {{3, "display:off"}, {0, "display:on"}, {1, "display:off"}, {-1, "display:unknown"}, {2, "display:off"}};
    for (const auto& c : cases) {
        callOnBus(BusKind::session, mutter, path, std::string(kMock) + "UpdateProperties",
                  {"'" + mutter + "'", "{'PowerSaveMode': <int32 " + std::to_string(c.mode) + ">}"});
        EXPECT_EQ(eventsUntil(c.event).back(), c.event) << c.mode;
    }
    // One event for each mode, and none for the first reading of 0.
    EXPECT_EQ(events.values().size(), std::size(cases));
}

TEST_F(SessionOnBuses, WithoutMutterTheDisplayIsOffOnlyWithTheLidClosedAndUndocked) {
    startLogind();
    callOnBus(BusKind::system, kLogin, kLoginPath, std::string(kMock) + "AddProperty",
              {"'org.freedesktop.login1.Manager'", "'Docked'", "<false>"});
    makeSession();
    EXPECT_EQ(session->displayPower(), DisplayPower::on); // no UPower: never off
    // The lid is closed from the start, so no lid change is ever signalled: the event has to come
    // from UPower's name appearing on the bus.
    startMock("upower", R"({"LidIsClosed": true})", BusKind::system);
    EXPECT_EQ(eventsUntil("display:off").back(), "display:off");
    // The lid stays closed; a change of Docked alone must bring the display back on.
    callOnBus(BusKind::system, kLogin, kLoginPath, std::string(kMock) + "UpdateProperties",
              {"'org.freedesktop.login1.Manager'", "{'Docked': <true>}"});
    EXPECT_EQ(eventsUntil("display:on").back(), "display:on");
    EXPECT_EQ(session->displayPower(), DisplayPower::on);
}

TEST_F(SessionOnBuses, DoNotDisturbIsTheDesktopsBannersSwitchedOff) {
    GSettings* settings = g_settings_new("org.gnome.desktop.notifications");
    // Written before the layer starts, so that its first reading is off and the switch below is a
    // change.
    g_settings_set_boolean(settings, "show-banners", TRUE);
    makeSession();
    EXPECT_FALSE(session->isDoNotDisturbEnabled());
    // The sense is inverted: banners off means Do Not Disturb on.
    g_settings_set_boolean(settings, "show-banners", FALSE);
    EXPECT_EQ(eventsUntil("dnd:1"), std::vector<std::string>{"dnd:1"});
    EXPECT_TRUE(session->isDoNotDisturbEnabled());
    g_settings_set_boolean(settings, "show-banners", TRUE);
    EXPECT_EQ(eventsUntil("dnd:0"), (std::vector<std::string>{"dnd:1", "dnd:0"}));
    g_object_unref(settings);
}

TEST_F(SessionOnBuses, WithoutTheDesktopsSchemaDoNotDisturbIsTheNotificationServersInhibited) {
    // An unknown schema makes the layer pass over GSettings and ask the notification server
    // instead.
    makeSession("org.wexlo.no-such-schema");
    EXPECT_FALSE(session->isDoNotDisturbEnabled()); // no server: off
    startMock("notification_daemon", "{}", BusKind::session);
    const std::string name = "org.freedesktop.Notifications";
    const std::string path = "/org/freedesktop/Notifications";
    // The property starts as false, so the update that follows is a real change from off to on.
    callWhenUp(BusKind::session, name, path, std::string(kMock) + "AddProperty", {"'" + name + "'", "'Inhibited'", "<false>"});
    callOnBus(BusKind::session, name, path, std::string(kMock) + "UpdateProperties", {"'" + name + "'", "{'Inhibited': <true>}"});
    EXPECT_EQ(eventsUntil("dnd:1").back(), "dnd:1");
    EXPECT_TRUE(session->isDoNotDisturbEnabled());
    mocks_.clear(); // the server goes away: off again
    EXPECT_EQ(eventsUntil("dnd:0").back(), "dnd:0");
}

} // namespace
} // namespace platform::session
