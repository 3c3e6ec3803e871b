// The systemd user agent against python3-dbusmock's systemd template on a
// private session bus, with the unit-file methods added per test.

#include "platform/loginagent/LoginAgentChooser.hpp"
#include "platform/loginagent/SystemdUserAgent.hpp"

#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

using namespace platform::loginagent;
using namespace WexTesting;

namespace {

constexpr const char* kSystemd = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
// Ends in a dot because the mock's method names, such as AddMethod, are appended directly.
constexpr const char* kMock = "org.freedesktop.DBus.Mock.";
constexpr const char* kUnit = "wexlo-helper.service";

// Wraps an argument in single quotes without escaping, so the text must hold none itself. The
// Python snippets passed through here use double quotes for that reason.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

class SystemdUserAgentTest : public ::testing::Test {
protected:
    SystemdUserAgentTest() : bus_(folder_.path(), "") {}

    // Brings up the mocked manager; a test that wants a bus without one just doesn't call this. A
    // failing ASSERT_TRUE returns from this helper only, and the test body goes on.
    void startManager() {
        mock_.emplace("systemd", "{}", BusKind::session);
        // The mock is a separate process and needs time to appear on the bus; the calls below
        // would fail if sent before it answers.
        ASSERT_TRUE(callWhenUp(BusKind::session, kSystemd, kManagerPath, "org.freedesktop.DBus.Properties.GetAll",
                               {"'org.freedesktop.systemd1.Manager'"}));
        callOnBus(BusKind::session, kSystemd, kManagerPath, std::string(kMock) + "AddMockUnit", {quoted(kUnit)});
        // Signatures are D-Bus type codes: "asbb" takes a string array and two booleans, "ba(sss)"
        // returns a boolean and a list of string triples. Two return values need a tuple, hence
        // (True, []); the empty list reports no changed files.
        addMethod("EnableUnitFiles", "asbb", "ba(sss)", "ret = (True, [])");
        addMethod("LinkUnitFiles", "asbb", "a(sss)", "ret = []");
        addMethod("DisableUnitFiles", "asb", "a(sss)", "ret = []");
        addMethod("UnmaskUnitFiles", "asb", "a(sss)", "ret = []");
        // Empty code makes a method that does nothing but still appears in the call log.
        addMethod("Reload", "", "", "");
        addMethod("Subscribe", "", "", "");
    }

    // Adding a name again replaces the earlier method, which lets a test change the manager's
    // answer while the same agent stays connected.
    void addMethod(const std::string& name, const std::string& in, const std::string& out, const std::string& code) {
        callOnBus(BusKind::session, kSystemd, kManagerPath, std::string(kMock) + "AddMethod",
                  {"'org.freedesktop.systemd1.Manager'", quoted(name), quoted(in), quoted(out), quoted(code)});
    }

    // A job method whose job ends with `result`, announced before the call returns.
    void addJobMethod(const std::string& name, const std::string& result) {
        // The number 77 appears both in the job path and in the signal, so the agent can match the
        // two; args[0] is the unit name it passed. As the signal goes out before the reply, an
        // agent that began listening only after learning its job's path would miss the end.
        addMethod(name, "ss", "o",
                  "ret = \"/org/freedesktop/systemd1/job/77\"; "
                  "self.EmitSignal(\"org.freedesktop.systemd1.Manager\", \"JobRemoved\", \"uoss\", "
                  "[dbus.UInt32(77), ret, args[0], \"" + result + "\"])");
    }

    // Returns the whole call log as text. Tests compare find() positions in it to check order, and
    // a missing name gives npos, which is larger than any position.
    std::string calls() { return callOnBus(BusKind::session, kSystemd, kManagerPath, std::string(kMock) + "GetCalls"); }

    // Unit name and timeout are set here over whatever the caller passed; the other options stay.
    // The result can be null, so tests assert it before use.
    std::shared_ptr<SystemdUserAgent> connect(SystemdUserAgent::Options options = {}) {
        options.unitName = kUnit;
        options.callTimeout = std::chrono::seconds(5);
        return SystemdUserAgent::connect(std::move(options));
    }

