#pragma once

// An in-process message bus for unit tests: transports that reach each other
// without D-Bus, with the same behaviour the session bus gives the layer
// (well-known names and their owner changes, calls with time-outs, replies,
// services started on demand, peers that go away). Each transport looks to
// its peers like the XPCPeer it was made with, so tests can play a process of
// another user or an executable outside the installation.
//
//   auto bus = LoopbackBus::create();
//   XPCServer server(id, object, nullptr, {.transport = bus->transportFactory()});
//   XPCClient client(id, {.transport = bus->transportFactory(intruder)});

#include "platform/xpc/Transport.hpp"

#include "platform/dispatch/Clock.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::xpc {

class LoopbackBus : public std::enable_shared_from_this<LoopbackBus> {
public:
    // Call time-outs run on clock (the steady clock when null), copied by the
    // bus; tests pass a ManualClock and advance it.
    static std::shared_ptr<LoopbackBus> create(platform::dispatch::Clock* clock = nullptr);
    ~LoopbackBus();

    // A new transport on this bus. peer describes the process behind it
    // (its busName is filled in); by default the current process.
    std::shared_ptr<Transport> connect(std::optional<XPCPeer> peer = std::nullopt);
    TransportFactory transportFactory(std::optional<XPCPeer> peer = std::nullopt);

    // When a client asks for name while nobody owns it, start runs (on a
    // thread of the bus) and is expected to claim the name.
    void registerActivatableService(const std::string& name, std::function<void()> start);

    // The process behind the connection name looks like peer from now on, as
    // after it executed another program (its busName is filled in).
    void replacePeer(const std::string& name, XPCPeer peer);

    // Drops the transport that owns name as if its process ended: its names
    // go, its pending calls and those to it end.
    void disconnect(const std::string& name);

    // How many received argument lists were decoded, on every transport.
    std::size_t decodedArgumentLists() const;

    class Impl;

private:
    explicit LoopbackBus(platform::dispatch::Clock* clock);
    std::shared_ptr<Impl> impl_;
};

} // namespace platform::xpc
