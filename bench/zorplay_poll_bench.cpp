// One poll of the ZorPlay receiver monitor: logind's ListInhibitors (played by
// python3-dbusmock on a private system bus, holding one receiver inhibitor)
// turned into the snapshot and decided by the rule, against a bare
// org.freedesktop.DBus.Peer.Ping round trip to the same service on the same
// bus. The ratio says what the poll costs beyond the bus itself.

#include "BenchSummary.hpp"

#include "WexCore/SystemState/WCZorPlayReceiverStateMonitor.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/session/LinuxSystemSession.hpp"
#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <memory>

namespace {

constexpr auto kLogin = "org.freedesktop.login1";
constexpr auto kLoginPath = "/org/freedesktop/login1";
// The process id the template gives every inhibitor.
constexpr std::int32_t kReceiver = 123456;

// A private system bus with logind and one held inhibitor, for the whole run.
struct Fixture {
    Fixture() {
        bus = std::make_unique<WexTesting::PrivateSessionBus>(folder.path(), "", WexTesting::BusKind::system);
        logind = std::make_unique<WexTesting::DBusMock>("logind", "{}", WexTesting::BusKind::system);
        connection = sdbus::createSystemBusConnection();
        proxy = sdbus::createProxy(*connection, kLogin, kLoginPath);
        WexTesting::waitUntil([&] {
            try {
                proxy->callMethod("Inhibit")
                    .onInterface("org.freedesktop.login1.Manager")
                    .withArguments(std::string("idle"), std::string("receiver"), std::string("ZorPlay active"),
                                   std::string("block"))
                    .storeResultsTo(inhibitor);
                return true;
            } catch (const sdbus::Error&) {
                return false;
            }
        });
        session = platform::session::makeLinuxSystemSession({.queue = &queue});
    }

    WexTesting::TemporaryFolder folder;
    std::unique_ptr<WexTesting::PrivateSessionBus> bus;
    std::unique_ptr<WexTesting::DBusMock> logind;
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IProxy> proxy;
    sdbus::UnixFd inhibitor;
    platform::dispatch::DispatchQueue queue{"BenchSessionEvents"};
    std::shared_ptr<platform::session::SystemSession> session;
};

Fixture& fixture() {
    static auto* made = new Fixture();
    return *made;
}

void BM_ZorPlayPoll(benchmark::State& state) {
    auto& f = fixture();
    using Monitor = WexCore::WCZorPlayReceiverStateMonitor;
    bool receiving = false;
    for (auto _ : state) {
        receiving = Monitor::isReceiving(Monitor::snapshotFromInhibitors(f.session->listInhibitors()), {kReceiver});
        benchmark::DoNotOptimize(receiving);
    }
    if (!receiving) state.SkipWithError("the receiver's inhibitor was not seen");
}

void BM_PeerPing(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) f.proxy->callMethod("Ping").onInterface("org.freedesktop.DBus.Peer");
}

BENCHMARK(BM_ZorPlayPoll);
BENCHMARK(BM_PeerPing);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("ZorPlay poll / Peer.Ping round trip", "BM_PeerPing", "BM_ZorPlayPoll");
})
