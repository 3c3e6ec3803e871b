// Battery alerts raised from device changes: when a rule raises (once per
// crossing, armed again past the rule), per part and kind, and how holds keep
// alerts waiting until they end.

#include "WexUI/Alerts/BatteryAlertMonitor.hpp"

#include "WexUI/TestSupport/LiveDeviceChanges.hpp"
#include "platform/defaults/Defaults.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace WexUI {
namespace {

using WexFoundation::Battery;
using WexFoundation::BatteryAlertPartDefinition;
using WexFoundation::BatteryAlertPresentation;
using WexFoundation::Device;
using WexFoundation::ModernBatteryAlertConfiguration;
using Position = Battery::Position;
using Charge = Battery::ChargeState;
using Hold = BatteryAlertMonitor::Hold;

constexpr auto D = Charge::discharging;
constexpr auto C = Charge::charging;

BatteryAlertPartDefinition rule(double level, bool enabled = true) {
    return BatteryAlertPartDefinition(level, enabled, WexBase::Date{0});
}

// The two kinds get different presentations, defaultValue() for charged and macOS() for low, so a
// test can tell that an alert carries the one of its own kind. The constructor takes the charged
// map before the low one, the reverse of this helper's parameters. The target names "BUDS" in
// every configuration, but the tests find configurations by their map key, so other ids work too.
ModernBatteryAlertConfiguration configuration(ModernBatteryAlertConfiguration::AlertMap low,
                                              ModernBatteryAlertConfiguration::AlertMap charged = {}) {
    return ModernBatteryAlertConfiguration(
        ModernBatteryAlertConfiguration::Target({"BUDS"}, WexFoundation::WCBluetoothAddress::invalid()),
        std::move(charged), std::move(low), BatteryAlertPresentation::defaultValue(), BatteryAlertPresentation::macOS());
}

Device buds(std::vector<Battery> batteries, std::string id = "BUDS") {
    Device device;
    device.id = std::move(id);
    device.name = "Kim's Buds";
    device.batteries = std::move(batteries);
    return device;
}

// Runs a monitor whose callbacks read the fixture's own maps at the time of each call, so a test
// can change a rule or a current record between two reports. An id without a configuration gives
// nullopt. Asking for the record of an unknown id adds an empty entry to lastReported, which also
// reads as no record.
class BatteryAlertMonitorTest : public ::testing::Test {
protected:
    BatteryAlertMonitor monitor{{
        .configuration = [this](const Device& device) -> std::optional<ModernBatteryAlertConfiguration> {
            const auto found = configurations.find(device.id);
            if (found == configurations.end()) return std::nullopt;
            return found->second;
        },
        .present = [this](const BatteryAlert& alert) { presented.push_back(alert); },
        .currentRecord = [this](const std::string& id) { return lastReported[id]; },
    }};

    // Reports the device with the batteries, as a change of its last report
    // (the device's current record from then on).
    void report(std::vector<Battery> batteries, std::string id = "BUDS") {
        auto device = buds(std::move(batteries), id);
        // Empty on an id's first report, so the monitor then sees a device that appears rather
        // than one that changes.
        auto& last = lastReported[id];
        monitor.deviceChanged(liveDeviceChange(last, device));
        // Stored only after the monitor has handled the change, because the change is built from
        // the previous report and the new one.
        last = device;
    }

