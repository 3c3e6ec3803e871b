// The battery-alert storage over real suite files: a lookup answered from the
// cache and one that reads and decodes the whole list, at 100 and 1,000
// configurations, and store() replacing one configuration (a locked read,
// the change, an atomic write of the whole list). Yardsticks: decoding the
// stored list alone, and writing its bytes to the suite without the storage.

#include "BenchSummary.hpp"

#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"
#include "WexCore/Preferences/BatteryAlertConfigurationsPreference.hpp"

#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/keychain/Keychain.hpp"

#include <filesystem>
#include <memory>
#include <stdlib.h>
#include <string>

namespace {

using namespace WexFoundation;
using WexCore::ModernBatteryAlertsStorage;
using platform::defaults::Defaults;
using Target = ModernBatteryAlertConfiguration::Target;

Target benchTarget(int index) { return Target({"device-" + std::to_string(index)}, WCBluetoothAddress::invalid()); }

ModernBatteryAlertConfiguration benchConfiguration(int index, double date) {
    ModernBatteryAlertConfiguration configuration(
        benchTarget(index), {{Battery::Position::main, BatteryAlertPartDefinition(0.9, true, Date{date})}},
        {{Battery::Position::leftBud, BatteryAlertPartDefinition(0.2, true, Date{date})},
         {Battery::Position::chargingCase, BatteryAlertPartDefinition(0.1, false, Date{date})}},
        BatteryAlertPresentation::defaultValue(), BatteryAlertPresentation::defaultValue());
    configuration.setUpdatedAt(Date{date});
    return configuration;
}

// A storage over one suite in a fresh temporary folder holding `count`
// configurations; the folder is removed at the end.
class BenchAlerts {
public:
    explicit BenchAlerts(int count) {
        std::string pattern = "/tmp/wexlo-bench-XXXXXX";
        folder_ = ::mkdtemp(pattern.data());
        suite = Defaults::open("bench.group", folder_ / "Preferences");
        CompositeKeyValueStore::Environment environment;
        environment.defaults = [this](const SettingsScope& scope) -> Defaults* {
            return scope.suiteName() ? suite.get() : nullptr;
        };
        environment.keychain = platform::keychain::makeFileStore(folder_ / "Keychain");
        environment.signingLockPath = folder_ / "signing.lock";
        store_ = CompositeKeyValueStore::make({scope()}, 5, 5, environment);
        preference = WexCore::BatteryAlertConfigurationsPreference::make(store_, {scope()});
        std::vector<ModernBatteryAlertConfiguration> configurations;
        for (int index = 0; index < count; ++index) configurations.push_back(benchConfiguration(index, 100));
        preference->setBatteryAlertConfigurations(configurations);
    }
    ~BenchAlerts() {
        preference.reset();
        store_.reset();
        suite.reset();
        std::filesystem::remove_all(folder_);
    }
    static SettingsScope scope() { return SettingsScope::group("bench.group"); }
    std::shared_ptr<ModernBatteryAlertsStorage> makeStorage() const {
        return ModernBatteryAlertsStorage::make(preference, nullptr, {.migrations = ModernBatteryAlertsStorage::Migrations{}});
    }

    std::shared_ptr<Defaults> suite;
    std::shared_ptr<WexCore::BatteryAlertConfigurationsPreference> preference;

private:
    std::filesystem::path folder_;
    std::shared_ptr<CompositeKeyValueStore> store_;
};

void BM_LookupCacheHit(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    BenchAlerts bench(count);
    auto storage = bench.makeStorage();
    const Target target = benchTarget(count / 2);
    benchmark::DoNotOptimize(storage->existingConfiguration(target));
    for (auto _ : state) benchmark::DoNotOptimize(storage->existingConfiguration(target));
}

void BM_LookupCacheMiss(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    BenchAlerts bench(count);
    const Target target = benchTarget(count - 1);
    for (auto _ : state) {
        state.PauseTiming();
        auto storage = bench.makeStorage(); // an empty cache
        state.ResumeTiming();
        benchmark::DoNotOptimize(storage->existingConfiguration(target));
    }
}

// Yardstick of a miss: reading and decoding the stored list alone.
void BM_DecodeStoredList(benchmark::State& state) {
    BenchAlerts bench(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(bench.preference->batteryAlertConfigurations());
}

void BM_StoreReplacingOne(benchmark::State& state) {
    BenchAlerts bench(static_cast<int>(state.range(0)));
    auto storage = bench.makeStorage();
    double date = 200;
    for (auto _ : state) storage->store(benchConfiguration(7, date += 1));
}

// Yardstick of store(): writing the list's stored bytes to the suite.
void BM_WriteStoredBytes(benchmark::State& state) {
    BenchAlerts bench(static_cast<int>(state.range(0)));
    const auto bytes = bench.suite->value("ba");
    bool flip = false;
    for (auto _ : state) {
        // Alternate with a removal so each write really replaces the file.
        if ((flip = !flip)) {
            bench.suite->setValue(*bytes, "copy");
        } else {
            bench.suite->removeValue("copy");
        }
    }
}

BENCHMARK(BM_LookupCacheHit)->Arg(100)->Arg(1000);
BENCHMARK(BM_LookupCacheMiss)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeStoredList)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreReplacingOne)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteStoredBytes)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("lookup miss / decoding alone (100 and 1,000)", "BM_DecodeStoredList", "BM_LookupCacheMiss");
    summary.printRatio("store / writing the bytes (100 and 1,000)", "BM_WriteStoredBytes", "BM_StoreReplacingOne");
})
