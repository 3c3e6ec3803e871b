// The classic service's device list: a client's fetchBluetoothDevicesWith: of
// 50 records answered by the service's server (encoding the list, decoding it
// in the client), against a bare IPC call whose handler replies the same
// encoded list at once. Target: ≤ 1.3×. Measured twice: on the loopback bus,
// where a message's values move between the ends as they are, so the
// records' coding weighs most; and on a private session bus, the transport
// the service and its clients use, where both ends also marshal the bytes
// through the dbus-daemon. On the session bus a second yardstick: the same
// encoded answer over plain sd-bus (one connection's object replies it,
// marshalled as the XPC layer does, to another's call), goal <= 1.3; the
// layer's bare call against it is what the layer's own call adds.

#include "BenchSummary.hpp"

#include "classic-service/Integration/BTClassicIntegration.hpp"
#include "classic-service/Peers/ClassicPairingStateDiagnostics.hpp"
#include "classic-service/Peers/WCBluetoothPreferencesManager.hpp"
#include "classic-service/Peers/WexloCBClassicManagerWrapper.hpp"
#include "classic-service/Profiles/ClassicDeviceProfileDatabase.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "classic-service/Server/BTClassicXPCServer.hpp"

#include "WexClassic/Protocols/ClassicPeerAgentClient.hpp"
#include "platform/bluetooth/classic/MemoryClassicPeerBackend.hpp"
#include "platform/xpc/LoopbackBus.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCExportedObject.hpp"
#include "platform/xpc/XPCServer.hpp"

#include "platform/xpc/detail/DBusCodec.hpp"

#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace platform::xpc;
using namespace std::chrono_literals;
using Record = WexClassic::BluetoothClassicDeviceData;

constexpr const char* kFetch = "fetchBluetoothDevicesWith:";

// A fixed list of records, kept as the service's own integration keeps its
// list (one immutable snapshot); the wrapper is there because the server
// reaches it.
class ListIntegration final : public ClassicPeerAgent::BTClassicIntegration {
public:
    explicit ListIntegration(std::vector<Record> devices)
        : devices_(std::make_shared<const std::vector<Record>>(std::move(devices))),
          preferences_(backend_),
          manager_(ClassicPeerAgent::WexloCBClassicManagerWrapper::initWithDelegate(
              {}, platform::dispatch::DispatchQueue("bench"),
              {.backend = backend_, .diagnostics = std::make_shared<ClassicPeerAgent::ClassicPairingStateDiagnostics>()})) {}
    Handlers handlers() const override { return {}; }
    void setHandlers(Handlers) override {}
    std::vector<Record> allDevices() const override { return *devices_; }
    std::shared_ptr<const std::vector<Record>> deviceList() const override { return devices_; }
    void activate() override {}
    void refreshImmediately() override {}
    const std::shared_ptr<ClassicPeerAgent::WexloCBClassicManagerWrapper>& manager() const override { return manager_; }
    const std::shared_ptr<platform::bluetooth::classic::MemoryClassicPeerBackend>& backend() const { return backend_; }

protected:
    ClassicPeerAgent::WCBluetoothPreferencesManager& preferencesManager() const override { return preferences_; }

private:
    std::shared_ptr<const std::vector<Record>> devices_;
    std::shared_ptr<platform::bluetooth::classic::MemoryClassicPeerBackend> backend_ =
        std::make_shared<platform::bluetooth::classic::MemoryClassicPeerBackend>();
    mutable ClassicPeerAgent::WCBluetoothPreferencesManager preferences_;
    std::shared_ptr<ClassicPeerAgent::WexloCBClassicManagerWrapper> manager_;
};

std::vector<Record> fiftyRecords() {
    std::vector<Record> records;
    for (int index = 0; index < 50; ++index) {
        Record record;
        record.identifier = "6B1F0A0E-0000-4000-8000-0000000000" + std::to_string(10 + index);
        record.name = "Headset " + std::to_string(index);
        record.address = WexBase::Data{0x40, 0, 0, 0, 0, static_cast<std::uint8_t>(index)};
        record.vendorID = 0x004C;
        record.productID = 0x200E;
        record.isPaired = true;
        record.productName = "ZorPods Pro";
        records.push_back(std::move(record));
    }
    return records;
}

