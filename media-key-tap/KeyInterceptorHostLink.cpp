/*
 * Walks a one-way sequence that ties this process to its host: connect by bus name, ask for an
 * endpoint, verify and watch the process behind that name, then connect to the endpoint and attach
 * the connection to the service. Each step is started by the completion of the one before it, on
 * queue_, which is why the connection members need no lock; exited_ is atomic because exit() can
 * also come from the service's queue. A step that fails ends in exit(), and nothing is retried.
 * Callbacks hold the link weakly, so a pending one does not keep it alive.
 */
#include "media-key-tap/KeyInterceptorHostLink.hpp"

#include "media-key-tap/KeyInterceptorCodeSigning.hpp"
#include "media-key-tap/KeyInterceptorIdentity.hpp"
#include "media-key-tap/KeyInterceptorProtocols.hpp"
#include "media-key-tap/ProcessAliveness.hpp"


#include <fmt/format.h>

#include <utility>

namespace KeyInterceptor {

using platform::xpc::BusServiceAddress;
using platform::xpc::XPCClient;
using platform::xpc::XPCConnectionState;
using platform::xpc::XPCError;

std::shared_ptr<KeyInterceptorHostLink> KeyInterceptorHostLink::create(std::shared_ptr<KeyInterceptorService> service,
                                                                       Options options) {
    // The constructor is private, so make_shared cannot be used. The object must be owned by a
    // shared_ptr before start(): otherwise weak_from_this() is empty and the callbacks would do
    // nothing.
    return std::shared_ptr<KeyInterceptorHostLink>(new KeyInterceptorHostLink(std::move(service), std::move(options)));
}

// Members are initialised in the order the class declares them: options_ before clock_, which is
// copied from it, and clock_ before queue_, which is given its address. Keep that order in the
// header.
KeyInterceptorHostLink::KeyInterceptorHostLink(std::shared_ptr<KeyInterceptorService> service, Options options)
    : logger_(KeyInterceptorIdentity::withVendorPrefix(".Wexlo.KeyInterceptor"), "HostLink"),
      options_(std::move(options)),
      clock_(options_.clock),
      queue_(KeyInterceptorIdentity::withVendorPrefix(".Wexlo.KeyInterceptor.hostLink"),
             {.qualityOfService = platform::dispatch::QualityOfService::userInitiated, .clock = &clock_}),
      service_(std::move(service)) {}

void KeyInterceptorHostLink::start() {
    const std::weak_ptr<KeyInterceptorHostLink> weak = weak_from_this();
    service_->onHostConnectionEnded = [weak] {
        if (const auto self = weak.lock()) self->exit("host connection ended");
    };
    if (connectionTimeoutSource_) connectionTimeoutSource_->cancel();
    // One deadline covers everything up to connectToHostEndpoint(), not each step. If connecting
    // takes 4 s, 11 s of the 15 remain for the reply and the binding.
    connectionTimeoutSource_ = queue_.asyncAfter(kEndpointTimeout, [weak] {
        const auto self = weak.lock();
        // hostConnection_ is tested as well, so a time-out that was already due when the
        // connection was made does nothing.
        if (self && !self->hostConnection_) self->exit("host did not provide an endpoint in time");
    });
    connectToEndpointProvider();
}

std::shared_ptr<XPCClient> KeyInterceptorHostLink::makeConnection(BusServiceAddress address,
                                                                  XPCClient::Options options) const {
    // A reconnect would hide the loss that has to end the process. This and the settings below
    // overwrite what the caller passed; only the remaining options, such as the queue and the
    // client object, are the caller's choice.
    options.reconnectAutomatically = false;
    options.connectTimeout = options_.connectTimeout;
    options.transport = options_.transport;
    options.peerPolicy = options_.peerPolicy;
    auto connection = std::make_shared<XPCClient>(std::move(address), std::move(options));
    // The connection itself refuses a helper without the host's identity.
    connection->setCodeSigningRequirement(KeyInterceptorIdentity::hostCodeSigningRequirement());
    return connection;
}

void KeyInterceptorHostLink::connectToEndpointProvider() {
    const auto& name = KeyInterceptorIdentity::hostMachServiceName();
    logger_.notice(fmt::format("Connecting to {}", name));
    // By name: the bus resolves the owner first, so the running helper is
    // reached and nothing is started.
    auto connection = makeConnection(BusServiceAddress::machService(name), {.queue = queue_});
    const std::weak_ptr<KeyInterceptorHostLink> weak = weak_from_this();
    // The helper leaving the bus interrupts the connection; our own bus
    // connection closing invalidates it.
    endpointProviderObservation_ =
        connection->observeState([weak, connection = std::weak_ptr(connection)](XPCConnectionState state) {
            const auto self = weak.lock();
            // The client is captured weakly too, so that its own state handler does not keep it
            // alive.
            const auto client = connection.lock();
            if (!self || !client || state != XPCConnectionState::disconnected) return;
            // The error only selects the logged reason; both cases end the link.
            const auto error = client->lastError();
            self->exit(error && error->errorCode() == XPCError::Code::interrupted
                           ? "endpoint provider connection interrupted"
                           : "endpoint provider connection invalidated");
        });
    // Stored before the request is sent, because handleEndpoint() and bindToHost() need it when
    // the reply arrives.
    endpointProviderConnection_ = connection;
    connection->fetchServiceObject(
        platform::xpc::XPCServiceObjectSynchronicity::asynchronous,
        [weak](std::variant<platform::xpc::XPCRemoteObject, XPCError> result) {
            const auto self = weak.lock();
            if (!self) return;
            if (const auto* error = std::get_if<XPCError>(&result)) {
                return self->exit("endpoint provider error: " + error->errorDescription());
            }
            // This call's 15 s begin only once the service object is there, so the deadline set in
            // start() normally runs out first.
            std::get<platform::xpc::XPCRemoteObject>(result).callAsync(
                wire::kGetEndpoint, {}, kEndpointTimeout, [weak](platform::xpc::CallResult reply) {
                    if (const auto link = weak.lock()) link->handleEndpointReply(reply);
                });
        });
}

void KeyInterceptorHostLink::handleEndpointReply(const platform::xpc::CallResult& result) {
    if (const auto* error = std::get_if<XPCError>(&result)) {
        return exit("endpoint provider error: " + error->errorDescription());
    }
    const auto& values = std::get<platform::xpc::XPCObject::Array>(result);
    const auto* member = KeyInterceptorProtocols::endpointProvider().find(wire::kGetEndpoint);
    // The shape is checked before front(), which is undefined on an empty array. A reply that
    // conforms can still carry no endpoint; handleEndpoint() treats that as a refusal.
    if (!ProtocolMember::conforms(*member->reply, values)) {
        return exit("endpoint provider error: the reply is not an endpoint");
    }
    handleEndpoint(values.front().endpointValue());
}

void KeyInterceptorHostLink::handleEndpoint(const std::optional<platform::xpc::XPCEndpoint>& endpoint) {
    // The reply may arrive after exit() or stop(); binding to the host then would set up a new
    // watch for a link that has ended.
    if (exited_) return;
    if (!endpoint) return exit("host refused to provide an endpoint");
    if (!endpointProviderConnection_) return exit("endpoint provider connection gone");
    if (!bindToHost()) return;
    connectToHostEndpoint(*endpoint);
}

// Identity and pid are taken from the same connection, so the process watched is the one that was
// validated. On false, exit() has already been called and the caller just returns.
bool KeyInterceptorHostLink::bindToHost() {
    try {
        KeyInterceptorCodeSigning::validatePeer(*endpointProviderConnection_,
                                                KeyInterceptorIdentity::hostCodeSigningRequirement());
    } catch (const ValidationError& error) {
        exit("host validation failed: " + error.errorDescription());
        return false;
    }
    const auto peer = endpointProviderConnection_->servicePeer();
    // A missing peer becomes 0, so the test below covers it along with an invalid id.
    const pid_t pid = peer ? peer->processID : 0;
    if (pid <= 0) {
        exit("host pid unavailable");
        return false;
    }
    hostProcessIdentifier_ = pid;
    logger_.notice(fmt::format("Bound to host pid {}", pid));
    const std::weak_ptr<KeyInterceptorHostLink> weak = weak_from_this();
    std::string failure;
    hostExitSource_ = platform::workspace::ProcessExitWatch::start(
        pid, queue_,
        [weak] {
            if (const auto self = weak.lock()) self->exit("host process exited");
        },
        &failure);
    // Never outlive a host that cannot be watched.
    if (!hostExitSource_) {
        exit("host process could not be watched: " + failure);
        return false;
    }
    // Checked only once the watch is armed: no exit goes unnoticed between.
    if (!isProcessAlive(pid)) {
        exit("host process exited before it could be watched");
        return false;
    }
    return true;
}

void KeyInterceptorHostLink::connectToHostEndpoint(const platform::xpc::XPCEndpoint& endpoint) {
    if (hostConnection_) return;
    logger_.notice("Connecting to host endpoint");
    // Unlike the first connection, this one delivers on the service's queue and offers the
    // service's object, so the host can call the agent over it.
    auto connection = makeConnection(BusServiceAddress::endpoint(endpoint),
                                     {.clientObject = service_->exportedObject(), .queue = service_->queue()});
    hostConnection_ = connection;
    if (connectionTimeoutSource_) connectionTimeoutSource_->cancel();
    connectionTimeoutSource_.reset();
    // Attaching runs on the service's queue, and sync keeps the captured references valid until it
    // is done. The service's queue must not be waiting for the link's queue at this point.
    service_->queue().sync([&] { service_->attach(connection); });
}

void KeyInterceptorHostLink::exit(const std::string& reason) {
    // A dying host can trigger several callbacks, for example the exit watch and the provider's
    // disconnect. The exchange lets one through, even from two queues at once, and only its reason
    // is logged.
    if (exited_.exchange(true)) return;
    logger_.notice(fmt::format("Exiting: {}", reason));
    service_->stopIntercepting();
    // Every way the link gives up is an orderly end: status 0.
    if (options_.exit) options_.exit(0);
}

void KeyInterceptorHostLink::stop() {
    // Set first, so that callbacks set off or still pending during the teardown below cannot
    // request the process's end.
    exited_ = true;
    if (connectionTimeoutSource_) connectionTimeoutSource_->cancel();
    connectionTimeoutSource_.reset();
    endpointProviderObservation_.cancel();
    // The observation is cancelled before this, since invalidating would otherwise be reported as
    // a lost provider.
    if (const auto connection = std::exchange(endpointProviderConnection_, nullptr)) connection->invalidate();
    // The service has ended the host connection; only the reference goes.
    hostConnection_.reset();
    hostExitSource_.reset();
}

} // namespace KeyInterceptor
