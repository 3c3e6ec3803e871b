// The device registry's look-ups with 4 reader threads: fetch(id, address)
// answered from its cache and by a full scan (an unknown identifier, which
// nothing caches) at 10, 100 and 1,000 records, alternateIDs of a record, and
// one change cycle (configure()) over 100 records. At 100 and 1,000 records:
// customName(id, address) of the last record, named under its own id and
// asked by its alternate id (cached after the first answer), and of a record
// without a name (never cached: the common case of a display name);
// isPinnedDevice(id, address) of the last record, pinned only under its
// alternate id, with every tenth record pinned. The yardstick is a std::map
// find of the same record under a lock, measured in the same run.

#include "BenchSummary.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Registry/PersistentDeviceDescriptionsStorageManager.hpp"

#include "platform/cloudkvs/KeyValueStore.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/keychain/Keychain.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

using namespace WexFoundation;
using platform::defaults::Defaults;

// A registry of `count` headsets over one suite in a fresh temporary folder.
class BenchRegistry {
public:
    explicit BenchRegistry(int count) {
        std::string pattern = "/tmp/wexlo-registry-bench-XXXXXX";
        folder_ = ::mkdtemp(pattern.data());
        suite_ = Defaults::open("bench.group", folder_ / "Preferences");
        CompositeKeyValueStore::Environment environment;
        environment.defaults = [this](const SettingsScope& scope) -> Defaults* {
            return scope.suiteName() ? suite_.get() : nullptr;
        };
        environment.cloud = std::make_shared<platform::cloudkvs::InMemoryKeyValueStore>(center_);
        environment.groupDefaults = [this]() -> Defaults& { return *suite_; };
        environment.keychain = platform::keychain::makeFileStore(folder_ / "Keychain");
        environment.signingLockPath = folder_ / "signing.lock";
        const auto store = CompositeKeyValueStore::make({SettingsScope::cloud(), SettingsScope::appGroup()}, 5, 5,
                                                        environment);
        registry = PersistentDeviceDescriptionsStorageManager::make(store, *suite_, DeviceKnowledgeManager::make(DeviceKnowledgeManager::provider()));
        std::vector<DeviceDescription> devices;
        PersistentDeviceDescriptionsStorageManager::AddressIndex index;
        for (int number = 0; number < count; ++number) {
            const Data address{0x10, 0x20, 0x30, static_cast<std::uint8_t>(number >> 8),
                               static_cast<std::uint8_t>(number & 0xFF), 0x01};
            devices.push_back(DeviceDescription{.id = "device-" + std::to_string(number),
                                                .kind = DeviceKind::headset,
                                                .name = "Headset " + std::to_string(number),
                                                .model = "ZorPods2,1",
                                                .createdAt = Date{700000000},
                                                .pid = 8194,
                                                .address = address,
                                                .colorCode = 1});
            index[address] = {"device-" + std::to_string(number), "alt-" + std::to_string(number)};
        }
        registry->setDevices(devices);
        registry->setDeviceIdentifiersByAddress(index);
        last = devices.back();
        // Every record but the first is named; every tenth is pinned, the last only by its alternate id.
        PersistentDeviceDescriptionsStorageManager::NameMap names;
        std::vector<std::string> pinned;
        for (int number = 1; number < count; ++number) {
            names["device-" + std::to_string(number)] = "Headset " + std::to_string(number);
            if (number % 10 == 0) pinned.push_back("device-" + std::to_string(number));
        }
        pinned.push_back("alt-" + std::to_string(count - 1));
        registry->setCustomDeviceNames(names);
        registry->setPinnedDeviceIdentifiers(pinned);
        unnamed = devices.front();
    }
    ~BenchRegistry() {
        registry.reset();
        suite_.reset();
        std::filesystem::remove_all(folder_);
    }

    std::shared_ptr<PersistentDeviceDescriptionsStorageManager> registry;
    DeviceDescription last;
    DeviceDescription unnamed;

private:
    std::filesystem::path folder_;
    platform::dispatch::NotificationCenter center_;
    std::shared_ptr<Defaults> suite_;
};

std::unique_ptr<BenchRegistry> benchRegistry;

void setUp(const benchmark::State& state, int count) {
    if (state.thread_index() == 0) benchRegistry = std::make_unique<BenchRegistry>(count);
}
void tearDown(const benchmark::State& state) {
    if (state.thread_index() == 0) benchRegistry.reset();
}

void BM_FetchCacheHit(benchmark::State& state, int records) {
    setUp(state, records);
    for (auto _ : state) {
        benchmark::DoNotOptimize(benchRegistry->registry->fetch(benchRegistry->last.id, benchRegistry->last.address));
    }
    state.SetItemsProcessed(state.iterations());
    tearDown(state);
}

