// Script device resolution over 1,000 remembered devices: a partial name that
// matches none (every try of the search runs to its end), and one property
// read of a device object; each against a yardstick over the same names (a
// plain loop of ICU-folded finds, a bare unordered_map look-up). Target: 3x.

#include "BenchSummary.hpp"

#include "helper/Scripting/ScriptNameFolding.hpp"
#include "helper/Scripting/ScriptingBridgeError.hpp"
#include "helper/tests/ScriptingFixture.hpp"

#include <fmt/format.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace WexloHelper;
using namespace WexloHelper::Testing;

// Times two look-ups of the device resolver beside two simple loops over the same generated names.
// One Devices instance, filled on first use and shared by the four benchmarks, feeds the fixture,
// a vector of names and a map by id in a single pass, so both sides of each ratio see the same
// data. The benchmarks fetch it before their loops, which keeps the filling out of the timings.
constexpr int kDevices = 1000;
constexpr const char* kMiss = "Kitchen Speaker";

struct Devices {
    Devices() {
        for (int index = 0; index < kDevices; ++index) {
            const auto name = fmt::format("Travel Set {:04}", index);
            // The last two bytes carry the index, high byte first, so each address is distinct:
            // index 500 ends in 0x01, 0xF4 and is named "Travel Set 0500".
            const auto bytes = WexFoundation::Data{0x00, 0x11, 0x22, 0x33,
                                                   static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
            fixture.remember(fmt::format("reg-{:04}", index), name, bytes);
            names.push_back(name);
            byID.emplace(fmt::format("reg-{:04}", index), name);
        }
    }
    ScriptingFixture fixture;
    std::vector<std::string> names;
    std::unordered_map<std::string, std::string> byID;
};

Devices& devices() {
    static Devices made;
    return made;
}

void BM_PartialNameMiss(benchmark::State& state) {
    auto& made = devices();
    for (auto _ : state) {
        try {
            // The miss is reported by an exception, so the cost of throwing and catching it is
            // part of the measured time.
            benchmark::DoNotOptimize(made.fixture.resolver.resolveDevice(std::string_view(kMiss)));
        } catch (const ScriptingBridgeError& error) {
            benchmark::DoNotOptimize(error.kind());
        }
    }
}

void BM_FoldedFindLoop(benchmark::State& state) {
    auto& made = devices();
    for (auto _ : state) {
        // The searched part is folded anew in each iteration, as the names are, so no folding is
        // left out of the yardstick.
        const auto part = foldedForSearch(kMiss);
        int found = 0;
        for (const auto& name : made.names) found += foldedForSearch(name).find(part) != std::string::npos;
        benchmark::DoNotOptimize(found);
    }
}

void BM_PropertyRead(benchmark::State& state) {
    auto& made = devices();
    // The object is fetched once, outside the loop, so that only the property read is timed.
    const auto object = made.fixture.resolver.scriptDevices(false)[kDevices / 2];
    for (auto _ : state) benchmark::DoNotOptimize(made.fixture.properties.value(object, "name"));
}

void BM_MapLookup(benchmark::State& state) {
    auto& made = devices();
    const std::string id = fmt::format("reg-{:04}", kDevices / 2);
    for (auto _ : state) benchmark::DoNotOptimize(made.byID.find(id));
}

BENCHMARK(BM_PartialNameMiss);
BENCHMARK(BM_FoldedFindLoop);
BENCHMARK(BM_PropertyRead);
BENCHMARK(BM_MapLookup);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    // The yardstick's name is passed before the measured one, the reverse of their order in the
    // label.
    summary.printRatio("partial-name miss / folded find loop (target 3)", "BM_FoldedFindLoop", "BM_PartialNameMiss");
    summary.printRatio("property read / map look-up (target 3)", "BM_MapLookup", "BM_PropertyRead");
})
