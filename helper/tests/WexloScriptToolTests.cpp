// wexlo-script as a process against the scripting connection on a private
// session bus: a read, a set, a refused setting, scripting turned off
// between two calls, escaped device names and usage errors.

#include "helper/tests/ScriptCommandFixture.hpp"
#include "helper/tests/ScriptToolRun.hpp"
#include "helper/tests/ScriptingServer.hpp"

#include "helper/tools/WexloScriptTool.hpp"
#include "helper/tools/WexloScriptVerbs.hpp"

#include "platform/posix/ChildProcess.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace WexloHelper {
namespace {

using namespace Testing;
using namespace std::chrono_literals;

// Drives one server through the tool's device and set forms. The fixture holds a live device and
// one that is only remembered, so both the success and the refusal paths can be reached without
// changing it in between.
TEST(WexloScriptTool, ReadsAndSetsThroughTheScriptingConnection) {
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    ScriptingFixture fixture;
    fixture.remember("reg-live", "Live Set", address(2));
    // The bell character is here to prove escaping: asking for this name below must print the four
    // characters \x07 in place of the raw byte.
    fixture.remember("reg-away", "Away\x07Set", address(1));
    fixture.makeLive(device("feed-live", "Live Set", address(2)));
    // Only reg-live may be pinned, so pinning Live Set succeeds below while pinning Away is
    // refused with status 3.
    fixture.facts->pinnableIDs = {"reg-live"};
    // The server reads this flag through the lambda, so scripting can be turned off and on again
    // between two calls while the same server keeps running.
    std::atomic<bool> enabled{true};
    {
        // The inner scope ends the server before bus.stop() below, so its connection does not
        // outlive the bus.
        ScriptingServer server(fixture, [&enabled] { return enabled.load(); });

        auto run = runTool(bus.address(), {"device", "Live Set", "kind"});
        EXPECT_EQ(run.status, 0) << run.error;
        EXPECT_EQ(run.output, "headset\n");
        // Part of a name is enough when one device matches: live fits Live Set but not Away. The
        // device has no listening mode, and --json prints that missing value as null.
        run = runTool(bus.address(), {"--json", "device", "live", "listeningMode"});
        EXPECT_EQ(run.output, "null\n");
        // The kind that reads headset as plain text comes out as its four-letter code under
        // --json.
        run = runTool(bus.address(), {"--json", "device", "reg-live", "kind"});
        EXPECT_EQ(run.output, "\"dkhs\"\n");
        run = runTool(bus.address(), {"device", "00:11:22:33:44:01", "name"});
        EXPECT_EQ(run.output, "Away\\x07Set\n");
        // Without a property the tool prints one line for each property. The search is for a part
        // of the output, so only the run of id, name and kind is fixed here.
        run = runTool(bus.address(), {"device", "Live Set"});
        EXPECT_NE(run.output.find("id: reg-live\nname: Live Set\nkind: headset\n"), std::string::npos) << run.output;

        EXPECT_EQ(runTool(bus.address(), {"set", "Live Set", "pinned", "true"}).status, 0);
        // The name was resolved to the live device: the pinned set holds feed-live, although the
        // tool reports this device's id as reg-live.
        EXPECT_EQ(fixture.registry->pinnedIdentifiers, std::set<std::string>{"feed-live"});
        run = runTool(bus.address(), {"set", "Away", "pinned", "true"});
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.error, "wexlo-script: This device cannot be pinned.\n");
        run = runTool(bus.address(), {"device", "Kitchen", "id"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.error, "wexlo-script: Couldn't find a device matching \"Kitchen\".\n");

        enabled = false;
        EXPECT_EQ(runTool(bus.address(), {"device", "Live Set", "kind"}).status, 4);
        enabled = true;
        EXPECT_EQ(runTool(bus.address(), {"device", "Live Set", "kind"}).status, 0);

        // These three fail while the tool parses its words, before any call: name cannot be set,
        // device lacks its reference, and nan is read by strtod but is not finite.
        EXPECT_EQ(runTool(bus.address(), {"set", "Live Set", "name", "x"}).status, 64);
        EXPECT_EQ(runTool(bus.address(), {"device"}).status, 64);
        EXPECT_EQ(runTool(bus.address(), {"--timeout", "nan", "device", "x"}).status, 64);
        // The bus is still up but the scripting connection has stopped, which must give the same
        // 69 as the absent bus at the end.
        server.scripting.stop();
        EXPECT_EQ(runTool(bus.address(), {"device", "Live Set", "kind"}).status, 69);
    }
    EXPECT_TRUE(bus.stop());
    EXPECT_EQ(runTool("unix:path=" + folder.path().string() + "/none", {"device", "x", "id"}).status, 69);
}

// The command methods served over a command fixture, on its main queue,
// behind the helper's gate.
struct CommandScriptingServer {
    // The methods are added before start(), so the connection has them by the time it begins to
    // serve.
    CommandScriptingServer(ScriptCommandFixture& fixture, std::function<bool()> enabled)
        : delegate(std::make_shared<WexloScriptingAccessDelegate>(std::move(enabled))),
          scripting(gate, fixture.main) {
        gate.setDelegate(delegate);
        fixture.methods.addTo(scripting);
        scripting.start();
    }

