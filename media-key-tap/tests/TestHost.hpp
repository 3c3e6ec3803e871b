#pragma once

// A small host for the agent's tests (on a loopback or a private bus): the host object
// (KeyInterceptorHostProtocol), served by a server of its own whose endpoint
// the agent connects to, and recording every message it receives; and the
// endpoint provider under the helper's bus name, answering with that
// endpoint, with none, or not at all.

#include "media-key-tap/KeyInterceptorIdentity.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/xpc/Transport.hpp"
#include "platform/xpc/XPCServer.hpp"

#include "testing/Inbox.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace KeyInterceptor {

struct HostMessage {
    std::string member;
    platform::xpc::XPCObject::Array arguments;
};

class TestHost {
public:
    enum class EndpointAnswer { endpoint, none, silence };

    // Both servers on connections that transport makes.
    explicit TestHost(platform::xpc::TransportFactory transport)
        : hostObject_(std::make_shared<platform::xpc::XPCExportedObject>()) {
        for (const char* member : {"mediaKeyPressed:isRepeat:modifierFlags:keyboardIdentifier:isDedicatedKey:",
                                   "eventTapStatusDidChange:"}) {
            hostObject_->handleOneWay(member, [this](platform::xpc::XPCMessage& message) {
                received.push({message.member, message.arguments});
            });
        }
        hostServer_ = std::make_unique<platform::xpc::XPCServer>(
            platform::xpc::BusServiceAddress::machService(KeyInterceptorIdentity::hostMachServiceName() + ".Host"),
            hostObject_, nullptr,
            platform::xpc::XPCServer::Options{.queue = queue, .transport = transport});
        hostServer_->resume();
        auto provider = std::make_shared<platform::xpc::XPCExportedObject>();
        provider->handle("getKeyInterceptorEndpoint:",
                         [this](platform::xpc::XPCMessage&, platform::xpc::XPCReply reply) {
                             endpointRequests.push(1);
                             switch (answer) {
                             case EndpointAnswer::endpoint:
                                 reply({platform::xpc::XPCObject::endpoint(hostServer_->getEndpoint())});
                                 break;
                             case EndpointAnswer::none: reply({platform::xpc::XPCObject::null()}); break;
                             case EndpointAnswer::silence: held_ = reply; break;
                             }
                         });
        providerServer_ = std::make_unique<platform::xpc::XPCServer>(
            platform::xpc::BusServiceAddress::machService(KeyInterceptorIdentity::hostMachServiceName()), provider,
            nullptr, platform::xpc::XPCServer::Options{.queue = queue, .transport = transport});
        providerServer_->resume();
    }
    ~TestHost() {
        providerServer_->invalidate();
        hostServer_->invalidate();
        queue.sync([] {});
    }

    platform::xpc::XPCEndpoint hostEndpoint() const { return hostServer_->getEndpoint(); }
    // The agent's service object, as the host reaches it.
    platform::xpc::XPCRemoteObject agent() const {
        const auto clients = hostServer_->clients();
        if (clients.empty()) throw std::runtime_error("no agent is connected");
        return clients.back();
    }
    std::size_t agentCount() const { return hostServer_->clients().size(); }

    // Lets every message the agent sent before its reply reach `received`.
    void settle() {
        agent().call("fetchStatus:", {}, std::chrono::seconds(10));
        queue.sync([] {});
    }
    // The statuses reported so far, after settling.
    std::vector<std::int64_t> statuses() {
        settle();
        std::vector<std::int64_t> result;
        for (const auto& message : received.values()) {
            if (message.member == "eventTapStatusDidChange:") result.push_back(*message.arguments.at(0).int64Value());
        }
        return result;
    }
    // Ends both servers as the helper's end would.
    void leave() {
        providerServer_->invalidate();
        hostServer_->invalidate();
    }

    platform::dispatch::DispatchQueue queue{"TestHost"};
    WexTesting::Inbox<HostMessage> received;
    EndpointAnswer answer = EndpointAnswer::endpoint;
    WexTesting::Inbox<int> endpointRequests;

private:
    std::shared_ptr<platform::xpc::XPCExportedObject> hostObject_;
    std::unique_ptr<platform::xpc::XPCServer> hostServer_;
    std::unique_ptr<platform::xpc::XPCServer> providerServer_;
    std::optional<platform::xpc::XPCReply> held_;
};

} // namespace KeyInterceptor
