#pragma once

// The exported object of the headset connection service: one connection run
// per request (HeadsetConnectorInstance), the client told of each step.
//
// GUARANTEES
// - instancesByAddress is touched on the main queue only; replies are sent
//   from there. Runs execute on the worker pool, so runs for different
//   addresses overlap.
// - A request for an address whose run is in progress (from the moment it is
//   accepted, look-up included) is answered "Device is already being
//   connected"; that run goes on and gets its own reply. Once a run has
//   replied, a new request for the address starts a new run.
// - The client of a run is the proxy currentClient() gives while the
//   request is delivered; a run without one sends no step reports.
// - invalidateService() replies at once and calls exit(0) 0.12 s later on
//   the main queue; runs in progress are not waited for and never reply.
// - A run holds the service until its end has been handled on the main
//   queue: a runtime that ends the runs' waits (Options::stop) and lets go
//   of a service made with makeAwaited() can wait for the last run to end.
//
//   auto service = HeadsetConnectorService::make({.environment = env, .currentClient = ..., .exit = ...});
//   XPCServer server(name, makeHeadsetConnectorServiceObject(service), delegate, {.queue = mainQueue()});

#include "services/headset-connector/HeadsetConnectorEnvironment.hpp"
#include "services/headset-connector/HeadsetConnectorInstance.hpp"

#include "audio/HeadsetConnector/HeadsetConnectorProtocols.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

#include "WexBase/ReleaseAndWait.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <unordered_map>

namespace HeadsetConnector {

class HeadsetConnectorService final : public WexAudio::HeadsetConnectorServiceProtocol,
                                      public std::enable_shared_from_this<HeadsetConnectorService> {
public:
    static constexpr std::chrono::milliseconds exitDelay{120};

    struct Options {
        HeadsetConnectorEnvironment environment;
        // The client of the connection delivering the request now; null: none.
        std::function<std::shared_ptr<WexAudio::HeadsetConnectorClientProtocol>()> currentClient{};
        // Ends the process with the status.
        std::function<void(int)> exit{};
        // Default: platform::dispatch::mainQueue().
        std::optional<platform::dispatch::DispatchQueue> mainQueue{};
        // Where runs block; bounded. Default: a pool of four.
        std::optional<platform::dispatch::DispatchQueue> workers{};
        // Ends the waits of runs in progress (the process is ending).
        std::stop_token stop{};
    };

    static std::shared_ptr<HeadsetConnectorService> make(Options options);
    // One whose end its owner can wait for (a runtime's stop): its runs hold it.
    static WexBase::AwaitedEnd<HeadsetConnectorService> makeAwaited(Options options);

    void connectToDevice(const WexBase::Data& addressData, ConnectReply reply) override;
    void invalidateService(std::function<void()> reply) override;

private:
    explicit HeadsetConnectorService(Options options);
    // Main queue.
    void start(const WexFoundation::WCBluetoothAddress& address, ConnectReply reply,
               std::shared_ptr<WexAudio::HeadsetConnectorClientProtocol> client);
    // Worker.
    void run(const WexFoundation::WCBluetoothAddress& address, const ConnectReply& reply,
             const std::shared_ptr<WexAudio::HeadsetConnectorClientProtocol>& client);
    void finish(const WexFoundation::WCBluetoothAddress& address, const ConnectReply& reply,
                const std::exception_ptr& failure);

    const WexFoundation::DiskLog logger_;
    Options options_;
    const platform::dispatch::DispatchQueue mainQueue_;
    const platform::dispatch::DispatchQueue workers_;
    // Main queue only. An address is entered when its request is accepted;
    // its instance is set once the look-up has made it.
    std::unordered_map<WexFoundation::WCBluetoothAddress, std::shared_ptr<HeadsetConnectorInstance>> instancesByAddress_;
};

} // namespace HeadsetConnector