    // The order of these members matters: scripting is constructed from gate, so gate has to be
    // declared first, and destruction in reverse order ends the connection before the gate.
    std::shared_ptr<WexloScriptingAccessDelegate> delegate;
    ScriptingAccessGate gate;
    ScriptingConnection scripting;
};

TEST(WexloScriptTool, CommandVerbsAnswerWithTheirStatus) {
    // First: the fixture points the session bus away, the private bus back.
    ScriptCommandFixture fixture;
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    // The remembered and the live device share address(1), which makes them one headset; the
    // records below name it reg-1, not live-1.
    fixture.remember("reg-1", "Studio", address(1));
    auto studio = device("live-1", "Studio", address(1));
    fixture.makeLive(studio);
    fixture.facts->listeningModes["live-1"] = {WexFoundation::ListeningMode::normal,
                                               WexFoundation::ListeningMode::noiseCancellation};
    fixture.facts->dataConnections = {"live-1"};
    fixture.favorite = studio;
    // A device that exists but is no headset: show-menu finds it and still answers with status 2.
    fixture.makeLive(device("phone", "Phone", address(4), WexFoundation::DeviceKind::mobile));
    std::atomic<bool> enabled{true};
    // One run of the tool and what it must give; name only labels a failure.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string output;
        std::string error;
    };
    // The cases run in order on one fixture, so what a command changes is still there for the next
    // one. A new case belongs where the state left by the earlier ones suits it.
    const Case cases[] = {
        {"audio: applied", {"set-listening-mode", "anc", "--device", "Studio"}, 0,
         "outcome: applied\ntarget: reg-1\nconnected: false\nlistening mode: noise cancellation\n", ""},
        {"connection: applied, as JSON", {"--json", "connect-favorite"}, 0,
         R"({"applied":true,"connected":true,"outcome":"opap","targetID":"reg-1"})"
         "\n",
         ""},
        {"connection: rejected", {"connect-nearest"}, 1,
         "outcome: rejected\nreason: Wexlo couldn't resolve a nearest headset.\n", ""},
        {"done", {"cancel-connection"}, 0, "done\n", ""},
        {"error 6, the name escaped", {"disconnect", "Bad\x1b[31mName"}, 2, "",
         "wexlo-script: Couldn't find a device matching \"Bad\\x1B[31mName\".\n"},
        {"error 9", {"toggle-spatial-audio-mode"}, 3, "", "wexlo-script: There is no current audio output route.\n"},
        {"window: error 6", {"show-menu", "Phone"}, 2, "", "wexlo-script: A device menu is only available for headsets.\n"},
        {"window: done", {"show-status"}, 0, "done\n", ""},
        {"shortcut: done", {"toggle-widgets"}, 0, "done\n", ""},
        {"shortcut: error 9", {"toggle-mic"}, 3, "",
         "wexlo-script: There is no routed headset whose microphone input can be toggled.\n"},
        {"usage: a missing device", {"connect"}, 64, "", ""},
        {"usage: a microphone state that is not on or off", {"connect", "Studio", "--microphone", "maybe"}, 64, "", ""},
        {"usage: an option of another verb", {"disconnect", "Studio", "--device", "x"}, 64, "", ""},
        {"usage: a value for a verb without one", {"connect-nearest", "Studio"}, 64, "", ""},
    };
    {
        CommandScriptingServer server(fixture, [&enabled] { return enabled.load(); });
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const auto run = runTool(bus.address(), c.arguments);
            EXPECT_EQ(run.status, c.status) << run.error;
            EXPECT_EQ(run.output, c.output);
            // A usage error prints the whole usage text, so the table leaves its error empty and
            // only the status and the empty output are checked.
            if (c.status != 64) EXPECT_EQ(run.error, c.error);
        }
        enabled = false;
        // Command verbs go through the same gate as property reads and report a closed one with
        // the same status 4.
        EXPECT_EQ(runTool(bus.address(), {"connect-favorite"}).status, 4);
        server.scripting.stop();
        EXPECT_EQ(runTool(bus.address(), {"connect-favorite"}).status, 69);
    }
    EXPECT_TRUE(bus.stop());
}

// The manual page and --help list the verbs and say where scripting is turned on.
TEST(WexloScriptTool, TheManualPageAndHelpListEveryVerbAndTheSwitch) {
    // Called in this process: --help returns before anything touches a bus, so no server is
    // needed.
    std::ostringstream out, err;
    EXPECT_EQ(runWexloScriptTool({"--help"}, out, err), 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_NE(out.str().find("turn on " + WexloScriptingAccessDelegate::switchLocation() + "."), std::string::npos) << out.str();
    for (const auto& verb : wexloScriptVerbs()) EXPECT_NE(out.str().find(verb.name), std::string::npos) << verb.name;

    const auto page = wexloScriptManPage();
    // roff writes the dash in the program's name as \-.
    EXPECT_NE(page.find("Wexlo Settings → General → Security → Allow wexlo\\-script and other programs to control Wexlo"),
              std::string::npos);
    for (const auto& verb : wexloScriptVerbs()) {
        std::string escaped;
        // Repeats the page's own dash escaping, since a verb such as show-menu stands there as
        // show\-menu.
        for (const char c : verb.name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find(".B " + escaped), std::string::npos) << verb.name;
    }
    // The newlines on both sides match a whole line, so a status counts only when it has its own
    // entry under .B.
    for (const auto* status : {"\n.B 0\n", "\n.B 1\n", "\n.B 2\n", "\n.B 3\n", "\n.B 4\n", "\n.B 64\n", "\n.B 69\n"}) {
        EXPECT_NE(page.find(status), std::string::npos) << status;
    }
}

TEST(WexloScriptTool, EscapesControlCharacters) {
    EXPECT_EQ(escapingControlCharacters("a\nb\x1b[31m\x7f"), "a\\x0Ab\\x1B[31m\\x7F");
    // The two UTF-8 bytes of the accented letter are above 0x7F and must pass through unchanged.
    EXPECT_EQ(escapingControlCharacters("Café"), "Café");
}

} // namespace
} // namespace WexloHelper
