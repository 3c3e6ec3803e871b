// One SetListeningMode call through the bus to the helper's scripting object
// (gate, command, checks, the suspended operation, the fake helper answering
// at once, the deferred reply), against a bare call with the same arguments
// to an object on the same bus that answers true at once. Per-call latency,
// p50 and p95, measured by the caller. Target: 2x.

#include "BenchSummary.hpp"

#include "helper/Scripting/ScriptingCommandMethods.hpp"
#include "helper/Scripting/WexloScriptingAccessDelegate.hpp"
#include "helper/tests/ScriptingFixture.hpp"

#include "WexUI/TestSupport/FakeHelper.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/xpc/PlainInterfaceClient.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace WexloHelper;
using namespace WexloHelper::Testing;
using platform::xpc::XPCObject;

// Serves two objects in this process on one private bus and times the same call to each. A single
// Served instance, built on first use and kept for the run, holds both objects and the fakes
// behind the real one. measureCalls connects a client to one of the two bus names, times each call
// itself and leaves p50 and p95 as counters in nanoseconds. The summary callback at the end looks
// those counters up by benchmark function name and divides them, so the names there must match the
// functions.
constexpr const char* kBareName = "org.wexlo.bench.BareScripting";

// The classic controls the listening-mode change does not reach.
struct NoClassicControls final : ScriptClassicControls {
    WexFoundation::ListeningMode fetchCurrentListeningMode(const WexFoundation::WCBluetoothAddress&) override {
        throw WexBase::Error("unused");
    }
    void setListeningMode(const WexFoundation::WCBluetoothAddress&, WexFoundation::ListeningMode) override {}
    WexFoundation::ListeningMode nextListeningModeInCycle(const WexFoundation::WCBluetoothAddress&,
                                                          WexFoundation::ListeningMode mode) const override {
        return mode;
    }
    // Reports failure through done before returning, so a caller that waits for the completion is
    // not left hanging.
    void connect(const WexFoundation::WCBluetoothAddress&, double, std::function<void(bool)> done) override { done(false); }
};

struct Served {
    Served() {
        // The remembered entry and the live device share name and address but not id. The facts
        // below are keyed by the live id, while the benchmark's arguments name the device
        // "Studio".
        fixture.remember("reg-1", "Studio", address(1));
        fixture.makeLive(device("live-1", "Studio", address(1)));
        fixture.facts->listeningModes["live-1"] = {WexFoundation::ListeningMode::normal,
                                                   WexFoundation::ListeningMode::noiseCancellation};
        fixture.facts->dataConnections = {"live-1"};
        // The delegate and the methods are in place before start(), so a caller finds the object
        // complete.
        gate.setDelegate(delegate);
        methods.addTo(scripting);
        scripting.start();
        // The signature takes one string-keyed dictionary and returns one variant. The handler
        // ignores its input and replies before it returns, which leaves little but the bus round
        // trip to measure.
        bare.addMethod({.name = "SetListeningMode", .arguments = "a{sv}", .results = "v"},
                       [](const platform::xpc::PlainCall&, XPCObject::Array, platform::xpc::PlainReply reply) {
                           reply({XPCObject::boolean(true)});
                       });
        bare.resume();
    }