// The service, its client and the yardstick's echo server, all on one bus:
// the loopback bus when one is given, the session bus otherwise.
class Fixture {
public:
    explicit Fixture(std::shared_ptr<LoopbackBus> loopback) : loopback_(std::move(loopback)) {
        const auto transport = loopback_ ? loopback_->transportFactory() : TransportFactory{};
        const auto integration = std::make_shared<ListIntegration>(fiftyRecords());
        server_ = ClassicPeerAgent::BTClassicXPCServer::make(
            integration,
            {.backend = integration->backend(),
             .profiles = ClassicPeerAgent::ClassicDeviceProfileDatabase::create(
                 {.knowledge = std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>()}),
             .service = BusServiceAddress::xpcService(kService),
             .xpc = {.transport = transport}});
        server_->bootstrap();
        client_ = std::make_unique<WexClassic::ClassicPeerAgentClient>(
            nullptr, XPCClient::Options{.transport = transport}, BusServiceAddress::xpcService(kService));
        client_->connect();

        // The service's own answer, captured once, is what the yardstick replies.
        XPCClient raw(BusServiceAddress::xpcService(kService), XPCClient::Options{.transport = transport});
        raw.connect();
        const auto encoded = raw.serviceObject()->call(kFetch, {}, 10s);
        encoded_ = encoded;
        auto echo = std::make_shared<XPCExportedObject>();
        echo->handle(kFetch, [encoded](const XPCMessage&, XPCReply reply) { reply(encoded); });
        echoServer_ = std::make_unique<XPCServer>(BusServiceAddress::xpcService(kYardstick), echo, nullptr,
                                                  XPCServer::Options{.transport = transport});
        echoServer_->resume();
        echoClient_ = std::make_unique<XPCClient>(BusServiceAddress::xpcService(kYardstick),
                                                  XPCClient::Options{.transport = transport});
        echoClient_->connect();
    }

    WexClassic::ClassicPeerAgentClient& client() { return *client_; }
    XPCRemoteObject echo() { return *echoClient_->serviceObject(); }
    const XPCObject::Array& encoded() const { return encoded_; }

private:
    static constexpr const char* kService = "org.wexlo.Bench.Classic";
    static constexpr const char* kYardstick = "org.wexlo.Bench.ClassicYardstick";
    std::shared_ptr<LoopbackBus> loopback_;
    std::shared_ptr<ClassicPeerAgent::BTClassicXPCServer> server_;
    std::unique_ptr<WexClassic::ClassicPeerAgentClient> client_;
    std::unique_ptr<XPCServer> echoServer_;
    std::unique_ptr<XPCClient> echoClient_;
    XPCObject::Array encoded_;
};

// The plain sd-bus yardstick: a call with the member's name and no objects,
// answered with the encoded list by a bare handler on the other
// connection's bus thread.
class PlainEcho {
public:
    explicit PlainEcho(XPCObject::Array answer) : answer_(std::move(answer)) {
        object_->registerMethod("org.wexlo.Bench", "Invoke", "sav", "av", [this](sdbus::MethodCall call) {
            std::string member;
            call >> member;
            benchmark::DoNotOptimize(platform::xpc::detail::readObjects(call));
            auto reply = call.createReply();
            platform::xpc::detail::appendObjects(reply, answer_);
            reply.send();
        });
        object_->finishRegistration();
        receiver_->enterEventLoopAsync();
    }
    ~PlainEcho() { receiver_->leaveEventLoop(); }

