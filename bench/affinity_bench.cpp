// Device affinity and stats eligibility over real suite files:
// - a sighting that dates 100 identifiers in a 500-entry "lsd" (one locked
//   read-modify-write of the map, written to the suite and the iCloud
//   stand-in) against a bare atomic replace of the same suite file;
// - isDeviceEligibleForStats() of the last of 100 and of 1,000 stored
//   records against the registry's fetch(id, none) alone.

#include "WexCore/Preferences/SyncedPreferences.hpp"

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"

#include "platform/cloudkvs/KeyValueStore.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/keychain/Keychain.hpp"
#include "platform/posix/AtomicFile.hpp"

#include "BenchSummary.hpp"
#include "PrefsBenchStore.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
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
// One address ties three things together: device-0's stored record, the registry's alternate
// identifiers for it, and every live sighting. Changing it in only one of those places would break
// the link that makes a sighting stand for 100 identifiers.
const Data kAddress = WCBluetoothAddress(std::string_view("aa:bb:cc:dd:ee:01")).dataRepresentation();

// The "lsd" keys and the registry records both take their ids from here, so the two sides match by
// construction.
std::string deviceID(int index) { return "device-" + std::to_string(index); }

// The registry's ignored-device rule over the fake's fields: the id, or an
// alternate id of the record found by id or address, is on the list.
class BenchRegistry : public FakeDeviceDescriptionsStorageManager {
public:
    // The set starts with the id itself, so a device with no record is still checked under its own
    // id. When a record is found, its alternate ids are merged in, and one match with the ignored
    // list is enough.
    bool isIgnoredDevice(const std::string& id, const std::optional<Data>& address) const override {
        std::set<std::string> identifiers{id};
        if (const auto record = fetch(id, address)) identifiers.merge(alternateIDs(*record));
        return std::any_of(ignoredIdentifiers.begin(), ignoredIdentifiers.end(),
                           [&](const std::string& ignored) { return identifiers.contains(ignored); });
    }
};

// Holds the files, stores and registries the benchmarks share. There are two registries: registry_
// serves the sightings and stays as the constructor fills it, while stats_ is rebuilt to the size
// each eligibility or fetch run asks for. Both sets of preferences work over the same store and
// suite.
class AffinityBench {
public:
    AffinityBench() {
        // mkdtemp() writes the chosen name over the six X's, so the pattern has to be a writable
        // string, not a literal.
        std::string pattern = "/tmp/wexlo-bench-XXXXXX";
        folder_ = ::mkdtemp(pattern.data());
        suite_ = Defaults::open(kSuite, folder_ / "Preferences");
        standard_ = Defaults::open("bench.standard", folder_ / "Preferences");
        keychain_ = platform::keychain::makeFileStore(folder_ / "Keychain");
        Value::Dictionary lastSeen;
        // Seeds device-0 to device-499 with the dates 1000 to 1499. The 100 identifiers of a
        // sighting, device-0 to device-99, are therefore already in the map.
        for (int index = 0; index < 500; ++index) lastSeen.set(deviceID(index), Value(Date{1000.0 + index}));
        suite_->setValue(Value(lastSeen), "lsd");
        suite_->setValue(Value(true), "userHasEnabledAudioDeviceInputLockAtLeastOnce");
        // device-0 is also known as device-1 ... device-99 through its address.
        DeviceDescription sighted;
        sighted.id = deviceID(0);
        sighted.address = kAddress;
        registry_->descriptions.push_back(sighted);
        // Starts at 1 because device-0 is the record's own id: 99 alternates and that id make 100.
        for (int index = 1; index < 100; ++index) registry_->identifiersByAddress[kAddress].insert(deviceID(index));
    }
    // The preferences go first, since they were given bare pointers to both defaults; the folder
    // goes last, after the objects that use its files are let go.
    ~AffinityBench() {
        prefs_.reset();
        suite_.reset();
        standard_.reset();
        std::filesystem::remove_all(folder_);
    }

    WexCore::SyncedPreferences& prefs() {
        // Made on first use and then kept. This is also the only place store_ is set.
        if (!prefs_) {
            store_ = makePrefsBenchStore(suite_, kSuite, cloud_, keychain_, folder_);
            // The clock is passed by address and nothing here advances it, so time stands still
            // during the sightings.
            prefs_ = makePreferences(registry_, {.hostDeviceID = [] { return std::string("HOST"); },
                                                 .roles = ProcessRoles{.wexloHelper = true},
                                                 .standardDefaults = standard_.get(),
                                                 .clock = &clock_});
        }
        return *prefs_;
    }

    // A live record of device-0 under an id never seen before, found by its
    // address: each sighting dates all 100 identifiers again.
    Device nextSighting() {
        Device device;
        // The counter belongs to the shared setup, so ids go on from live-1, live-2 and so forth
        // even when the benchmark function is entered again.
        device.id = "live-" + std::to_string(++sightings_);
        device.isPaired = true;
        device.address = kAddress;
        return device;
    }