    // Members are built in declaration order: the bus needs the folder's path, and the objects
    // served further down need the bus.
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus{folder.path(), ""};
    ScriptingFixture fixture;
    std::shared_ptr<WexUI::FakeHelper> fake = std::make_shared<WexUI::FakeHelper>();
    std::shared_ptr<WexloScriptingAccessDelegate> delegate =
        std::make_shared<WexloScriptingAccessDelegate>([] { return true; });
    ScriptingAccessGate gate;
    // The resolver and the checks are members of fixture, so their pointers are built with an
    // empty owner: they point at the objects but never delete them. They stay valid because
    // fixture is declared earlier and is therefore destroyed after methods.
    ScriptingCommandMethods methods{std::make_shared<const ScriptCommandServices>(ScriptCommandServices{
        .resolver = std::shared_ptr<const ScriptDeviceResolver>(std::shared_ptr<void>(), &fixture.resolver),
        .checks = std::shared_ptr<const ScriptDeviceActionChecks>(std::shared_ptr<void>(), &fixture.checks),
        .facts = fixture.facts,
        .classic = std::make_shared<NoClassicControls>(),
        .makeActionsClient =
            [this] {
                // Each invocation makes a new client over the one shared fake. The lambda captures
                // this, so a Served must stay at its address.
                return std::make_shared<WexUI::DeviceActionsClient>(fake, platform::dispatch::mainQueue(),
                                                                    WexUI::DeviceActionsClient::Options{});
            },
        .favoriteHeadset = [] { return std::nullopt; },
        .nearestHeadset = [] { return std::nullopt; },
        .runAction = [](std::string_view) {},
        .applySpatialAudioSettings = [](const WexFoundation::SpatialAudioSettings&) {},
    })};
    ScriptingConnection scripting{gate};
    // Shares object path and interface name with the real object, so the two clients differ in bus
    // name alone.
    platform::xpc::PlainInterfaceServer bare{{.busName = kBareName,
                                               .objectPath = ScriptingConnection::objectPath(),
                                               .interfaceName = ScriptingConnection::interfaceName()}};
};

Served& served() {
    static auto* made = new Served();
    return *made;
}

const XPCObject kArguments = XPCObject::dictionary({{"mode", XPCObject::string("anc")}, {"device", XPCObject::string("Studio")}});

// Calls the method once per iteration and reports the latencies' p50 and p95.
void measureCalls(benchmark::State& state, const std::string& busName) {
    // Must come before the client, which needs the bus and its objects running. It also keeps the
    // set-up out of the timed loop.
    served();
    platform::xpc::PlainInterfaceClient client({.busName = busName,
                                                .objectPath = ScriptingConnection::objectPath(),
                                                .interfaceName = ScriptingConnection::interfaceName()});
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto answer = client.call("SetListeningMode", "a{sv}", {kArguments});
        // The end time is read before push_back runs, so growth of the vector does not enter the
        // latency.
        latencies.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
        if (!std::holds_alternative<XPCObject::Array>(answer)) state.SkipWithError("the call failed");
    }
    std::sort(latencies.begin(), latencies.end());
    // An empty vector has no element to index, and size() - 1 below would wrap around.
    if (latencies.empty()) return;
    state.counters["p50"] = latencies[latencies.size() / 2];
    // Indexes into the sorted samples: with 2000 of them p50 is element 1000 and p95 is element
    // 1900; with a single one both are element 0.
    state.counters["p95"] = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
}

void BM_SetListeningModeCommand(benchmark::State& state) { measureCalls(state, ScriptingConnection::busName()); }
void BM_BareMethodCall(benchmark::State& state) { measureCalls(state, kBareName); }

// Real time is used because the caller spends much of a call waiting for the reply, which CPU time
// would miss.
BENCHMARK(BM_SetListeningModeCommand)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_BareMethodCall)->Iterations(2000)->UseRealTime();

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    for (const auto* percentile : {"p50", "p95"}) {
        const auto command = summary.counter("BM_SetListeningModeCommand", percentile);
        const auto bare = summary.counter("BM_BareMethodCall", percentile);
        // A counter is absent when its benchmark did not run, for example under a filter. The test
        // also keeps the division below from a zero divisor.
        if (!command || !bare || *bare <= 0) {
            std::printf("SetListeningMode %s / bare call (target 2): not measured\n", percentile);
            continue;
        }
        // The ratio uses the raw nanoseconds; only the printed times are scaled, so 300000 against
        // 150000 prints as 2.00 (command 300.0 us, bare 150.0 us).
        std::printf("SetListeningMode %s / bare call (target 2): %.2f (command %.1f us, bare %.1f us)\n", percentile,
                    *command / *bare, *command / 1000, *bare / 1000);
    }
})
