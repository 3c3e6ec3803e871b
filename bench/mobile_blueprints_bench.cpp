// Opening the controller's sealed device blueprints: blueprints() over 10,
// 100 and 1,000 stored devices and storedBlueprint() of one of them, against
// a yardstick that opens and decodes the same stored bytes directly
// (ChaCha20-Poly1305 on OpenSSL, then the property-list reader and the
// record's decoding), so the ratio is what the state adds: the suite read,
// the key acquisition and the entry-by-entry checks.

#include "BenchSummary.hpp"
#include "mobile-device-client/Controller/MobileDevicesControllerState.hpp"
#include "mobile-device-client/tests/ControllerTestSupport.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "platform/crypto/ChaChaPoly.hpp"
#include "platform/defaults/Defaults.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace WexIMDClient;

// Fills a store with sealed device records for each size, then times reading them through the
// state object and by opening the same bytes directly. A fixture is built when a benchmark first
// asks for its size and is then shared by the four benchmarks of that size. Registration happens
// during static initialization, before main runs, and the summary finds the results by the names
// built there.
constexpr int kSizes[] = {10, 100, 1000};

// Pads the index to 16 digits, so 5 gives 00008030-0000000000000005. Each index has its own
// identifier, and no stored record replaces another.
std::string udid(int index) {
    std::string digits = std::to_string(index);
    return "00008030-" + std::string(16 - digits.size(), '0') + digits;
}

// A suite with `count` sealed blueprints and the key that sealed them.
struct Fixture {
    explicit Fixture(int count) {
        // Set before the defaults and the state are made, so that whatever they look up under this
        // variable lands in the temporary folder.
        environment.set("WEXLO_HOME", folder.path().string());
        defaults = platform::defaults::Defaults::open("group.bench", folder.path());
        state = std::make_unique<MobileDevicesControllerState>(*defaults, "TEAM.group.bench", keychain.access());
        for (int index = 0; index < count; ++index) state->storeBlueprint(Testing::sampleDevice(udid(index)));
        // The sealed bytes and the key are taken out once, after storing, so the yardsticks spend
        // no timed work on fetching either.
        stored = state->encryptedBlueprintDataByUDID();
        key.emplace(state->encryptionKey());
    }

    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    std::shared_ptr<platform::defaults::Defaults> defaults;
    Testing::FakeKeychain keychain;
    // Declared after the defaults and the keychain it is built from, so it is destroyed before
    // them.
    std::unique_ptr<MobileDevicesControllerState> state;
    std::map<std::string, WexBase::Data> stored;
    std::optional<platform::crypto::SymmetricKey> key;
};

// The map entry starts out null and is filled on the first call for that count. Later calls,
// including repeated runs of one benchmark, get the same fixture, so sealing 1,000 records happens
// once.
Fixture& fixture(int count) {
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto& slot = fixtures[count];
    if (!slot) slot = std::make_unique<Fixture>(count);
    return *slot;
}

MobileDevice openDirectly(const WexBase::Data& bytes, const platform::crypto::SymmetricKey& key) {
    using platform::crypto::ChaChaPoly;
    return WexFoundation::Coding::fromPropertyList<MobileDevice>(
        ChaChaPoly::open(ChaChaPoly::SealedBox::fromCombined(bytes), key));
}

void registerAll() {
    for (const int count : kSizes) {
        const std::string size = std::to_string(count);
        // The lambda runs long after this loop has ended, so it captures the count by value.
        benchmark::RegisterBenchmark(("Blueprints_" + size).c_str(), [count](benchmark::State& run) {
            auto& f = fixture(count);
            for (auto _ : run) benchmark::DoNotOptimize(f.state->blueprints());
            run.SetItemsProcessed(run.iterations() * count);
        });
        benchmark::RegisterBenchmark(("BlueprintsYardstick_" + size).c_str(), [count](benchmark::State& run) {
            auto& f = fixture(count);
            for (auto _ : run) {
                // The vector is made anew in each iteration, so its allocation counts, as a list
                // returned by blueprints() has to be built too.
                std::vector<MobileDevice> devices;
                devices.reserve(f.stored.size());
                for (const auto& [id, bytes] : f.stored) devices.push_back(openDirectly(bytes, *f.key));
                benchmark::DoNotOptimize(devices);
            }
            run.SetItemsProcessed(run.iterations() * count);
        });
        benchmark::RegisterBenchmark(("StoredBlueprint_" + size).c_str(), [count](benchmark::State& run) {
            auto& f = fixture(count);
            // The middle record, index 5, 50 or 500, is sure to exist, since indices run from 0 to
            // count - 1.
            const std::string wanted = udid(count / 2);
            for (auto _ : run) benchmark::DoNotOptimize(f.state->storedBlueprint(wanted));
        });
        benchmark::RegisterBenchmark(("StoredBlueprintYardstick_" + size).c_str(), [count](benchmark::State& run) {
            auto& f = fixture(count);
            // The lookup stays outside the timed loop, so this yardstick measures opening and
            // decoding alone.
            const auto& bytes = f.stored.at(udid(count / 2));
            for (auto _ : run) benchmark::DoNotOptimize(openDirectly(bytes, *f.key));
        });
    }
}

// registerAll() returns nothing, so the comma expression supplies the value; the constant exists
// to make the call run at startup.
const bool registered = (registerAll(), true);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    for (const int count : kSizes) {
        const std::string size = std::to_string(count);
        summary.printRatio("blueprints() / yardstick, " + size + " blueprints", "BlueprintsYardstick_" + size,
                           "Blueprints_" + size);
        summary.printRatio("storedBlueprint() / yardstick, " + size + " blueprints", "StoredBlueprintYardstick_" + size,
                           "StoredBlueprint_" + size);
    }
})
