#pragma once

// The service's end of the classic protocols: serves a ClassicPeerAgentProtocol
// implementation under the classic service's name, answers the endpoint
// request with the layer's own endpoint, hands pairing sessions out as
// objects of this connection and pushes BluetoothClassicClientProtocol events
// to every connected client.
//
// Every message passes the layer's peer check first (XPCServer); arguments
// are decoded by type, and a message whose arguments do not decode is
// answered invalidArguments without reaching the agent. A pairing session
// answers only the client that made it (others are refused) and is served
// until it is invalidated, its client leaves the bus (the session is then
// invalidated as the client's invalidate would) or the server ends; the
// delegate it is given is a proxy of the client's object, reachable while
// that client stays.
//
//   ClassicPeerAgentServer server(agent, {.queue = mainQueue});
//   server.resume();
//   for (auto& client : server.clients()) client->deviceFoundWith(record);

#include "WexClassic/Protocols/ClassicProtocols.hpp"
#include "platform/xpc/XPCServer.hpp"

#include <memory>
#include <vector>

namespace WexClassic {

class ClassicPeerAgentServer {
public:
    ClassicPeerAgentServer(std::shared_ptr<ClassicPeerAgentProtocol> agent, platform::xpc::XPCServer::Options options,
                           platform::xpc::BusServiceAddress service);
    // Under the classic service's name (XPCServiceID::bluetoothClassic()).
    ClassicPeerAgentServer(std::shared_ptr<ClassicPeerAgentProtocol> agent, platform::xpc::XPCServer::Options options);
    ~ClassicPeerAgentServer();

    // Claims the name; throws XPCError as XPCServer::resume() does.
    void resume();
    // The connected clients, in the order they connected.
    std::vector<std::shared_ptr<BluetoothClassicClientProtocol>> clients() const;
    platform::xpc::XPCServer& server();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace WexClassic
