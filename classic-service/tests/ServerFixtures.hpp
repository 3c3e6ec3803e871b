/*
 * Runs the server inside the test process and lets a test drive it from both ends. The harness
 * fills the memory backend, builds the scripted integration on it and starts the server; a test
 * then connects clients over the bus or fires an integration handler with a record. The handler
 * runs on the main queue, and events pushed to a client land in its inbox. While a harness lives,
 * its own queue serves as the main queue. Peers go into the backend before the integration is
 * built, and queued work is settled before results are read.
 */
#pragma once

// The classic service's server on a loopback bus with a scripted integration:
// peers in a memory backend, the device list and the events set by the test,
// the main queue on a manual clock, and a raw protocol client whose pushed
// events are recorded as "<event> <colon address>".

#include "classic-service/Integration/BTClassicIntegration.hpp"
#include "classic-service/Peers/ClassicPairingStateDiagnostics.hpp"
#include "classic-service/Peers/WCBluetoothPreferencesManager.hpp"
#include "classic-service/Peers/WexloCBClassicManagerWrapper.hpp"
#include "classic-service/Server/BTClassicXPCServer.hpp"
#include "classic-service/tests/PeerFixtures.hpp"
#include "classic-service/tests/ProfileFixtures.hpp"

#include "WexClassic/Protocols/ClassicPeerAgentClient.hpp"
#include "platform/bluetooth/classic/MemoryClassicPeerBackend.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/xpc/LoopbackBus.hpp"
#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace ClassicPeerAgentTesting {

using Record = WexClassic::BluetoothClassicDeviceData;
using WexFoundation::WCBluetoothAddress;

class ScriptedIntegration final : public ClassicPeerAgent::BTClassicIntegration {
public:
    // Both members get the same backend, so they see the same peers. The body fetches at once,
    // which is why the backend is filled before this constructor runs.
    explicit ScriptedIntegration(std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend> backend)
        : preferences_(backend),
          manager_(ClassicPeerAgent::WexloCBClassicManagerWrapper::initWithDelegate(
              {}, platform::dispatch::DispatchQueue("WexloCBClassicManagerIntegration"),
              {.backend = backend, .diagnostics = std::make_shared<ClassicPeerAgent::ClassicPairingStateDiagnostics>()})) {
        (void)manager_->fetchClassicPeersData();
    }

    // Returns a copy, so a caller runs a handler with the lock released; a handler that asks for
    // allDevices() would otherwise wait on a lock its own thread holds.
    Handlers handlers() const override {
        std::lock_guard held(lock_);
        return handlers_;
    }
    void setHandlers(Handlers handlers) override {
        std::lock_guard held(lock_);
        handlers_ = std::move(handlers);
    }
    std::vector<Record> allDevices() const override {
        std::lock_guard held(lock_);
        return devices_;
    }
    void activate() override { ++activations; }
    void refreshImmediately() override { ++refreshes; }
    const std::shared_ptr<ClassicPeerAgent::WexloCBClassicManagerWrapper>& manager() const override { return manager_; }

    // Replaces the whole list and calls no handler. A test that wants the change announced also
    // has to fire the matching handler.
    void setDevices(std::vector<Record> devices) {
        std::lock_guard held(lock_);
        devices_ = std::move(devices);
    }

    std::atomic<int> activations{0};
    std::atomic<int> refreshes{0};

protected:
    ClassicPeerAgent::WCBluetoothPreferencesManager& preferencesManager() const override { return preferences_; }

private:
    mutable ClassicPeerAgent::WCBluetoothPreferencesManager preferences_;
    std::shared_ptr<ClassicPeerAgent::WexloCBClassicManagerWrapper> manager_;
    mutable std::mutex lock_;
    Handlers handlers_;
    std::vector<Record> devices_;
};

class RecordingClient final : public WexClassic::BluetoothClassicClientProtocol {
public:
    void deviceFoundWith(const Record& d) override { note("found", d); }
    void deviceChangedFrom(const Record&, const Record& d) override { note("changed", d); }
    void deviceLostWith(const Record& d) override { note("lost", d); }
    void deviceConnectedWith(const Record& d) override { note("connected", d); }
    void deviceDisconnectedWith(const Record& d) override { note("disconnected", d); }
    void devicePairedWith(const Record& d) override { note("paired", d); }
    void deviceUnpairedWith(const Record& d) override { note("unpaired", d); }

    WexTesting::Inbox<std::string> events;

private:
    // The text holds no name or identifier, so events of two devices are told apart by address
    // alone.
    void note(const char* kind, const Record& d) {
        events.push(std::string(kind) + " " + WCBluetoothAddress(d.address).stringRepresentation());
    }
};