    std::map<std::string, ModernBatteryAlertConfiguration> configurations;
    std::map<std::string, std::optional<Device>> lastReported;
    std::vector<BatteryAlert> presented;
};

// The count is a running total for the case, not the number of alerts this step raises.
struct Step {
    double level;
    Charge charge;
    std::size_t alertsSoFar;
};

struct CrossingCase {
    const char* name;
    std::optional<ModernBatteryAlertConfiguration> configuration;
    Position position;
    std::vector<Step> steps;
};

// Walks one battery per case through a list of levels. For the low rule at 0.2 in the first case,
// 0.5 raises nothing, 0.2 raises because the bound itself counts, and 0.15 and 0.1 stay silent.
// Then 0.21 arms the rule again without raising, and 0.19 brings the second alert.
TEST_F(BatteryAlertMonitorTest, RaisesOncePerCrossingAndAgainOnlyAfterGoingBackOverTheRule) {
    // For the charged rule at 0.9, reaching 0.9 while charging raises; 1.0 and 0.95 add nothing,
    // 0.85 arms the rule again and 0.92 while charging raises the second alert. In the low case
    // with charging, 0.1 raises only once the battery discharges, and charging at 0.15 does not
    // arm the rule again, so 0.12 stays silent.
    const std::vector<CrossingCase> cases = {
        {"low: falls under, stays under, rises over and falls again", configuration({{Position::main, rule(0.2)}}),
         Position::main,
         {{0.5, D, 0}, {0.2, D, 1}, {0.15, D, 1}, {0.1, D, 1}, {0.21, D, 1}, {0.19, D, 2}, {0.05, D, 2}}},
        {"low: charging under the rule neither raises nor re-arms", configuration({{Position::main, rule(0.2)}}),
         Position::main, {{0.1, C, 0}, {0.1, D, 1}, {0.15, C, 1}, {0.12, D, 1}}},
        {"low: first seen under the rule raises", configuration({{Position::main, rule(0.2)}}), Position::main,
         {{0.1, D, 1}, {0.1, D, 1}}},
        {"charged: rises to the rule while charging, re-armed under it", configuration({}, {{Position::main, rule(0.9)}}),
         Position::main, {{0.5, C, 0}, {0.9, C, 1}, {1.0, C, 1}, {0.95, D, 1}, {0.85, D, 1}, {0.92, C, 2}}},
        {"charged: a full battery that is not charging raises nothing", configuration({}, {{Position::main, rule(0.9)}}),
         Position::main, {{1.0, D, 0}, {1.0, C, 1}}},
        {"per part: the left bud's rule ignores the case", configuration({{Position::leftBud, rule(0.3)}}),
         Position::chargingCase, {{0.1, D, 0}, {0.05, D, 0}}},
        {"disabled rule", configuration({{Position::main, rule(0.2, false)}}), Position::main, {{0.5, D, 0}, {0.1, D, 0}}},
        {"no configuration", std::nullopt, Position::main, {{0.5, D, 0}, {0.1, D, 0}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The monitor is shared by all cases, so each case uses its name as the device id. That
        // gives it a fresh last report and keeps what earlier cases raised from affecting it.
        const std::string id = test.name;
        if (test.configuration) configurations.insert_or_assign(id, *test.configuration);
        presented.clear();
        for (const auto& step : test.steps) {
            report({Battery(test.position, step.level, step.charge)}, id);
            EXPECT_EQ(presented.size(), step.alertsSoFar) << "at " << step.level;
        }
    }
}

TEST_F(BatteryAlertMonitorTest, EachPartAndKindHasItsOwnRuleAndItsOwnPresentation) {
    configurations.insert_or_assign(
        "BUDS", configuration({{Position::leftBud, rule(0.2)}, {Position::rightBud, rule(0.2)}},
                              {{Position::chargingCase, rule(1.0)}}));
    // Starts each part on the quiet side of its rule: both buds above 0.2, the case below 1.0.
    report({Battery(Position::leftBud, 0.5, D), Battery(Position::rightBud, 0.5, D), Battery(Position::chargingCase, 0.9, C)});
    // The left bud reaches 0.2 and the charging case reaches 1.0, while the right bud at 0.4 stays
    // above its rule. That makes two alerts, expected in the order low, then charged.
    report({Battery(Position::leftBud, 0.2, D), Battery(Position::rightBud, 0.4, D), Battery(Position::chargingCase, 1.0, C)});
    ASSERT_EQ(presented.size(), 2u);
    EXPECT_EQ(presented[0], (BatteryAlert{.deviceID = "BUDS", .deviceName = "Kim's Buds", .position = Position::leftBud,
                                          .kind = BatteryAlertKind::lowBattery, .level = 0.2,
                                          .presentation = BatteryAlertPresentation::macOS()}));
    EXPECT_EQ(presented[1].position, Position::chargingCase);
    EXPECT_EQ(presented[1].kind, BatteryAlertKind::charged);
    EXPECT_EQ(presented[1].presentation, BatteryAlertPresentation::defaultValue());
    // The right bud crosses later on its own; a report without the left bud keeps its state.
    report({Battery(Position::rightBud, 0.1, D)});
    // The left bud already raised at 0.2 and was absent from the report before. Had that absence
    // cleared its state, 0.1 would raise again here and the count would be four.
    report({Battery(Position::leftBud, 0.1, D), Battery(Position::rightBud, 0.1, D)});
    ASSERT_EQ(presented.size(), 3u);
    EXPECT_EQ(presented[2].position, Position::rightBud);
}

TEST_F(BatteryAlertMonitorTest, AHeldAlertShowsWhenTheHoldEndsOnlyIfItStillHolds) {
    configurations.insert_or_assign("BUDS", configuration({{Position::main, rule(0.2)}}));
    configurations.insert_or_assign("OTHER", configuration({{Position::main, rule(0.2)}}));
    // Both devices are first seen above the rule with no hold set, so the later falls are
    // crossings that happen during the holds.
    report({Battery(Position::main, 0.5, D)});
    report({Battery(Position::main, 0.5, D)}, "OTHER");

    monitor.setHeld(Hold::systemState, true);
    monitor.setHeld(Hold::doNotDisturb, true);
    report({Battery(Position::main, 0.15, D)});
    report({Battery(Position::main, 0.1, D)}, "OTHER");
    report({Battery(Position::main, 0.3, D)}, "OTHER");  // back over while held
    EXPECT_TRUE(presented.empty());
    EXPECT_TRUE(monitor.isHeld());

    // No new crossing, but the device's current record moves from 0.15 to 0.12, the level the
    // alert must show when it is released.
    report({Battery(Position::main, 0.12, D)});
    monitor.setHeld(Hold::systemState, false);
    EXPECT_TRUE(presented.empty()) << "Do Not Disturb still holds";
    // Ending the last hold releases what waits. "OTHER" crossed as well but went back to 0.3, so
    // only "BUDS" is presented.
    monitor.setHeld(Hold::doNotDisturb, false);
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].deviceID, "BUDS");
    EXPECT_DOUBLE_EQ(presented[0].level, 0.12) << "the level of the device's last report";

    // Nothing more on a further change under the rule, nor at the next hold's end.
    report({Battery(Position::main, 0.1, D)});
    // A hold that begins and ends with nothing new waiting must not bring back an alert already
    // shown.
    monitor.setHeld(Hold::focusFilter, true);
    monitor.setHeld(Hold::focusFilter, false);
    EXPECT_EQ(presented.size(), 1u);
}

// Each part puts an alert on hold, makes it void in a different way and expects nothing when the
// hold ends. The reports at 0.5 in between arm the rule again, so that the following 0.1 is a new
// crossing and there is something to drop.
TEST_F(BatteryAlertMonitorTest, AHeldAlertIsDroppedWhenItNoLongerHoldsAtTheEnd) {
    configurations.insert_or_assign("BUDS", configuration({{Position::main, rule(0.2)}}));
    report({Battery(Position::main, 0.5, D)});
    monitor.setHeld(Hold::systemState, true);
    report({Battery(Position::main, 0.1, D)});
    report({Battery(Position::main, 0.1, C)});  // charging now: a low alert no longer holds
    monitor.setHeld(Hold::systemState, false);
    EXPECT_TRUE(presented.empty());

    // Its rule disabled while held: dropped too.
    report({Battery(Position::main, 0.5, D)});
    monitor.setHeld(Hold::focusFilter, true);
    report({Battery(Position::main, 0.1, D)});
    // Replaces the configuration while the alert waits, so the drop depends on the rule being
    // looked up again when the hold ends.
    configurations.insert_or_assign("BUDS", configuration({{Position::main, rule(0.2, false)}}));
    monitor.setHeld(Hold::focusFilter, false);
    EXPECT_TRUE(presented.empty());

    // A lost device's alert is dropped.
    configurations.insert_or_assign("BUDS", configuration({{Position::main, rule(0.2)}}));
    report({Battery(Position::main, 0.5, D)});
    monitor.setHeld(Hold::focusFilter, true);
    report({Battery(Position::main, 0.1, D)});
    // Sent straight to the monitor instead of through report(), so lastReported still holds the
    // record at 0.1. The drop must therefore come from the loss itself and not from a missing
    // current record.
    monitor.deviceChanged(liveDeviceChange(lastReported["BUDS"], std::nullopt));
    monitor.setHeld(Hold::focusFilter, false);
    EXPECT_TRUE(presented.empty());

    // A device with no current record here at the end (another computer's
    // record is listed now, whose changes do not come here): dropped.
    report({Battery(Position::main, 0.5, D)});
    monitor.setHeld(Hold::focusFilter, true);
    report({Battery(Position::main, 0.1, D)});
    // The reverse of the lost device: the monitor hears of no change, and only the lookup at the
    // end of the hold finds nothing.
    lastReported["BUDS"].reset();
    monitor.setHeld(Hold::focusFilter, false);
    EXPECT_TRUE(presented.empty());
}

// A crossing raised in one run is not raised again by the next run (a
// restart of the helper), which starts with the part still under the rule;
// once the level went back over the rule, the next crossing raises again.
TEST(BatteryAlertMonitor, ARestartDoesNotRaiseTheSameCrossingAgain) {
    // The folder and its suite outlive each monitor made below, so what one run stores there is
    // available to the next.
    WexTesting::TemporaryFolder folder;
    const auto suite = platform::defaults::Defaults::open("alerts", folder.path());
    std::map<std::string, ModernBatteryAlertConfiguration> configurations{
        {"BUDS", configuration({{Position::main, rule(0.2)}})}};
    std::vector<BatteryAlert> presented;
    // Each call stands for one run of the helper. The new monitor shares the configurations, the
    // list of alerts and the suite with earlier ones; what was raised before can reach it only
    // through its memory in the suite.
    const auto run = [&] {
        return std::make_unique<BatteryAlertMonitor>(BatteryAlertMonitor::Options{
            .configuration = [&](const Device& device) -> std::optional<ModernBatteryAlertConfiguration> {
                const auto found = configurations.find(device.id);
                return found == configurations.end() ? std::nullopt : std::optional(found->second);
            },
            .present = [&](const BatteryAlert& alert) { presented.push_back(alert); },
            .currentRecord = [](const std::string&) { return std::optional<Device>(); },  // never held
            .memory = BatteryAlertMonitor::rememberedIn(*suite, "raisedBatteryAlerts"),
        });
    };
    // The previous state is nullopt, as for a device met for the first time after a start.
    const auto found = [](BatteryAlertMonitor& monitor, double level) {
        monitor.deviceChanged(liveDeviceChange(std::nullopt, buds({Battery(Position::main, level, D)})));
    };
    const auto changed = [](BatteryAlertMonitor& monitor, double from, double to) {
        monitor.deviceChanged(liveDeviceChange(buds({Battery(Position::main, from, D)}), buds({Battery(Position::main, to, D)})));
    };

    // The monitor is a temporary that is destroyed at the end of this statement, so the run is
    // over before the next one begins.
    found(*run(), 0.1);
    ASSERT_EQ(presented.size(), 1u) << "the first crossing";
    // A part first seen under its rule normally raises, so without the remembered crossing each of
    // these runs would add an alert.
    for (int restart = 0; restart < 7; ++restart) found(*run(), 0.1);
    EXPECT_EQ(presented.size(), 1u) << "seven restarts at the same low level raise nothing more";

    // Charged over the rule in a run of its own: the rule is armed again, also for the next run.
    found(*run(), 0.5);
    EXPECT_EQ(presented.size(), 1u);
    // Kept for two changes: the device appears at 0.3, above the rule, and then falls to 0.15,
    // which takes the total from one to two.
    auto monitor = run();
    found(*monitor, 0.3);
    changed(*monitor, 0.3, 0.15);
    EXPECT_EQ(presented.size(), 2u) << "a new crossing raises";
}

// Leaves out one callback at a time and expects the constructor to throw for each. The last line
// passes all three without a memory, which shows that the memory is optional.
TEST(BatteryAlertMonitor, NeedsItsCollaborators) {
    const auto configuration = [](const Device&) { return std::optional<ModernBatteryAlertConfiguration>(); };
    const auto present = [](const BatteryAlert&) {};
    const auto currentRecord = [](const std::string&) { return std::optional<Device>(); };
    EXPECT_THROW(BatteryAlertMonitor({.present = present, .currentRecord = currentRecord}), std::invalid_argument);
    EXPECT_THROW(BatteryAlertMonitor({.configuration = configuration, .currentRecord = currentRecord}), std::invalid_argument);
    EXPECT_THROW(BatteryAlertMonitor({.configuration = configuration, .present = present}), std::invalid_argument);
    EXPECT_NO_THROW(BatteryAlertMonitor({.configuration = configuration, .present = present, .currentRecord = currentRecord}));
}

} // namespace
} // namespace WexUI