    XPCObject::Array call() {
        auto call = proxy_->createMethodCall("org.wexlo.Bench", "Invoke");
        call << std::string(kFetch);
        platform::xpc::detail::appendObjects(call, {});
        auto reply = proxy_->callMethod(call);
        return platform::xpc::detail::readObjects(reply);
    }

private:
    const XPCObject::Array answer_;
    const std::unique_ptr<sdbus::IConnection> receiver_ = sdbus::createSessionBusConnection();
    const std::unique_ptr<sdbus::IObject> object_ = sdbus::createObject(*receiver_, "/bench");
    const std::unique_ptr<sdbus::IConnection> sender_ = sdbus::createSessionBusConnection();
    const std::unique_ptr<sdbus::IProxy> proxy_ = sdbus::createProxy(*sender_, receiver_->getUniqueName(), "/bench");
};

Fixture& loopbackFixture() {
    static Fixture* const shared = new Fixture(LoopbackBus::create());
    return *shared;
}

// A private session bus of the bench's own and the fixture on it, from the
// first benchmark that needs them to the end of the run (see main); they end
// in reverse: the fixture, the bus, its folder.
struct SessionBusRun {
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus{folder.path(), ""};
    Fixture fixture{nullptr};
    PlainEcho plain{fixture.encoded()};
};
std::unique_ptr<SessionBusRun> sessionBusRun;

Fixture& sessionBusFixture() {
    if (!sessionBusRun) sessionBusRun = std::make_unique<SessionBusRun>();
    return sessionBusRun->fixture;
}

void fetchFifty(benchmark::State& state, Fixture& fixture) {
    auto& client = fixture.client();
    for (auto _ : state) {
        auto devices = client.fetchBluetoothDevices();
        if (devices.size() != 50) state.SkipWithError("wrong list");
        benchmark::DoNotOptimize(devices);
    }
}

void bareCall(benchmark::State& state, Fixture& fixture) {
    const auto echo = fixture.echo();
    for (auto _ : state) benchmark::DoNotOptimize(echo.call(kFetch, {}, 10s));
}

void BM_FetchFiftyDevices(benchmark::State& state) { fetchFifty(state, loopbackFixture()); }
void BM_BareCallSameBytes(benchmark::State& state) { bareCall(state, loopbackFixture()); }
void BM_FetchFiftyDevicesOverSessionBus(benchmark::State& state) { fetchFifty(state, sessionBusFixture()); }
void BM_BareCallSameBytesOverSessionBus(benchmark::State& state) { bareCall(state, sessionBusFixture()); }
void BM_PlainSdBusCallSameBytes(benchmark::State& state) {
    sessionBusFixture();
    for (auto _ : state) benchmark::DoNotOptimize(sessionBusRun->plain.call());
}

// Seven repetitions each, interleaved, the ratios from the medians.
BENCHMARK(BM_FetchFiftyDevices)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_BareCallSameBytes)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_FetchFiftyDevicesOverSessionBus)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_BareCallSameBytesOverSessionBus)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_PlainSdBusCallSameBytes)->Unit(benchmark::kMicrosecond)->Repetitions(7);

void printRatios(const BenchSummary& summary) {
    summary.printRatio("classic fetch of 50 / bare call, loopback bus (target <= 1.3)", "BM_BareCallSameBytes",
                       "BM_FetchFiftyDevices");
    summary.printRatio("classic fetch of 50 / bare call, session bus (target <= 1.3)", "BM_BareCallSameBytesOverSessionBus",
                       "BM_FetchFiftyDevicesOverSessionBus");
    summary.printRatio("classic fetch of 50 / plain sd-bus call, session bus (goal <= 1.3)", "BM_PlainSdBusCallSameBytes",
                       "BM_FetchFiftyDevicesOverSessionBus");
    summary.printRatio("the layer's bare call / plain sd-bus call, session bus: what the layer's call adds (no goal set)",
                       "BM_PlainSdBusCallSameBytes", "BM_BareCallSameBytesOverSessionBus");
}

} // namespace

// The session bus's fixture ends before the bus does.
int main(int argc, char** argv) {
    const int status = runInterleavedBenchmarksWithSummary(argc, argv, printRatios);
    sessionBusRun.reset();
    return status;
}
