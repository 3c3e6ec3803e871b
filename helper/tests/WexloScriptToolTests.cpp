// wexlo-script as a process against the scripting connection on a private
// session bus: a read, a set, a refused setting, scripting turned off
// between two calls, escaped device names and usage errors.

#include "helper/tests/ScriptingServer.hpp"

#include "helper/tools/WexloScriptTool.hpp"

#include "platform/posix/ChildProcess.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace WexloHelper {
namespace {

using namespace Testing;
using namespace std::chrono_literals;

struct ToolRun {
    int status;
    std::string output;
    std::string error;
};

ToolRun runTool(const std::string& busAddress, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {WEXLO_SCRIPT_EXECUTABLE, "--bus", busAddress});
    // A bound for a broken run only; the tool answers at once.
    const auto result = platform::posix::ChildProcess::run({.arguments = arguments}, {.timeLimit = 60s});
    return {result.status.exited() ? result.status.value : -1, result.output, result.error};
}

TEST(WexloScriptTool, ReadsAndSetsThroughTheScriptingConnection) {
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    ScriptingFixture fixture;
    fixture.remember("reg-live", "Live Set", address(2));
    fixture.remember("reg-away", "Away\x07Set", address(1));
    fixture.makeLive(device("feed-live", "Live Set", address(2)));
    fixture.facts->pinnableIDs = {"reg-live"};
    std::atomic<bool> enabled{true};
    {
        ScriptingServer server(fixture, [&enabled] { return enabled.load(); });

        auto run = runTool(bus.address(), {"device", "Live Set", "kind"});
        EXPECT_EQ(run.status, 0) << run.error;
        EXPECT_EQ(run.output, "headset\n");
        run = runTool(bus.address(), {"--json", "device", "live", "listeningMode"});
        EXPECT_EQ(run.output, "null\n");
        run = runTool(bus.address(), {"--json", "device", "reg-live", "kind"});
        EXPECT_EQ(run.output, "\"dkhs\"\n");
        run = runTool(bus.address(), {"device", "00:11:22:33:44:01", "name"});
        EXPECT_EQ(run.output, "Away\\x07Set\n");
        run = runTool(bus.address(), {"device", "Live Set"});
        EXPECT_NE(run.output.find("id: reg-live\nname: Live Set\nkind: headset\n"), std::string::npos) << run.output;

        EXPECT_EQ(runTool(bus.address(), {"set", "Live Set", "pinned", "true"}).status, 0);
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

        EXPECT_EQ(runTool(bus.address(), {"set", "Live Set", "name", "x"}).status, 64);
        EXPECT_EQ(runTool(bus.address(), {"device"}).status, 64);
        EXPECT_EQ(runTool(bus.address(), {"--timeout", "nan", "device", "x"}).status, 64);
        server.scripting.stop();
        EXPECT_EQ(runTool(bus.address(), {"device", "Live Set", "kind"}).status, 69);
    }
    EXPECT_TRUE(bus.stop());
    EXPECT_EQ(runTool("unix:path=" + folder.path().string() + "/none", {"device", "x", "id"}).status, 69);
}

TEST(WexloScriptTool, EscapesControlCharacters) {
    EXPECT_EQ(escapingControlCharacters("a\nb\x1b[31m\x7f"), "a\\x0Ab\\x1B[31m\\x7F");
    EXPECT_EQ(escapingControlCharacters("Café"), "Café");
}

} // namespace
} // namespace WexloHelper