    // The yardstick: the suite file as stored now, replaced atomically.
    void bareReplace() {
        // The bytes are read once and kept, so later calls do the replacement alone, and later
        // changes to the suite do not reach them.
        if (suiteBytes_.empty()) {
            std::ifstream file(suite_->path(), std::ios::binary);
            suiteBytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        // Writes to a neighbouring file, which leaves the real suite untouched.
        platform::posix::AtomicFile::replace(folder_ / "bare.plist", suiteBytes_);
    }

    // Records device-0 ... device-(count - 1), headsets, with ten other identifiers ignored.
    BenchRegistry& registryWith(int count) {
        // Each call puts a new registry in place of the last. The returned reference should not be
        // used after another call, unless preferences made from the old registry still hold it.
        stats_ = std::make_shared<BenchRegistry>();
        for (int index = 0; index < count; ++index) {
            DeviceDescription record;
            record.id = deviceID(index);
            record.kind = DeviceKind::headset;
            stats_->descriptions.push_back(record);
        }
        // None of these names equals a "device-" id, so comparing such an id with the list goes
        // through all ten entries.
        for (int index = 0; index < 10; ++index) stats_->ignoredIdentifiers.push_back("ignored-" + std::to_string(index));
        return *stats_;
    }
    // Needs registryWith() first, or stats_ is null. The prefs() call is there for its side
    // effect: it makes the store that makePreferences() hands on.
    std::shared_ptr<WexCore::SyncedPreferences> statsPreferences() {
        prefs();
        return makePreferences(stats_, {});
    }

private:
    // The same registry serves as the source of descriptions and as the target resolver. The
    // defaults go in as bare pointers, so suite_ and standard_ must outlive the result.
    std::shared_ptr<WexCore::SyncedPreferences> makePreferences(std::shared_ptr<BenchRegistry> registry,
                                                                WexCore::DeviceAffinityManager::Options affinity) {
        return WexCore::SyncedPreferences::make({.store = store_,
                                                 .appGroupScope = SettingsScope::group(kSuite),
                                                 .groupDefaults = suite_.get(),
                                                 .deviceDescriptions = registry,
                                                 .targetResolver = registry,
                                                 .keychain = keychain_,
                                                 .secretsLockPath = folder_ / "keys.lock",
                                                 .standardDefaults = standard_.get(),
                                                 .affinity = std::move(affinity)});
    }

    std::filesystem::path folder_;
    std::shared_ptr<Defaults> suite_;
    std::shared_ptr<Defaults> standard_;
    std::shared_ptr<platform::cloudkvs::InMemoryKeyValueStore> cloud_ =
        std::make_shared<platform::cloudkvs::InMemoryKeyValueStore>();
    std::shared_ptr<platform::keychain::Store> keychain_;
    std::shared_ptr<BenchRegistry> registry_ = std::make_shared<BenchRegistry>();
    std::shared_ptr<BenchRegistry> stats_;
    platform::dispatch::ManualClock clock_;
    std::shared_ptr<CompositeKeyValueStore> store_;
    std::shared_ptr<WexCore::SyncedPreferences> prefs_;
    int sightings_ = 0;
    Data suiteBytes_;
};

// Built on the first call and shared by all the benchmarks, so what one of them writes to the
// suite is still there for the next.
AffinityBench& bench() {
    static auto* const setup = new AffinityBench;
    return *setup;
}

void BM_RegisterSeen100Into500(benchmark::State& state) {
    auto& affinity = bench().prefs().deviceAffinity();
    for (auto _ : state) {
        // Building the device is kept out of the measured time; only the registration counts.
        state.PauseTiming();
        const auto device = bench().nextSighting();
        state.ResumeTiming();
        affinity.registerDeviceSeen(device);
    }
}

void BM_BareSuiteReplace(benchmark::State& state) {
    // Makes the store and preferences before the loop, so that setup is neither timed nor left
    // until after the suite's bytes are read.
    bench().prefs();
    for (auto _ : state) bench().bareReplace();
}

// Asks for the last record, device-99 of 100 or device-999 of 1,000, so a scan from the front has
// to pass all the others.
void eligibility(benchmark::State& state, int count) {
    bench().registryWith(count);
    const auto prefs = bench().statsPreferences();
    const auto id = deviceID(count - 1);
    for (auto _ : state) benchmark::DoNotOptimize(prefs->isDeviceEligibleForStats(id));
}

// Uses the same registry size and id as eligibility(), so the ratio shows what the eligibility
// check adds to the lookup.
void fetch(benchmark::State& state, int count) {
    const auto& registry = bench().registryWith(count);
    const auto id = deviceID(count - 1);
    for (auto _ : state) benchmark::DoNotOptimize(registry.fetch(id, std::nullopt));
}

void BM_Eligibility100(benchmark::State& state) { eligibility(state, 100); }
void BM_Eligibility1000(benchmark::State& state) { eligibility(state, 1000); }
void BM_Fetch100(benchmark::State& state) { fetch(state, 100); }
void BM_Fetch1000(benchmark::State& state) { fetch(state, 1000); }

} // namespace

// Benchmarks run in this order by default, so the bare replace that follows copies the suite as
// the sightings left it.
BENCHMARK(BM_RegisterSeen100Into500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSuiteReplace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Eligibility100);
BENCHMARK(BM_Fetch100);
BENCHMARK(BM_Eligibility1000);
BENCHMARK(BM_Fetch1000);

// The yardstick's name comes first and the measured one second, the reverse of the label: 200 µs
// for the replace and 600 µs for the sighting make a ratio of 3. The names must match the
// registered functions.
WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("registerSeen of 100 into 500-entry lsd / bare atomic suite replace", "BM_BareSuiteReplace",
                       "BM_RegisterSeen100Into500");
    summary.printRatio("eligibility / fetch at 100 records", "BM_Fetch100", "BM_Eligibility100");
    summary.printRatio("eligibility / fetch at 1,000 records", "BM_Fetch1000", "BM_Eligibility1000");
})