// The connection state keeps its default, even for a connected peer such as headset. The peer must
// have an address, since bytesOf() reads through it.
inline Record recordOf(const platform::bluetooth::BluezDevice& peer, const std::string& identifier) {
    Record record;
    record.identifier = identifier;
    record.name = peer.alias;
    record.address = bytesOf(peer);
    record.isPaired = peer.paired;
    return record;
}

struct ServerHarness {
    // The members below are ready before this body runs. Peers are added first because building
    // the integration fetches them, and the server comes after the integration it takes.
    explicit ServerHarness(std::shared_ptr<platform::bluetooth::classic::ClassicPairingBackend> pairing = nullptr) {
        backend->add(headset);
        backend->add(idle);
        backend->add(stranger);
        integration = std::make_shared<ScriptedIntegration>(backend);
        server = ClassicPeerAgent::BTClassicXPCServer::make(
            integration, {.backend = backend,
                          .pairing = std::move(pairing),
                          .profiles = reportlessProfiles(),
                          .service = platform::xpc::BusServiceAddress::xpcService(serviceName),
                          .xpc = {.transport = bus->transportFactory()}});
        server->bootstrap();
    }
    // Runs before the members are destroyed, so work still queued finds the server, bus and clock
    // alive.
    ~ServerHarness() { settle(); }

    // A raw client of the server, with its events recorded.
    std::unique_ptr<WexClassic::ClassicPeerAgentClient> connectClient(std::shared_ptr<RecordingClient> events) {
        auto client = std::make_unique<WexClassic::ClassicPeerAgentClient>(
            std::move(events), platform::xpc::XPCClient::Options{.transport = bus->transportFactory()},
            platform::xpc::BusServiceAddress::xpcService(serviceName));
        client->connect();
        client->setCallTimeout(std::chrono::seconds(10));
        (void)client->fetchBluetoothDevices(); // the server has seen this client
        return client;
    }
    // Runs what the main queue holds, twice over (handlers schedule again).
    void settle() {
        // An empty sync returns once the work ahead of it has run. If the first round runs A, the
        // second runs what A queued and the third what that queued in turn. The clock is not moved
        // here, so timed work waits for the test to advance mainClock.
        for (int round = 0; round < 3; ++round) main->sync([] {});
    }
    template <class F>
    auto onMain(F&& work) {
        return main->sync(std::forward<F>(work));
    }
    std::size_t pending() {
        return onMain([&] { return server->pendingConnectDisconnectRequestCount(); });
    }
    // Fires one of the integration's handlers as it would, from the main queue.
    void fire(ClassicPeerAgent::BTClassicIntegration::DeviceHandler ClassicPeerAgent::BTClassicIntegration::Handlers::*which,
              const Record& device) {
        auto handler = integration->handlers().*which;
        // A handler that is not set ends fire() here with a failure, before anything is queued.
        ASSERT_TRUE(handler);
        main->async([handler, device] { handler(device); });
        settle();
    }

    const std::string serviceName = "org.wexlo.Wexlo.ClassicAgentServerTest";
    // Declared before main, which holds a pointer to it, and so destroyed after it.
    platform::dispatch::ManualClock mainClock;
    std::shared_ptr<platform::dispatch::DispatchQueue> main =
        std::make_shared<platform::dispatch::DispatchQueue>("main", platform::dispatch::QueueOptions{.clock = &mainClock});
    // Members are built in order and torn down in reverse, so this override is in place before the
    // integration and server are made and stays until the harness has released them.
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope =
        platform::dispatch::mainQueueInstance().install(main);
    // The three peers cover three states: headset is paired and connected, idle is only paired,
    // and stranger is neither.
    platform::bluetooth::BluezDevice headset = [] {
        auto peer = classicPeer("AA:BB:CC:00:00:01", "Buds");
        peer.connected = true;
        return peer;
    }();
    platform::bluetooth::BluezDevice idle = classicPeer("AA:BB:CC:00:00:02", "Idle");
    platform::bluetooth::BluezDevice stranger = [] {
        auto peer = classicPeer("AA:BB:CC:00:00:03", "Stranger");
        peer.paired = false;
        return peer;
    }();
    std::shared_ptr<platform::bluetooth::classic::MemoryClassicPeerBackend> backend =
        std::make_shared<platform::bluetooth::classic::MemoryClassicPeerBackend>();
    // The server and the clients take their transports from this one bus, where they meet under
    // serviceName.
    std::shared_ptr<platform::xpc::LoopbackBus> bus = platform::xpc::LoopbackBus::create();
    std::shared_ptr<ScriptedIntegration> integration;
    std::shared_ptr<ClassicPeerAgent::BTClassicXPCServer> server;
};

// Builds the same address type as note() does, so its text form equals the address part of a
// recorded event.
inline WCBluetoothAddress addressOf(const platform::bluetooth::BluezDevice& peer) {
    return WCBluetoothAddress(bytesOf(peer));
}

} // namespace ClassicPeerAgentTesting