void BM_FetchScan(benchmark::State& state, int records) {
    setUp(state, records);
    for (auto _ : state) benchmark::DoNotOptimize(benchRegistry->registry->fetch("unknown", std::nullopt));
    state.SetItemsProcessed(state.iterations());
    tearDown(state);
}

void BM_AlternateIDs(benchmark::State& state) {
    setUp(state, 100);
    for (auto _ : state) benchmark::DoNotOptimize(benchRegistry->registry->alternateIDs(benchRegistry->last));
    state.SetItemsProcessed(state.iterations());
    tearDown(state);
}

void BM_CustomNameCacheHit(benchmark::State& state, int records) {
    setUp(state, records);
    const auto alternate = "alt-" + std::to_string(records - 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(benchRegistry->registry->customName(alternate, benchRegistry->last.address));
    }
    state.SetItemsProcessed(state.iterations());
    tearDown(state);
}

void BM_CustomNameNone(benchmark::State& state, int records) {
    setUp(state, records);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            benchRegistry->registry->customName(benchRegistry->unnamed.id, benchRegistry->unnamed.address));
    }
    state.SetItemsProcessed(state.iterations());
    tearDown(state);
}

void BM_IsPinnedDevice(benchmark::State& state, int records) {
    setUp(state, records);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            benchRegistry->registry->isPinnedDevice(benchRegistry->last.id, benchRegistry->last.address));
    }
    state.SetItemsProcessed(state.iterations());
    tearDown(state);
}

void BM_ChangeCycle(benchmark::State& state) {
    setUp(state, 100);
    for (auto _ : state) benchRegistry->registry->configure();
    state.SetItemsProcessed(state.iterations());
    tearDown(state);
}

// The yardstick: a map find and a copy of the record under a mutex.
void BM_YardstickLockedMapFind(benchmark::State& state) {
    static std::mutex lock;
    static std::map<std::string, DeviceDescription> records;
    if (state.thread_index() == 0) {
        for (int number = 0; number < 100; ++number) {
            records["device-" + std::to_string(number)] =
                DeviceDescription{.id = "device-" + std::to_string(number), .name = "Headset", .model = "ZorPods2,1"};
        }
    }
    for (auto _ : state) {
        std::lock_guard guard(lock);
        benchmark::DoNotOptimize(DeviceDescription(records.find("device-99")->second));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_YardstickLockedMapFind)->Threads(4);
BENCHMARK_CAPTURE(BM_FetchCacheHit, records10, 10)->Threads(4);
BENCHMARK_CAPTURE(BM_FetchCacheHit, records100, 100)->Threads(4);
BENCHMARK_CAPTURE(BM_FetchCacheHit, records1000, 1000)->Threads(4);
BENCHMARK_CAPTURE(BM_FetchScan, records10, 10)->Threads(4);
BENCHMARK_CAPTURE(BM_FetchScan, records100, 100)->Threads(4);
BENCHMARK_CAPTURE(BM_FetchScan, records1000, 1000)->Threads(4);
BENCHMARK(BM_AlternateIDs)->Threads(4);
BENCHMARK_CAPTURE(BM_CustomNameCacheHit, records100, 100)->Threads(4);
BENCHMARK_CAPTURE(BM_CustomNameCacheHit, records1000, 1000)->Threads(4);
BENCHMARK_CAPTURE(BM_CustomNameNone, records100, 100)->Threads(4);
BENCHMARK_CAPTURE(BM_CustomNameNone, records1000, 1000)->Threads(4);
BENCHMARK_CAPTURE(BM_IsPinnedDevice, records100, 100)->Threads(4);
BENCHMARK_CAPTURE(BM_IsPinnedDevice, records1000, 1000)->Threads(4);
BENCHMARK(BM_ChangeCycle)->Threads(4);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    // Product / yardstick in time: above 1, the registry is slower.
    summary.printRatio("cache hit / locked map find, 1,000 records (no goal set)", "BM_YardstickLockedMapFind",
                       "BM_FetchCacheHit/records1000");
    summary.printRatio("scan of 1,000 records / locked map find (no goal set)", "BM_YardstickLockedMapFind",
                       "BM_FetchScan/records1000");
    summary.printRatio("custom name, cached / locked map find, 1,000 records (no goal set)", "BM_YardstickLockedMapFind",
                       "BM_CustomNameCacheHit/records1000");
    summary.printRatio("no custom name / locked map find, 1,000 records (no goal set)", "BM_YardstickLockedMapFind",
                       "BM_CustomNameNone/records1000");
    summary.printRatio("pinned test / locked map find, 1,000 records (no goal set)", "BM_YardstickLockedMapFind",
                       "BM_IsPinnedDevice/records1000");
})
