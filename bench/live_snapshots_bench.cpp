// LiveDeviceSnapshots for 30 live and 200 remembered devices (the live ones
// with a case, two buds and four battery alerts each, no rule stored), run on
// the main queue as the scripting connection runs it, against building the
// same dictionaries (one device record of 25 entries, three battery and four
// alert records) of fixed values. Target: 4x; the absolute time is printed
// beside a 16 ms frame.

#include "BenchSummary.hpp"

#include "helper/Scripting/ScriptApplication.hpp"
#include "helper/tests/BatteryKnowledgeMap.hpp"
#include "helper/tests/ScriptingFixture.hpp"

#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"
#include "WexCore/BatteryAlerts/RegistryBatteryAlertsTargetResolver.hpp"
#include "WexCore/Preferences/BatteryAlertConfigurationsPreference.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace WexloHelper;
using namespace WexloHelper::Testing;
using platform::xpc::XPCObject;

constexpr int kLive = 30;
constexpr int kRemembered = 200;

WexFoundation::Data benchAddress(int index) {
    return {0x00, 0x11, 0x22, 0x33, static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
}

struct Snapshots {
    Snapshots() {
        // The settings files in a folder of the bench's own.
        home = std::filesystem::temp_directory_path() / fmt::format("wexlo-snapshots-bench-{}", ::getpid());
        ::setenv("WEXLO_HOME", home.c_str(), 1);
        std::static_pointer_cast<WexFoundation::InMemoryDeviceKnowledgeManager>(fixture.knowledge)
            ->setMap(batteryKnowledgeMap());
        for (int index = 0; index < kRemembered + kLive; ++index) {
            const bool live = index >= kRemembered;
            const auto id = fmt::format("reg-{:04}", index);
            fixture.registry->descriptions.push_back(WexFoundation::DeviceDescription::make(
                WexFoundation::DeviceSource::local(), id, WexFoundation::DeviceKind::headset, fmt::format("Set {:04}", index),
                live ? "Buds1,1" : "Head1,1", std::nullopt,
                live ? std::optional<std::int64_t>(kBudsProductID) : std::nullopt, benchAddress(index)));
            if (!live) continue;
            auto made = device(fmt::format("live-{:04}", index), fmt::format("Set {:04}", index), benchAddress(index));
            made.model = "Buds1,1";
            made.productId = kBudsProductID;
            made.batteries = {WexFoundation::Battery(WexFoundation::Battery::Position::leftBud, 0.4, false),
                              WexFoundation::Battery(WexFoundation::Battery::Position::rightBud, 0.6, false),
                              WexFoundation::Battery(WexFoundation::Battery::Position::chargingCase, 0.9, true)};
            fixture.makeLive(made);
        }
        store = WexFoundation::CompositeKeyValueStore::makeWexloStore();
        storage = WexCore::ModernBatteryAlertsStorage::make(
            WexCore::BatteryAlertConfigurationsPreference::make(store),
            std::make_shared<WexCore::RegistryBatteryAlertsTargetResolver>(fixture.registry),
            {.migrations = WexCore::ModernBatteryAlertsStorage::Migrations{}});
        storage->activate();
        const std::shared_ptr<const ScriptDeviceResolver> resolver(std::shared_ptr<void>(), &fixture.resolver);
        model = std::make_shared<ScriptBatteryModel>(resolver, storage);
        auto services = std::make_shared<const ScriptCommandServices>(ScriptCommandServices{
            .resolver = resolver,
            .checks = std::shared_ptr<const ScriptDeviceActionChecks>(std::shared_ptr<void>(), &fixture.checks),
            .facts = fixture.facts,
            .batteries = model});
        application.emplace(ScriptApplication::Collaborators{.services = services,
                                                             .properties = &fixture.properties,
                                                             .batteries = model.get(),
                                                             .audioInputLockEnabled = [] { return false; },
                                                             .desktopWidgetsFloating = [] { return false; }});
    }
    ~Snapshots() {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    std::filesystem::path home;
    ScriptingFixture fixture;
    std::shared_ptr<WexFoundation::CompositeKeyValueStore> store;
    std::shared_ptr<WexCore::ModernBatteryAlertsStorage> storage;
    std::shared_ptr<ScriptBatteryModel> model;
    std::optional<ScriptApplication> application;
};

Snapshots& snapshots() {
    static Snapshots made;
    return made;
}

void BM_LiveDeviceSnapshots(benchmark::State& state) {
    auto& made = snapshots();
    std::size_t count = 0;
    for (auto _ : state) {
        platform::dispatch::mainQueue().sync([&] {
            const auto list = made.application->liveDeviceSnapshots();
            count = list.arrayElements()->size();
            benchmark::DoNotOptimize(list);
        });
    }
    if (count != kLive) state.SkipWithError("not every live device was in the snapshots");
}

// The same records of fixed values.
XPCObject fixedRecord(int entries, int offset) {
    static const auto keys = [] {
        std::vector<std::string> made;
        for (int entry = 0; entry < 25; ++entry) made.push_back(fmt::format("key{:02}", entry));
        return made;
    }();
    XPCObject::Dictionary record;
    for (int entry = 0; entry < entries; ++entry) {
        record.emplace(keys[entry], entry % 2 ? XPCObject::boolean(true) : XPCObject::double_(offset + entry));
    }
    return XPCObject::dictionary(std::move(record));
}

void BM_FixedDictionaries(benchmark::State& state) {
    for (auto _ : state) {
        platform::dispatch::mainQueue().sync([&] {
            XPCObject::Array list;
            for (int device = 0; device < kLive; ++device) {
                auto record = *fixedRecord(23, device).dictionaryEntries();
                XPCObject::Array batteries, alerts;
                for (int battery = 0; battery < 3; ++battery) batteries.push_back(fixedRecord(5, battery));
                for (int alert = 0; alert < 4; ++alert) alerts.push_back(fixedRecord(4, alert));
                record.emplace("batterySnapshots", XPCObject::array(std::move(batteries)));
                record.emplace("batteryAlertSnapshots", XPCObject::array(std::move(alerts)));
                list.push_back(XPCObject::dictionary(std::move(record)));
            }
            benchmark::DoNotOptimize(list);
        });
    }
}

BENCHMARK(BM_LiveDeviceSnapshots)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixedDictionaries)->Unit(benchmark::kMicrosecond);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("live device snapshots / fixed dictionaries (target 4)", "BM_FixedDictionaries",
                       "BM_LiveDeviceSnapshots");
    if (const auto seconds = summary.secondsPerIteration("BM_LiveDeviceSnapshots")) {
        fmt::print("live device snapshots: {:.2f} ms for {} live devices (a frame is 16 ms)\n", *seconds * 1000, kLive);
    }
})
