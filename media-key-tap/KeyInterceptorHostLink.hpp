#pragma once

// Ties the agent's life to the helper (its host). At start it connects to the
// helper's bus name, asks it for an endpoint, checks the helper's recorded
// identity, binds to the helper's process, connects to the endpoint and
// hands that connection to the service, which serves the agent's members on
// it. After that it only watches: whenever a link to the host fails, the host
// refuses, does not answer within 15 s or exits, the whole process ends.
// There is no reconnection: the host starts a new agent when it wants one.
//
// Every failure asks for the process's end with status 0 ("Exiting:
// <reason>"), after the service has stopped intercepting, so that no key
// stays swallowed; main then stops in order.
//
// Threading: its own state lives on queue(); start() and stop() run there.
// Connection events, the reply, the time-out and the exit watch arrive
// there. exit() also runs on the service's queue when the host connection
// ends.
//
//   auto link = KeyInterceptorHostLink::create(service, {.exit = [&](int status) { exitRequest.request(status); }});
//   link->queue().sync([&] { link->start(); });
//   ...
//   link->queue().sync([&] { link->stop(); });

#include "media-key-tap/KeyInterceptorService.hpp"

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"
#include "platform/workspace/ProcessExitWatch.hpp"
#include "platform/xpc/XPCClient.hpp"

#include "WexBase/Cancellable.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace KeyInterceptor {

struct KeyInterceptorHostLinkOptions {
    // Default: the session bus.
    platform::xpc::TransportFactory transport{};
    // Default: PeerPolicy::standard().
    std::optional<platform::xpc::PeerPolicy> peerPolicy{};
    // The endpoint time-out's clock.
    platform::dispatch::Clock clock = platform::dispatch::Clock::steady();
    // Asks for the process's end with a status (main's exit request); none:
    // the link only gives up.
    std::function<void(int)> exit{};
    // Bounds each connection attempt.
    std::chrono::milliseconds connectTimeout{5000};
};

class KeyInterceptorHostLink : public std::enable_shared_from_this<KeyInterceptorHostLink> {
public:
    using Options = KeyInterceptorHostLinkOptions;

    static constexpr auto kEndpointTimeout = std::chrono::seconds(15);

    static std::shared_ptr<KeyInterceptorHostLink> create(std::shared_ptr<KeyInterceptorService> service,
                                                          Options options = {});
    KeyInterceptorHostLink(const KeyInterceptorHostLink&) = delete;
    KeyInterceptorHostLink& operator=(const KeyInterceptorHostLink&) = delete;

    const platform::dispatch::DispatchQueue& queue() const { return queue_; }

    // Begins the link; on queue().
    void start();
    // Logs the reason, stops the service's interception and asks for the
    // process's end with status 0. Only the first call acts, none after stop().
    void exit(const std::string& reason);
    // Ends the link for good, on queue(): the endpoint time-out, the bus
    // client of the helper's name and the watch of the helper's process.
    // exit() does nothing afterwards.
    void stop();

private:
    KeyInterceptorHostLink(std::shared_ptr<KeyInterceptorService> service, Options options);

    void connectToEndpointProvider();
    void handleEndpointReply(const platform::xpc::CallResult& result);
    void handleEndpoint(const std::optional<platform::xpc::XPCEndpoint>& endpoint);
    bool bindToHost();
    void connectToHostEndpoint(const platform::xpc::XPCEndpoint& endpoint);
    std::shared_ptr<platform::xpc::XPCClient> makeConnection(platform::xpc::BusServiceAddress address,
                                                             platform::xpc::XPCClient::Options options) const;

    platform::log::Logger logger_;
    Options options_;
    platform::dispatch::Clock clock_;
    platform::dispatch::DispatchQueue queue_;
    std::shared_ptr<KeyInterceptorService> service_;
    std::optional<pid_t> hostProcessIdentifier_;
    std::unique_ptr<platform::workspace::ProcessExitWatch> hostExitSource_;
    std::optional<platform::dispatch::WorkItem> connectionTimeoutSource_;
    std::shared_ptr<platform::xpc::XPCClient> endpointProviderConnection_;
    WexBase::Cancellable endpointProviderObservation_;
    std::shared_ptr<platform::xpc::XPCClient> hostConnection_;
    std::atomic<bool> exited_ = false;
};

} // namespace KeyInterceptor
