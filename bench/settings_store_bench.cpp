// Reads and writes per second of a plain and a secure settings key in a store
// over real suite files, and the registration of 100 keys.

#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/keychain/Keychain.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdlib.h>
#include <string>

namespace {

using namespace WexFoundation;
using platform::defaults::Defaults;

// A store over one suite in a fresh temporary folder, removed at the end.
class BenchStore {
public:
    BenchStore() {
        std::string pattern = "/tmp/wexlo-bench-XXXXXX";
        // mkdtemp replaces the X's in the buffer itself, so it needs a writable string rather than
        // a literal.
        folder_ = ::mkdtemp(pattern.data());
        suite_ = Defaults::open("bench.group", folder_ / "Preferences");
        CompositeKeyValueStore::Environment environment;
        // Lends a raw pointer while suite_ keeps ownership, and gives null for a scope without a
        // suite name.
        environment.defaults = [this](const SettingsScope& scope) -> Defaults* {
            return scope.suiteName() ? suite_.get() : nullptr;
        };
        environment.keychain = platform::keychain::makeFileStore(folder_ / "Keychain");
        environment.signingLockPath = folder_ / "signing.lock";
        store = CompositeKeyValueStore::make({scope()}, 5, 5, environment);
    }
    ~BenchStore() {
        // The store goes first because it reaches the suite through that raw pointer. Left to
        // member order, suite_ would be destroyed before it, since store is declared first. The
        // folder is removed once both are released.
        store.reset();
        suite_.reset();
        std::filesystem::remove_all(folder_);
    }
    static SettingsScope scope() { return SettingsScope::group("bench.group"); }

    std::shared_ptr<CompositeKeyValueStore> store;

private:
    std::filesystem::path folder_;
    std::shared_ptr<Defaults> suite_;
};

// The key is registered and set to true before timing, so reads find a value. Writes start with
// false and flip each time, so each one changes what is stored: true, then false, true, false.
void run(benchmark::State& state, const SettingsKey& key, bool writes) {
    BenchStore bench;
    (void)bench.store->registerKey<bool>(key, {BenchStore::scope()}, {});
    (void)bench.store->writeValue(true, key, {BenchStore::scope()});
    bool value = false;
    for (auto _ : state) {
        if (writes) {
            // A write that reports nothing stored ends the run with an error, so a refused write
            // is not counted as a fast one.
            if (!bench.store->writeValue(value, key, {BenchStore::scope()})) {
                state.SkipWithError("a write stored nothing");
                break;
            }
            value = !value;
        } else {
            benchmark::DoNotOptimize(bench.store->readValue<bool>(key));
        }
    }
    // Turns the iteration count into the items-per-second figure.
    state.SetItemsProcessed(state.iterations());
}

void BM_ReadPlainKey(benchmark::State& state) { run(state, "hasSaidGoodbye", false); }
void BM_WritePlainKey(benchmark::State& state) { run(state, "hasSaidGoodbye", true); }
void BM_ReadSecureKey(benchmark::State& state) { run(state, SettingsKey::scriptingEnabled, false); }
void BM_WriteSecureKey(benchmark::State& state) { run(state, SettingsKey::scriptingEnabled, true); }

void BM_RegisterHundredKeys(benchmark::State& state) {
    for (auto _ : state) {
        // Each iteration gets a fresh store, so key0 to key99 are new to it each time. Building
        // the store and its folder is not timed.
        state.PauseTiming();
        auto bench = std::make_unique<BenchStore>();
        state.ResumeTiming();
        for (int index = 0; index < 100; ++index) {
            benchmark::DoNotOptimize(
                bench->store->registerKey<bool>(SettingsKey("key" + std::to_string(index)), {BenchStore::scope()}, {}));
        }
        state.PauseTiming();
        // Destroyed while the timer is paused, because the destructor deletes the folder from
        // disk.
        bench.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ReadPlainKey);
BENCHMARK(BM_WritePlainKey);
BENCHMARK(BM_ReadSecureKey);
BENCHMARK(BM_WriteSecureKey);
BENCHMARK(BM_RegisterHundredKeys)->Unit(benchmark::kMillisecond);

} // namespace
