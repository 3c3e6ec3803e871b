#pragma once

// A server for one service, in place of XPCLatch's server: it owns the
// service's bus name, serves the exported object and keeps the connected
// clients, each with the proxy of its client object for pushed events.
//
// Every incoming connection is checked before its first message is handled:
// the authenticator decides (and may set a code requirement), then the layer
// checks the peer (XPCPeer.hpp: same user, executable inside the
// installation with this build's identity, the requirement). A refused peer's
// messages are answered with XPCError (refused); the refusal is logged once.
//
// The boundary is the user id: other users' processes are always refused.
// The executable check keeps out programs that are not this installation's
// and mistakes; it does not hold against the same user. The bus takes a
// connection's credentials at connect() and Linux has no per-message
// credential, so a same-user process that connects, forks, executes an
// installed program and only then says hello from the child is accepted, and
// so is one whose first call starts this service (checked at that call, after
// any exec); same-user code can also trace or preload an installed program.
// What holds: a verdict, once taken at the bus's announcement or the first
// message, stays for the connection's life, so an exec after it changes
// nothing (docs/platform.md, "Security boundary: the user").
//
//   XPCServer server(BusServiceAddress::xpcService(name), serviceObject, authenticator, {.queue = mainQueue});
//   server.resume();
//   for (const auto& client : server.clients()) client.send("deviceFoundWith:", {record});
//
// Thread-safe. Handlers run on the delivery queue.

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/xpc/Transport.hpp"
#include "platform/xpc/XPCConnectionAuthenticator.hpp"
#include "platform/xpc/XPCExportedObject.hpp"
#include "platform/xpc/XPCRemoteObject.hpp"
#include "platform/xpc/BusServiceAddress.hpp"
#include "platform/xpc/XPCServiceInstances.hpp"

#include "WexBase/Cancellable.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::xpc {

// How long a service the bus starts on demand stays without a client: short,
// so that a quit leaves no process behind for long.
inline constexpr std::chrono::seconds kOnDemandServiceIdleTime{1};

class XPCServer {
public:
    struct Options {
        // Where handlers run; must be serial. Default: a serial queue of the
        // server's own.
        std::optional<platform::dispatch::DispatchQueue> queue{};
        // Default: the session bus.
        TransportFactory transport{};
        // Default: PeerPolicy::standard().
        std::optional<PeerPolicy> peerPolicy{};
        // Serve as one client's instance (XPCServiceInstances.hpp): claim the
        // instance's name, accept that client only, and end when it leaves.
        std::optional<XPCServiceInstances::Assignment> instance{};
    };

    // service must be a Mach or XPC service (a bus name). A null authenticator
    // accepts every connection (the layer's peer check still applies).
    XPCServer(BusServiceAddress service, std::shared_ptr<XPCExportedObject> serviceObject,
              std::shared_ptr<XPCConnectionAuthenticator> authenticator, Options options);
    // Invalidates the server.
    ~XPCServer();

    XPCServer(const XPCServer&) = delete;
    XPCServer& operator=(const XPCServer&) = delete;

    const BusServiceAddress& service() const;

    // Claims the service's name and starts serving. Throws XPCError when the
    // name is taken or there is no bus. A second call does nothing.
    void resume();

    // The client objects of the clients connected now, in the order they connected.
    std::vector<XPCRemoteObject> clients() const;
    // An endpoint through which a process that is handed it reaches this
    // server; it names this server's connection, so it ends with the server.
    // Throws XPCError (invalid) before resume().
    XPCEndpoint getEndpoint() const;

    // Serves object to the connected clients (to hand it across as an
    // argument or reply) until the token is destroyed. A client handed its
    // endpoint may also connect to it as to a service (XPCClient over
    // BusServiceAddress::endpoint); it then counts among clients(). Throws
    // before resume().
    std::pair<XPCEndpoint, WexBase::Cancellable> exportObject(std::shared_ptr<XPCExportedObject> object);
    // Sends the service object's signal `member` (no arguments) to every
    // connection of the bus, from the connection that holds the name.
    // Throws XPCError (invalid) before resume().
    void emitSignal(const std::string& member);
    // An object that a connected client handed over; its calls fail with
    // refused when the endpoint is not a connected client's.
    XPCRemoteObject remoteObject(const XPCEndpoint& endpoint) const;

    // Runs handler on the delivery queue with the unique name of each
    // accepted client that leaves the bus (its connection closed or its
    // process ended), until the token is destroyed. Not when the server ends.
    [[nodiscard]] WexBase::Cancellable observeClientDepartures(std::function<void(const std::string&)> handler);

    // Runs handler once, on the delivery queue, when no client has been
    // connected for idleTime: counted from this call and from each time the
    // last connected client left (it disconnected or left the bus). A client
    // counts from its connect on. A service the bus starts on demand ends
    // there: the bus starts it again for the next call. A peer whose
    // messages wait for its check keeps the server from being idle. Until
    // the token is destroyed; a later call replaces the observer.
    [[nodiscard]] WexBase::Cancellable observeIdle(std::chrono::milliseconds idleTime, std::function<void()> handler);

    // Runs handler on the delivery queue when the server stops serving
    // because its bus connection was lost, or (an instance) its client left.
    void setInvalidationHandler(std::function<void()> handler);

    // Stops serving: releases the name, drops every client.
    void invalidate();

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace platform::xpc
