// When the helper asks the widget host to reload the Batteries widgets: when
// a device of theirs comes or goes, is renamed, or its batteries change;
// once per burst, never after the stop.

#include "helper/Widgets/BatteriesWidgetReloads.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace WexloHelper {
namespace {

using namespace std::chrono_literals;
using WexCore::DeviceEventKind;
using WexCore::DeviceFeedEvent;
using WexCore::DeviceFeedKind;
using WexFoundation::Battery;
using WexFoundation::Device;

Device headset(std::string name = "Buds", double level = 0.8, bool charging = false) {
    Device made;
    made.id = "HEADSET";
    made.name = std::move(name);
    made.batteries = {Battery(Battery::Position::main, level, charging)};
    return made;
}

// A change carries the previous record first; the store keeps its own.
DeviceFeedEvent event(DeviceEventKind kind, const Device& device, DeviceFeedKind feed = DeviceFeedKind::headset) {
    if (kind == DeviceEventKind::changed) return {.feed = feed, .event = kind, .devices = {device, device}};
    return {.feed = feed, .event = kind, .devices = {device}};
}

// Each case applies events one at a time to a real live devices store, the
// headset already listed; after each the test reads whether a reload is
// armed, then lets it fall due.
TEST(BatteriesWidgetReloads, OnlyWhatTheWidgetDrawsOfItsDevicesAsksForAReload) {
    auto quieter = headset();
    quieter.smoothedRSSI = -70;
    auto otherBattery = headset();
    otherBattery.batteries.push_back(Battery(Battery::Position::chargingCase, 0.5, false));
    Device accessory;
    accessory.id = "MOUSE";
    accessory.name = "Mouse";
    auto emptier = accessory;
    emptier.batteries = {Battery(Battery::Position::main, 0.1, false)};
    struct Step {
        DeviceFeedEvent event;
        bool asks;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"the level falls, then again", {{event(DeviceEventKind::changed, headset("Buds", 0.15)), true},
                                         {event(DeviceEventKind::changed, headset("Buds", 0.1)), true}}},
        {"charging starts", {{event(DeviceEventKind::changed, headset("Buds", 0.8, true)), true}}},
        {"a new battery", {{event(DeviceEventKind::changed, otherBattery), true}}},
        {"renamed", {{event(DeviceEventKind::changed, headset("Studio")), true}}},
        {"the same record again", {{event(DeviceEventKind::changed, headset()), false}}},
        {"only the signal moves", {{event(DeviceEventKind::changed, quieter), false}}},
        {"lost, then found", {{event(DeviceEventKind::lost, headset()), true}, {event(DeviceEventKind::found, headset()), true}}},
        {"a phone is found", {{event(DeviceEventKind::found, accessory, DeviceFeedKind::mobile), true}}},
        {"an accessory the widget does not list", {{event(DeviceEventKind::found, accessory, DeviceFeedKind::accessory), false},
                                                   {event(DeviceEventKind::changed, emptier, DeviceFeedKind::accessory), false}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        platform::dispatch::ManualClock clock;
        const auto devices = std::make_shared<WexCore::LiveDevicesStore>(WexCore::LiveDevicesStore::Options{.clock = &clock});
        devices->apply(event(DeviceEventKind::found, headset()));
        clock.advance(10s);
        WexTesting::Inbox<int> reloads;
        BatteriesWidgetReloads subject({.devices = devices, .reload = [&] { reloads.push(1); }, .coalescing = 100ms, .clock = &clock});
        std::size_t asked = 0;
        for (const auto& [applied, asks] : test.steps) {
            devices->apply(applied);
            EXPECT_EQ(clock.pendingTimerCount(), asks ? 1u : 0u);
            clock.advance(100ms);
            if (asks) ++asked;
            EXPECT_EQ(reloads.waitFor(asked).size(), asked);
            // Signal-only changes are published at most once a second.
            clock.advance(2s);
        }
        subject.stop();
        EXPECT_EQ(reloads.values().size(), asked);
    }
}

// A burst of level changes is one reload; after stop() a change and a
// reload still armed send nothing.
TEST(BatteriesWidgetReloads, ABurstIsOneReloadAndNothingAsksAfterTheStop) {
    platform::dispatch::ManualClock clock;
    const auto devices = std::make_shared<WexCore::LiveDevicesStore>();
    WexTesting::Inbox<int> reloads;
    BatteriesWidgetReloads subject({.devices = devices, .reload = [&] { reloads.push(1); }, .coalescing = 100ms, .clock = &clock});
    devices->apply(event(DeviceEventKind::found, headset()));
    for (double level : {0.7, 0.6, 0.5}) {
        devices->apply(event(DeviceEventKind::changed, headset("Buds", level)));
        clock.advance(20ms);
    }
    EXPECT_EQ(clock.pendingTimerCount(), 1u);
    EXPECT_TRUE(reloads.values().empty()) << "sent before the coalescing passed";
    clock.advance(40ms);
    EXPECT_EQ(reloads.waitFor(1).size(), 1u);

    devices->apply(event(DeviceEventKind::changed, headset("Buds", 0.4)));
    EXPECT_EQ(clock.pendingTimerCount(), 1u);
    subject.stop();
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
    devices->apply(event(DeviceEventKind::changed, headset("Buds", 0.3)));
    clock.advance(1s);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
    EXPECT_EQ(reloads.values().size(), 1u);
}

} // namespace
} // namespace WexloHelper