    // Declaration order matters: the bus is built from the folder's path, and destruction runs
    // backwards, so the mock ends before its bus and the bus before its folder.
    TemporaryFolder folder_;
    PrivateSessionBus bus_;
    std::optional<DBusMock> mock_;
};

TEST_F(SystemdUserAgentTest, StatusFollowsTheUnitFileState) {
    startManager();
    const auto agent = connect();
    ASSERT_TRUE(agent);
    // The first part of each pair is the Python body of the mocked GetUnitFileState, so a row can
    // return a state or raise an error.
    const std::vector<std::pair<std::string, LoginAgentStatus>> cases = {
        {"ret = \"enabled\"", LoginAgentStatus::enabled},
        {"ret = \"enabled-runtime\"", LoginAgentStatus::enabled},
        {"ret = \"disabled\"", LoginAgentStatus::notRegistered},
        {"ret = \"linked\"", LoginAgentStatus::notRegistered},
        {"ret = \"linked-runtime\"", LoginAgentStatus::notRegistered},
        {"ret = \"masked\"", LoginAgentStatus::requiresApproval},
        {"ret = \"masked-runtime\"", LoginAgentStatus::requiresApproval},
        {"ret = \"static\"", LoginAgentStatus::unknown},
        {"ret = \"bad\"", LoginAgentStatus::unknown},
        {"raise dbus.exceptions.DBusException(\"no unit\", name=\"org.freedesktop.systemd1.NoSuchUnit\")",
         LoginAgentStatus::notFound},
    };
    // One agent serves all rows, so status() has to ask the manager each time; a remembered answer
    // would fail from the third row on, where enabled gives way to disabled.
    for (const auto& [code, expected] : cases) {
        addMethod("GetUnitFileState", "s", "s", code);
        EXPECT_EQ(agent->status(), expected) << code;
    }
    // Only the NoSuchUnit error means notFound. Another D-Bus error must surface as an exception
    // and not be passed off as a status.
    addMethod("GetUnitFileState", "s", "s", "raise dbus.exceptions.DBusException(\"denied\", name=\"org.example.Denied\")");
    EXPECT_THROW(agent->status(), LoginAgentError);
}

TEST_F(SystemdUserAgentTest, RegisterLinksEnablesReloadsAndStartsTheUnit) {
    startManager();
    SystemdUserAgent::Options options;
    // No file is created at this path: the mocked LinkUnitFiles doesn't look at it, and the test
    // only checks that the path was sent.
    options.unitFileToLink = folder_.path() / kUnit;
    const auto agent = connect(options);
    ASSERT_TRUE(agent);
    agent->registerAgent();

    const auto log = calls();
    EXPECT_LT(log.find("Subscribe"), log.find("StartUnit")) << "job ends are only sent to subscribers";
    const auto link = log.find("LinkUnitFiles"), enable = log.find("EnableUnitFiles"), reload = log.find("Reload"),
               start = log.find("StartUnit");
    // Guards the comparisons below: with start at npos the last one would pass for a call never
    // made. Once start is found, the chain link < enable < reload < start proves the other three
    // were found too.
    ASSERT_NE(start, std::string::npos) << log;
    EXPECT_LT(link, enable);
    EXPECT_LT(enable, reload);
    EXPECT_LT(reload, start);
    EXPECT_NE(log.find((folder_.path() / kUnit).string()), std::string::npos) << log;
}

TEST_F(SystemdUserAgentTest, JobsThatEndOtherThanDoneFail) {
    startManager();
    const auto agent = connect();
    ASSERT_TRUE(agent);
    // These replace the template's own job methods, so the test decides how each job ends.
    addJobMethod("StartUnit", "failed");
    addJobMethod("RestartUnit", "done");
    // Caught by hand because EXPECT_THROW could not look at the error's code and at the job result
    // quoted in its text.
    try {
        agent->registerAgent();
        ADD_FAILURE() << "a failed start job must fail the registration";
    } catch (const LoginAgentError& error) {
        EXPECT_EQ(error.code(), LoginAgentError::failed);
        EXPECT_NE(error.errorDescription().find("\"failed\""), std::string::npos) << error.errorDescription();
    }
    EXPECT_NO_THROW(agent->restartAgent());
    // The same agent now gets another ending for the same method, showing that the result is read
    // per job.
    addJobMethod("RestartUnit", "canceled");
    EXPECT_THROW(agent->restartAgent(), LoginAgentError);
}

TEST_F(SystemdUserAgentTest, UnregisterStopsThenDisables) {
    startManager();
    const auto agent = connect();
    ASSERT_TRUE(agent);
    agent->unregisterAgent();
    const auto log = calls();
    // With DisableUnitFiles known to be present, the next check also fails when StopUnit is
    // missing, since npos is not less than a real position.
    ASSERT_NE(log.find("DisableUnitFiles"), std::string::npos) << log;
    EXPECT_LT(log.find("StopUnit"), log.find("DisableUnitFiles"));
}

TEST_F(SystemdUserAgentTest, OnlyTheAdministratorsMaskBlocksForGood) {
    startManager();
    SystemdUserAgent::Options options;
    // A temporary folder takes the place of the administrator's unit folder, so the test can put a
    // mask there without touching the system.
    options.administratorUnitFolder = folder_.path() / "etc";
    std::filesystem::create_directories(options.administratorUnitFolder);
    const auto agent = connect(options);
    ASSERT_TRUE(agent);

    addMethod("GetUnitFileState", "s", "s", "ret = \"masked\"");
    // Masked, but with no link in the administrator's folder: this is the user's own mask.
    EXPECT_FALSE(agent->isBlockedByAdministrator());
    // A unit is masked by a link to /dev/null under its name.
    std::filesystem::create_symlink("/dev/null", options.administratorUnitFolder / kUnit);
    EXPECT_TRUE(agent->isBlockedByAdministrator());
    // The link is still there, yet the unit is no longer reported as masked, so it must not count
    // as blocked. Both conditions are needed.
    addMethod("GetUnitFileState", "s", "s", "ret = \"enabled\"");
    EXPECT_FALSE(agent->isBlockedByAdministrator());

    agent->unmask();
    EXPECT_NE(calls().find("UnmaskUnitFiles"), std::string::npos);
}

TEST_F(SystemdUserAgentTest, TheChoiceFallsBackToAutostartWithoutAGraphicalUserManager) {
    const auto autostartFolder = folder_.path() / "autostart";
    // A lambda, so each of the three choices below starts from identical, newly built options.
    const auto choice = [&] {
        return LoginAgentChoice{.systemd = {.unitName = kUnit, .callTimeout = std::chrono::seconds(5)},
                                .autostart = {.identifier = "org.example.Helper",
                                              .name = "Helper",
                                              .program = "/usr/bin/true",
                                              .environment = {"LAUNCH", "agent"},
                                              .autostartFolder = autostartFolder}};
    };
    const auto entry = autostartFolder / "org.example.Helper.desktop";
    std::filesystem::create_directories(autostartFolder);
    // The temporary stream closes at the end of this statement, so the entry is on disk before any
    // choice is made. The later checks need it there: it must survive the fallback and vanish once
    // the unit is chosen.
    std::ofstream(entry) << "[Desktop Entry]\n";

    // No manager on the bus.
    EXPECT_TRUE(std::dynamic_pointer_cast<AutostartAgent>(makeLoginAgentService(choice())));

    // A manager that runs no graphical session: its enabled unit is disabled.
    startManager();
    // Reported as enabled so that the fallback has something to disable; otherwise helper and
    // autostart entry could both launch.
    addMethod("GetUnitFileState", "s", "s", "ret = \"enabled\"");
    EXPECT_TRUE(std::dynamic_pointer_cast<AutostartAgent>(makeLoginAgentService(choice())));
    EXPECT_NE(calls().find("DisableUnitFiles"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(entry));

    // A graphical session: the unit, and the autostart entry goes.
    callOnBus(BusKind::session, kSystemd, kManagerPath, std::string(kMock) + "AddMockUnit", {"'graphical-session.target'"});
    // The test starts the target itself, through the template's StartUnit; adding the unit alone
    // would not make the session a running one.
    callOnBus(BusKind::session, kSystemd, kManagerPath, "org.freedesktop.systemd1.Manager.StartUnit",
              {"'graphical-session.target'", "'replace'"});
    EXPECT_TRUE(std::dynamic_pointer_cast<SystemdUserAgent>(makeLoginAgentService(choice())));
    EXPECT_FALSE(std::filesystem::exists(entry));
}

} // namespace
