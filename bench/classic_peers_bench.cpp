// The classic service's full fetch of 50 paired devices from BlueZ (the
// tests' fake bluetoothd on a private system bus): a fresh client connects,
// loads the objects with one GetManagedObjects (counted) and the peer wrapper
// makes the records. Yardstick: the same work bare, a new sd-bus connection
// and one GetManagedObjects parsed into its maps. Target: at most 1.5 times
// the yardstick.

#include "BenchSummary.hpp"

#include "classic-service/Peers/ClassicPairingStateDiagnostics.hpp"
#include "classic-service/Peers/WexloCBClassicManagerWrapper.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"
#include "testing/bluez/BluezFake.hpp"
#include "platform/bluetooth/classic/BluezClassicPeerBackend.hpp"

#include <fmt/format.h>
#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <future>

namespace {

constexpr int kDevices = 50;

// The wrapper needs a delegate, but the benchmark takes its records straight from the fetch. Empty
// bodies keep notifications from adding work of their own.
class NoDelegate final : public ClassicPeerAgent::CBClassicManagerWrapperDelegate {
public:
    void classicDeviceConnected(const WexClassic::BluetoothClassicDeviceData&) override {}
    void classicDeviceDisconnected(const WexClassic::BluetoothClassicDeviceData&) override {}
    void classicDevicePaired(const WexClassic::BluetoothClassicDeviceData&) override {}
    void classicDeviceUnpaired(const WexClassic::BluetoothClassicDeviceData&) override {}
    void classicDeviceAttributesChanged(const WexClassic::BluetoothClassicDeviceData&) override {}
};

// Built once and shared. Each benchmark calls this before it connects, so the private bus is up
// first and either one can run alone.
WexTesting::BluezFake& fake() {
    static auto* bluez = [] {
        auto* made = new WexTesting::BluezFake();
        made->addAdapter();
        for (int index = 0; index < kDevices; ++index) {
            const auto address = fmt::format("50:00:00:00:00:{:02X}", index);
            const auto path = made->addDevice(address, fmt::format("Device {}", index));
            // Sets the properties on top of the plain device. Paired is among them because the
            // fetch is about paired devices.
            made->update(path, "org.bluez.Device1",
                         {{"Paired", sdbus::Variant(true)}, {"Class", sdbus::Variant(std::uint32_t{0x240404})},
                          {"Icon", sdbus::Variant(std::string("audio-headset"))},
                          {"Modalias", sdbus::Variant(std::string("bluetooth:v004Cp200Ed0100"))}});
        }
        return made;
    }();
    return *bluez;
}

void BM_ClassicFullFetch(benchmark::State& state) {
    fake();
    const auto delegate = std::make_shared<NoDelegate>();
    // Queue and delegate outlive the passes; only the client, its observer and the wrapper are
    // made anew each time.
    const platform::dispatch::DispatchQueue queue("ClassicPeersBench");
    std::atomic<int> loads{0};
    for (auto _ : state) {
        auto bluez = platform::bluetooth::BluezObjectManager::connect();
        // A load ends with serviceChanged while BlueZ is present: the fetch
        // starts there, as the service's refresh would.
        auto loaded = std::make_shared<std::promise<void>>();
        // The handler gets a raw pointer to the client. A shared one would let the client keep
        // itself alive through its own observer, and the reset below would not close it.
        auto counting = bluez->observe([&loads, loaded, raw = bluez.get()](const platform::bluetooth::BluezEvent& event) {
            // The increment stands last, so events of another kind, or sent while BlueZ is not
            // present, are not counted. It is also always true here and never blocks the promise.
            if (event.kind == platform::bluetooth::BluezEvent::Kind::serviceChanged &&
                raw->status() == platform::bluetooth::ServiceStatus::present && ++loads > 0) {
                loaded->set_value();
            }
        });
        // The wait is part of the measured time, since loading is part of the fetch. After ten
        // seconds the benchmark gives up with an error and does not hang.
        if (loaded->get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            return state.SkipWithError("BlueZ did not load");
        }
        auto wrapper = ClassicPeerAgent::WexloCBClassicManagerWrapper::initWithDelegate(
            delegate, queue, {.backend = std::make_shared<platform::bluetooth::classic::BluezClassicPeerBackend>(bluez),
                              .diagnostics = std::make_shared<ClassicPeerAgent::ClassicPairingStateDiagnostics>()});
        const auto records = wrapper->fetchClassicPeersData();
        // Exactly one record per fake device; a shorter list would make the fetch look faster than
        // it is.
        if (records.size() != kDevices) return state.SkipWithError("the fetch missed devices");
        benchmark::DoNotOptimize(records.data());
        // Closing the client is no part of the fetch.
        state.PauseTiming();
        // The wrapper's backend shares ownership of the client, so it goes first. The observer is
        // then cancelled while the client still exists, and the last reset can let the client go.
        wrapper.reset();
        counting.cancel();
        bluez.reset();
        state.ResumeTiming();
    }
    // Counts the loads the observer saw end, not calls on the bus: 1 means each client loaded
    // once.
    state.counters["GetManagedObjects per fetch"] =
        benchmark::Counter(static_cast<double>(loads.load()) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ClassicFullFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareGetManagedObjects(benchmark::State& state) {
    fake();
    for (auto _ : state) {
        // A new connection in each pass, to match the fresh client of the full fetch.
        auto connection = sdbus::createSystemBusConnection();
        auto proxy = sdbus::createProxy(*connection, "org.bluez", "/");
        std::map<sdbus::ObjectPath, std::map<std::string, std::map<std::string, sdbus::Variant>>> objects;
        proxy->callMethod("GetManagedObjects").onInterface("org.freedesktop.DBus.ObjectManager").storeResultsTo(objects);
        // A lower bound and not an exact count, because the answer holds other objects too, such
        // as the adapter.
        if (objects.size() < kDevices) return state.SkipWithError("the bus lists too few objects");
        benchmark::DoNotOptimize(objects);
        state.PauseTiming();
        // The proxy uses the connection by reference, so it must go first. Closing is kept out of
        // the time here as well.
        proxy.reset();
        connection.reset();
        state.ResumeTiming();
    }
}
// Wall time, because most of a bus call is spent waiting for the other side, which CPU time would
// miss.
BENCHMARK(BM_BareGetManagedObjects)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    // With 5 ms for the bare call and 6 ms for the full fetch this prints 1.2, within the target.
    summary.printRatio("classic full fetch / bare GetManagedObjects (target <= 1.5)", "BM_BareGetManagedObjects",
                       "BM_ClassicFullFetch");
})
