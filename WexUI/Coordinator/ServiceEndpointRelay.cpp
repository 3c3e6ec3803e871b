/*
 * Turns a request for a service into an asynchronous fetch over a cached client and passes the
 * fetched object's endpoint, or a worded failure, to the caller's reply. The lock covers only the
 * client map and the stop flag; fetching, replying and invalidating clients happen outside it.
 */
#include "WexUI/Coordinator/ServiceEndpointRelay.hpp"

#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/xpc/XPCClient.hpp"

#include <string>
#include <utility>

namespace WexUI {

namespace {

using WexFoundation::XPCServiceID;

// widgetManager breaks out to the last return, which also gives every path a result.
const platform::xpc::BusServiceAddress& address(RelayedService service) {
    switch (service) {
    case RelayedService::stats: return XPCServiceID::stats();
    case RelayedService::bluetoothClassic: return XPCServiceID::bluetoothClassic();
    case RelayedService::systemAssist: return XPCServiceID::systemAssist();
    case RelayedService::widgetManager: break;
    }
    return XPCServiceID::desktopWidgetsUI();
}

} // namespace

ServiceEndpointRelay::ServiceEndpointRelay() = default;

ServiceEndpointRelay::~ServiceEndpointRelay() { invalidate(); }

void ServiceEndpointRelay::endpoint(RelayedService service,
                                    std::function<void(WexBase::Outcome<platform::xpc::XPCEndpoint>)> reply) {
    std::shared_ptr<platform::xpc::XPCClient> client;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (!invalidated_) {
            auto& entry = clients_[service];
            if (!entry) entry = std::make_shared<platform::xpc::XPCClient>(address(service), platform::xpc::XPCClient::Options{});
            // The shared pointer is copied out, so the client stays alive if invalidate() empties
            // the map before the fetch starts.
            client = entry;
        }
    }
    const auto failure = [service](const std::string& reason) {
        return DeviceActionsDomain::error(DeviceActionsDomain::Code::serviceUnavailable,
                                          std::string(rawValue(service)) + " service: " + reason);
    };
    // A null client means invalidate() ran first; this reply runs inside the call, on the caller's
    // thread.
    if (!client) return reply(failure("the helper is stopping"));
    client->fetchServiceObject(platform::xpc::XPCServiceObjectSynchronicity::asynchronous,
                               [reply = std::move(reply), failure](auto result) {
                                   if (const auto* error = std::get_if<platform::xpc::XPCError>(&result)) {
                                       return reply(failure(error->errorDescription()));
                                   }
                                   reply(std::get<platform::xpc::XPCRemoteObject>(result).endpoint());
                               });
}

void ServiceEndpointRelay::invalidate() {
    std::map<RelayedService, std::shared_ptr<platform::xpc::XPCClient>> clients;
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Set under the same lock as the swap, so no later endpoint() can add a client that nobody
        // would invalidate.
        invalidated_ = true;
        clients.swap(clients_);
    }
    for (const auto& [service, client] : clients) client->invalidate();
}

} // namespace WexUI
