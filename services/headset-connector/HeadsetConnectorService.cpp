/*
 * Takes connection requests, runs each accepted one on a worker and answers on the main queue,
 * keeping at most one run per address. A request passes through connectToDevice(), start(), run()
 * and finish(), going from the main queue to a worker and back. instancesByAddress_ marks the
 * addresses in progress and is touched only from main-queue blocks, so it has no lock. Each queued
 * block of a run holds a reference to the service, which keeps it alive until the last one is
 * done.
 */
#include "services/headset-connector/HeadsetConnectorService.hpp"

#include "services/headset-connector/HeadsetConnectorError.hpp"

#include "audio/DiskLogAudio.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include "WexFoundation/LodoFoundation/ArchiveError.hpp"

namespace HeadsetConnector {

using WexFoundation::WCBluetoothAddress;

namespace {

// With the default queue, a fifth address at the same time waits for a free worker, though it
// already counts as in progress.
constexpr std::size_t kWorkers = 4;

} // namespace

std::shared_ptr<HeadsetConnectorService> HeadsetConnectorService::make(Options options) {
    return std::shared_ptr<HeadsetConnectorService>(new HeadsetConnectorService(std::move(options)));
}

WexBase::AwaitedEnd<HeadsetConnectorService> HeadsetConnectorService::makeAwaited(Options options) {
    return WexBase::AwaitedEnd<HeadsetConnectorService>::make(
        std::unique_ptr<HeadsetConnectorService>(new HeadsetConnectorService(std::move(options))));
}

// The queues are chosen from options_, as the parameter has been moved from by then, so options_
// has to be declared before them.
HeadsetConnectorService::HeadsetConnectorService(Options options)
    : logger_(WexAudio::DiskLog::audio().prefixed("ConnectionService")), options_(std::move(options)),
      mainQueue_(options_.mainQueue ? *options_.mainQueue : platform::dispatch::mainQueue()),
      workers_(options_.workers ? *options_.workers
                                : platform::dispatch::DispatchQueue("HeadsetConnectorRuns", {.width = kWorkers})) {}

void HeadsetConnectorService::connectToDevice(const WexBase::Data& addressData, ConnectReply reply) {
    const WCBluetoothAddress address(addressData);
    // Fetched at the time of the request; the reference then travels with the run, whose instance
    // holds the client only weakly.
    auto client = options_.currentClient ? options_.currentClient() : nullptr;
    logger_.log("Connection requested for " + address.stringRepresentation());
    mainQueue_.async([self = shared_from_this(), address, reply = std::move(reply), client = std::move(client)] {
        self->start(address, reply, client);
    });
}

void HeadsetConnectorService::start(const WCBluetoothAddress& address, ConnectReply reply,
                                    std::shared_ptr<WexAudio::HeadsetConnectorClientProtocol> client) {
    const auto& text = address.stringRepresentation();
    if (instancesByAddress_.contains(address)) {
        logger_.log("Found existing connection instance for " + text);
        // The run already going on is left alone; only this request is refused.
        reply(HeadsetConnectorError("Device is already being connected").errorDescription());
        return;
    }
    logger_.log("Activating new instance for " + text);
    // Entered before the look-up, which blocks on a worker: a second request
    // meanwhile is answered as one during the run.
    instancesByAddress_.emplace(address, nullptr);
    workers_.async([self = shared_from_this(), address, reply = std::move(reply), client = std::move(client)] {
        self->run(address, reply, client);
    });
}

void HeadsetConnectorService::run(const WCBluetoothAddress& address, const ConnectReply& reply,
                                  const std::shared_ptr<WexAudio::HeadsetConnectorClientProtocol>& client) {
    std::exception_ptr failure;
    try {
        const auto instance = std::make_shared<HeadsetConnectorInstance>(address, client, options_.environment);
        // Posted before the steps start, so it comes ahead of finish() on the queue. In the other
        // order it would put back an entry that finish() had erased, and later requests for the
        // address would be refused. When the constructor throws, the entry stays null until
        // finish() removes it.
        mainQueue_.async([self = shared_from_this(), address, instance] {
            self->instancesByAddress_[address] = instance;
            self->logger_.log("Instance initialized for " + address.stringRepresentation());
        });
        instance->ensureSingleUse();
        instance->connect(/*allowRetry=*/true, /*forceBluetooth=*/false, options_.stop);
    } catch (...) {
        // Everything is caught, since finish() must run to free the address and answer the caller.
        failure = std::current_exception();
    }
    mainQueue_.async([self = shared_from_this(), address, reply, failure] { self->finish(address, reply, failure); });
}

void HeadsetConnectorService::finish(const WCBluetoothAddress& address, const ConnectReply& reply,
                                     const std::exception_ptr& failure) {
    const auto& text = address.stringRepresentation();
    instancesByAddress_.erase(address);
    if (!failure) {
        logger_.log("✅ Instance done for " + text);
        reply(std::nullopt);
        return;
    }
    const auto description = LodoFoundation::describe(failure);
    logger_.log("Connection failed for " + text + ": " + description);
    reply(description);
}

void HeadsetConnectorService::invalidateService(std::function<void()> reply) {
    logger_.log("Invalidate service");
    reply();
    // Runs in progress are not waited for: the process ends under them.
    mainQueue_.asyncAfter(exitDelay, [exit = options_.exit] {
        // Only the exit function is captured, so a pending timer does not keep the service alive.
        if (exit) exit(0);
    });
}

} // namespace HeadsetConnector
