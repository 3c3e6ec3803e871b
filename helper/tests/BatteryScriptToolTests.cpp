// wexlo-script's application, battery-alert and count verbs as a process
// against the scripting connection on a private session bus.

#include "helper/tests/BatteryScriptingFixture.hpp"
#include "helper/tests/ScriptToolRun.hpp"

#include "helper/Scripting/WexloScriptingAccessDelegate.hpp"

#include "platform/posix/ChildProcess.hpp"
#include "testing/PrivateSessionBus.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

namespace WexloHelper {
namespace {

using namespace Testing;
using namespace WexFoundation;
using namespace std::chrono_literals;

// The commands and the application's methods of a battery fixture, on its
// main queue, with scripting on.
struct BatteryScriptingServer {
    // The delegate's function returns true, which keeps scripting on. The commands are built on
    // the fixture's main queue and application, so the fixture has to outlive this object.
    explicit BatteryScriptingServer(BatteryScriptingFixture& fixture)
        : delegate(std::make_shared<WexloScriptingAccessDelegate>([] { return true; })),
          scripting(gate, fixture.main),
          application(*fixture.application) {
        gate.setDelegate(delegate);
        fixture.methods.addTo(scripting);
        application.addTo(scripting);
        // Started last, once both sets of methods are added, so that no call can arrive before its
        // method exists.
        scripting.start();
    }

    // Members are built in this order and destroyed in reverse: the gate must exist before the
    // connection that takes it, and outlives it.
    std::shared_ptr<WexloScriptingAccessDelegate> delegate;
    ScriptingAccessGate gate;
    ScriptingConnection scripting;
    ScriptingApplicationCommands application;
};

// Every runTool call is a new process, so a rule set by one run and read by the next must have
// been kept on the helper's side.
TEST(WexloScriptTool, ReadsSnapshotsAndCountsAndStoresAlertRules) {
    // First: the fixture points the session bus away, the private bus back.
    BatteryScriptingFixture fixture;
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    // The record and the live device below are joined by address 1, which is why the tool prints
    // "buds" and not "buds-live".
    fixture.rememberHeadset("buds", "Buds1,1", 1);
    auto live = device("buds-live", "Buds", address(1));
    live.model = "Buds1,1";
    live.productId = kBudsProductID;
    // Two buds with the same level and charging state come out as one combined entry, so three
    // batteries give two snapshots: the case at 25 and the buds at 50, as percentages.
    live.batteries = {Battery(Battery::Position::leftBud, 0.5, false), Battery(Battery::Position::rightBud, 0.5, false),
                      Battery(Battery::Position::chargingCase, 0.25, true)};
    fixture.makeLive(live);
    // Remembered but never made live: it is missing from the snapshots and from "devices --live",
    // yet it counts among the devices.
    fixture.rememberHeadset("head", "Head1,1", 2);
    {
        // The inner block destroys the server before the bus is stopped.
        BatteryScriptingServer server(fixture);

        auto run = runTool(bus.address(), {"--json", "snapshots"});
        ASSERT_EQ(run.status, 0) << run.error;
        const auto snapshots = nlohmann::json::parse(run.output);
        ASSERT_EQ(snapshots.size(), 1u);
        EXPECT_EQ(snapshots[0]["id"], "buds");
        EXPECT_EQ(snapshots[0]["kind"], "dkhs");
        EXPECT_FALSE(snapshots[0].contains("listeningMode"));
        EXPECT_EQ(snapshots[0]["batterySnapshots"],
                  nlohmann::json::parse(R"([{"chargingState":"bsch","level":25.0,"low":false,"position":"bpcc","unreliable":false},
                                            {"chargingState":"bsds","level":50.0,"low":false,"position":"bpcb","unreliable":false}])"));
        // A low and a charged alert for the buds, and the same two for the case.
        EXPECT_EQ(snapshots[0]["batteryAlertSnapshots"].size(), 4u);

        // The buds share one rule, so setting it through the right bud changes the alert that is
        // listed below under "bplb".
        run = runTool(bus.address(), {"set-low-alert", "buds", "--threshold", "12", "--part", "right bud"});
        EXPECT_EQ(run.status, 0) << run.error;
        EXPECT_EQ(run.output, "done\n");
        run = runTool(bus.address(), {"--json", "alerts", "buds"});
        ASSERT_EQ(run.status, 0) << run.error;
        const auto alerts = nlohmann::json::parse(run.output);
        EXPECT_EQ(alerts[0]["threshold"], 12.0);
        EXPECT_EQ(alerts[0]["enabled"], true);
        EXPECT_EQ(alerts[0]["position"], "bplb");
        EXPECT_EQ(alerts[0]["objectSpecifier"], nlohmann::json::parse(R"({"device":"buds","index":0,"key":"batteryAlerts"})"));

        run = runTool(bus.address(), {"set-alert", "buds", "0", "enabled", "false"});
        EXPECT_EQ(run.status, 0) << run.error;
        // No alert may be left enabled: index 0 was the one turned on, and the other three were
        // not touched.
        EXPECT_EQ(runTool(bus.address(), {"--json", "alerts", "buds"}).output.find("\"enabled\":true"), std::string::npos);
        // Four alerts make 0 to 3 the valid indexes, so 9 is refused by number and not as a usage
        // error.
        run = runTool(bus.address(), {"set-alert", "buds", "9", "threshold", "5"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.error, "wexlo-script: Invalid argument: index\n");
        run = runTool(bus.address(), {"set-low-alert", "buds", "--threshold", "5", "--part", "lefty"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.error, "wexlo-script: Invalid argument: part\n");

        // The alerts add up across devices: four for the buds and two for the headset, whose case
        // alerts are not listed because it reports no case battery. It need not be live to be
        // counted.
        const struct {
            std::vector<std::string> arguments;
            std::string output;
        } counts[] = {
            {{"count", "batteries", "of", "buds"}, "2\n"},
            {{"count", "alerts", "of", "buds", "head"}, "6\n"},
            {{"count", "devices"}, "2\n"},
        };
        for (const auto& count : counts) {
            run = runTool(bus.address(), count.arguments);
            EXPECT_EQ(run.status, 0) << run.error;
            EXPECT_EQ(run.output, count.output) << count.arguments[1];
        }

        run = runTool(bus.address(), {"devices", "--live"});
        EXPECT_EQ(run.output, "id: buds\nname: Buds\n");
        run = runTool(bus.address(), {"set-app", "spatial-audio-mode", "fixed"});
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.error, "wexlo-script: There is no current Wexlo audio output route.\n");
        // The mode still reads off, so the refused change above left nothing behind.
        run = runTool(bus.address(), {"app"});
        EXPECT_EQ(run.output, "audioInputLockEnabled: false\ndesktopWidgetsFloating: false\nspatialAudioMode: off\n");
        // Command lines the tool can't accept exit with 64, apart from the 2 for an invalid
        // argument and the 3 for a missing route. In the last one the threshold is fine, but "yes"
        // is not taken as a value for enabled.
        for (const auto& usage : std::vector<std::vector<std::string>>{{"count", "speakers"},
                                                                      {"set-alert", "buds", "x", "threshold", "5"},
                                                                      {"set-low-alert", "buds"},
                                                                      {"set-low-alert", "buds", "--threshold", "5", "--enabled", "yes"}}) {
            EXPECT_EQ(runTool(bus.address(), usage).status, 64) << usage[0];
        }
    }
    EXPECT_TRUE(bus.stop());
}

} // namespace
} // namespace WexloHelper
