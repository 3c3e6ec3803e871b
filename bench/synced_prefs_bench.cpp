// The synced preferences over a realistic suite ("lsd" and "cc3" of 500
// devices each, "ba" of 100 configurations): constructing the object (all 60
// rows registered and read) against a bare decode of the same suite file;
// reading the 500-entry map in place against a Boolean read (target: at most
// 2x); and a write of an unchanged value.

#include "WexCore/Preferences/SyncedPreferences.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"

#include "platform/cloudkvs/KeyValueStore.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/keychain/Keychain.hpp"

#include "WexBase/ValuePropertyList.hpp"

#include "BenchSummary.hpp"
#include "PrefsBenchStore.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdlib.h>
#include <string>

namespace {

using namespace WexFoundation;
using platform::defaults::Defaults;

constexpr const char* kSuite = "bench.group";

class PrefsBench {
public:
    PrefsBench() {
        std::string pattern = "/tmp/wexlo-bench-XXXXXX";
        folder_ = ::mkdtemp(pattern.data());
        suite_ = Defaults::open(kSuite, folder_ / "Preferences");
        keychain_ = platform::keychain::makeFileStore(folder_ / "Keychain");
        Value::Dictionary lastSeen;
        Value::Dictionary counts;
        for (int index = 0; index < 500; ++index) {
            const std::string id = "device-" + std::to_string(index);
            lastSeen.set(id, Value(Date{1000.0 + index}));
            counts.set(id, Value(std::int64_t{index}));
        }
        Value::Array configurations;
        for (int index = 0; index < 100; ++index) {
            ModernBatteryAlertConfiguration configuration(
                ModernBatteryAlertConfiguration::Target({"device-" + std::to_string(index)}, WCBluetoothAddress::invalid()),
                {}, {{Battery::Position::main, BatteryAlertPartDefinition(0.2, true, Date{1000})}},
                BatteryAlertPresentation::defaultValue(), BatteryAlertPresentation::defaultValue());
            configurations.push_back(Coding::toValue(configuration));
        }
        suite_->setValue(Value(lastSeen), "lsd");
        suite_->setValue(Value(counts), "cc3");
        suite_->setValue(Value(WexBase::ValuePropertyList::write(Value(configurations), WexBase::PropertyListFormat::binary)),
                         "ba");
        suite_->setValue(Value(true), "audioDeviceInputLockEnabled");
        suite_->setValue(Value(true), "userHasEnabledAudioDeviceInputLockAtLeastOnce");
    }
    ~PrefsBench() {
        suite_.reset();
        std::filesystem::remove_all(folder_);
    }

    std::shared_ptr<WexCore::SyncedPreferences> make() {
        auto store = makePrefsBenchStore(suite_, kSuite, cloud_, keychain_, folder_);
        return WexCore::SyncedPreferences::make({.store = store,
                                                 .appGroupScope = SettingsScope::group(kSuite),
                                                 .groupDefaults = suite_.get(),
                                                 .deviceDescriptions = registry_,
                                                 .targetResolver = registry_,
                                                 .keychain = keychain_,
                                                 .secretsLockPath = folder_ / "keys.lock"});
    }

    // The yardstick: the suite file read and the three large values decoded.
    std::size_t bareDecode() const {
        std::ifstream file(suite_->path(), std::ios::binary);
        const Data bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto root = WexBase::ValuePropertyList::read(bytes);
        const auto& suite = *root.dictionaryValue();
        const auto dates = SettingsKeyValue<std::map<std::string, Date>>::read(*suite.find("lsd"));
        const auto counts = SettingsKeyValue<std::map<std::string, std::int64_t>>::read(*suite.find("cc3"));
        const auto alerts = SettingsKeyValue<WexCore::StoredBatteryAlertConfigurations>::read(*suite.find("ba"));
        return dates->size() + counts->size() + alerts->configurations.size();
    }

private:
    std::filesystem::path folder_;
    std::shared_ptr<Defaults> suite_;
    std::shared_ptr<platform::cloudkvs::InMemoryKeyValueStore> cloud_ =
        std::make_shared<platform::cloudkvs::InMemoryKeyValueStore>();
    std::shared_ptr<platform::keychain::Store> keychain_;
    std::shared_ptr<FakeDeviceDescriptionsStorageManager> registry_ = std::make_shared<FakeDeviceDescriptionsStorageManager>();
};

PrefsBench& bench() {
    static auto* const setup = new PrefsBench;
    return *setup;
}

void BM_Construct(benchmark::State& state) {
    for (auto _ : state) {
        auto prefs = bench().make();
        benchmark::DoNotOptimize(prefs.get());
    }
}

void BM_BareDecode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bench().bareDecode());
}

void BM_ReadMap500(benchmark::State& state) {
    const auto prefs = bench().make();
    for (auto _ : state) {
        benchmark::DoNotOptimize(prefs->lastSeenDatePerDevice().read([](const auto& dates) { return dates.size(); }));
    }
}

void BM_ReadBool(benchmark::State& state) {
    const auto prefs = bench().make();
    for (auto _ : state) benchmark::DoNotOptimize(prefs->isHelperAppEnabled().wrappedValue());
}

void BM_UnchangedWrite(benchmark::State& state) {
    const auto prefs = bench().make();
    for (auto _ : state) prefs->isHelperAppEnabled().setWrappedValue(true);
}

} // namespace

BENCHMARK(BM_Construct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMap500);
BENCHMARK(BM_ReadBool);
BENCHMARK(BM_UnchangedWrite);

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("construction / bare decode", "BM_BareDecode", "BM_Construct");
    summary.printRatio("500-entry map read / Boolean read (target <= 2)", "BM_ReadBool", "BM_ReadMap500");
    summary.printRatio("unchanged write / Boolean read", "BM_ReadBool", "BM_UnchangedWrite");
})
