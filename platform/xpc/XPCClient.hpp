#pragma once

// A client's connection to one service, in place of XPCLatch's client.
//
// connect() reaches the service: the current owner of its bus name when it
// has one, else what the bus starts for the name (a name that nobody owns and
// the bus cannot start fails: the service is not running). It checks the
// process behind it (the same peer check a server applies, XPCPeer.hpp, with
// the requirement set by setCodeSigningRequirement()) and registers the
// client object, through which the service pushes its events. A client that
// reconnects automatically follows the service across restarts: when the
// service's name gets a new owner (also after a first attempt that found no
// service), or when a call is made after the service went away, it connects
// again; observe the state to repeat what a new connection needs (a first
// message, a subscription).
//
// Messages from anyone but the connected service are refused.
//
//   XPCClient client(BusServiceAddress::xpcService(name), {.clientObject = callbacks, .queue = mainQueue});
//   client.connect();
//   if (auto service = client.serviceObject()) service->send("prewarm", {});
//   auto reply = client.withContinuation<bool>("isPaired", 30s, [&](const XPCRemoteObject& service, auto done) {
//       service.callAsync("isPairedDeviceWith:reply:", {address}, 30s, [done](CallResult result) { ... done.resume(true); });
//   });
//
// Thread-safe. Callbacks (client-object handlers, completions, state
// observers) run on the delivery queue.

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/xpc/Transport.hpp"
#include "platform/xpc/XPCConnectionState.hpp"
#include "platform/xpc/XPCContinuation.hpp"
#include "platform/xpc/XPCExportedObject.hpp"
#include "platform/xpc/XPCRemoteObject.hpp"
#include "platform/xpc/BusServiceAddress.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UUID.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace platform::xpc {

// How fetchServiceObject() hands over the proxy.
enum class XPCServiceObjectSynchronicity {
    // Connect in the background; the completion runs on the delivery queue.
    asynchronous,
    // Connect on the calling thread; the completion runs before the call returns.
    synchronous,
};

class XPCClient {
public:
    struct Options {
        bool reconnectAutomatically = true;
        // Served to the service for its callbacks; none when the service
        // pushes nothing.
        std::shared_ptr<XPCExportedObject> clientObject{};
        // Where handlers, completions and state changes run; must be serial.
        // Default: a serial queue of the client's own.
        std::optional<platform::dispatch::DispatchQueue> queue{};
        // Bounds every connection attempt (starting the service included).
        std::chrono::milliseconds connectTimeout{10000};
        // Default: the session bus.
        TransportFactory transport{};
        // Default: PeerPolicy::standard().
        std::optional<PeerPolicy> peerPolicy{};
    };

    using StateObserver = std::function<void(XPCConnectionState)>;

    XPCClient(BusServiceAddress service, Options options);
    // Invalidates the connection.
    ~XPCClient();

    XPCClient(const XPCClient&) = delete;
    XPCClient& operator=(const XPCClient&) = delete;

    const BusServiceAddress& service() const;

    // The requirement the service's executable must meet (empty: none beyond
    // the installation check). Applies from the next connection.
    void setCodeSigningRequirement(std::string requirement);

    // Gives the next connection a service process of its own, spawned by
    // this client (XPCServiceInstances.hpp). False, with nothing changed,
    // when the service declares no instances or a connection was made.
    bool setServiceInstance(const WexBase::UUID& instance);

    // Connects unless connected, waiting at most connectTimeout. Failure
    // leaves the state failed; it is not thrown.
    void connect();
    // The service object while connected; nullopt otherwise.
    std::optional<XPCRemoteObject> serviceObject() const;
    // The service object after connecting if needed, or why there is none.
    void fetchServiceObject(XPCServiceObjectSynchronicity synchronicity,
                            std::function<void(std::variant<XPCRemoteObject, XPCError>)> completion);
    // Runs body with the service object and waits until body's continuation is
    // resumed, at most timeout. Throws the XPCError that ends the wait early:
    // no connection, the connection lost meanwhile, or timedOut. function
    // names the waiting operation in errors. Not on the delivery queue (the
    // replies the body waits for arrive there): that throws invalid.
    template <class T>
    T withContinuation(const std::string& function, std::chrono::milliseconds timeout,
                       const std::function<void(const XPCRemoteObject&, XPCContinuation<T>)>& body);

    XPCConnectionState state() const;
    // The service process this connection checked and accepted (its user,
    // process, executable and identity as the check read them); nullopt
    // while not connected.
    std::optional<XPCPeer> servicePeer() const;
    // Why the last connection attempt failed or the connection was lost
    // (interrupted: the service left the bus; invalid: this side's bus
    // connection closed or the client was invalidated); nullopt otherwise.
    std::optional<XPCError> lastError() const;
    // Runs observer on the delivery queue at every change of state, until the
    // returned token is destroyed.
    WexBase::Cancellable observeState(StateObserver observer);

    // An object that the connected service handed over; its calls fail with
    // refused when the endpoint is not the service's.
    XPCRemoteObject remoteObject(const XPCEndpoint& endpoint) const;
    // Serves object to the service (to hand it across as an argument) until
    // the token is destroyed. Throws XPCError when there is no connection.
    std::pair<XPCEndpoint, WexBase::Cancellable> exportObject(std::shared_ptr<XPCExportedObject> object);

    // Ends the connection for good: no more reconnection, pending waits end
    // with invalid. A spawned instance is given a second to end after its
    // client left, then killed; either way it is reaped.
    void invalidate();

    class Impl;

private:
    // Registers a wait that a lost connection ends; the token unregisters it.
    WexBase::Cancellable registerWait(std::shared_ptr<detail::ContinuationState> wait);
    void checkMayWait(const std::string& function) const;

    std::shared_ptr<Impl> impl_;
};

template <class T>
T XPCClient::withContinuation(const std::string& function, std::chrono::milliseconds timeout,
                              const std::function<void(const XPCRemoteObject&, XPCContinuation<T>)>& body) {
    checkMayWait(function);
    std::optional<XPCRemoteObject> service;
    std::optional<XPCError> failure;
    fetchServiceObject(XPCServiceObjectSynchronicity::synchronous, [&](auto result) {
        if (auto* object = std::get_if<XPCRemoteObject>(&result)) service = *object;
        else failure = std::get<XPCError>(result);
    });
    if (!service) throw *failure;
    auto state = std::make_shared<typename XPCContinuation<T>::State>(function);
    const auto registration = registerWait(state);
    body(*service, XPCContinuation<T>(state));
    return state->wait(timeout);
}

} // namespace platform::xpc
