#pragma once

// The endpoints of the services the helper relays to processes that reach
// them through it (the settings application's statistics, classic, HUD
// suppression and widget clients). Each service is reached by its name on
// the session bus, which starts it on demand; the relay keeps one connection
// per service for its life (its clients meanwhile follow a restarted
// service), and hands out the endpoint of the process serving it now.
//
//   stats             XPCServiceID::stats()
//   bluetoothClassic  XPCServiceID::bluetoothClassic()
//   systemAssist      XPCServiceID::systemAssist()
//   widgetManager     XPCServiceID::desktopWidgetsUI()
//
// GUARANTEES
// - endpoint() answers once, on a connection's own queue: the endpoint, or
//   the failure with the connection's reason ("<service> service: <reason>").
// - After invalidate() (and the destructor) every answer still pending is a
//   failure and later requests fail at once.
//
//   ServiceEndpointRelay relay;
//   relay.endpoint(RelayedService::stats, [](WexBase::Outcome<XPCEndpoint> result) { ... });

#include "WexUI/DeviceActions/DeviceActionsService.hpp"

#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <map>
#include <memory>

namespace platform::xpc {
class XPCClient;
}

namespace WexUI {

class ServiceEndpointRelay {
public:
    ServiceEndpointRelay();
    ~ServiceEndpointRelay();
    ServiceEndpointRelay(const ServiceEndpointRelay&) = delete;
    ServiceEndpointRelay& operator=(const ServiceEndpointRelay&) = delete;

    void endpoint(RelayedService service, std::function<void(WexBase::Outcome<platform::xpc::XPCEndpoint>)> reply);
    void invalidate();

private:
    WexBase::UnfairLock lock_;
    std::map<RelayedService, std::shared_ptr<platform::xpc::XPCClient>> clients_ WEX_GUARDED_BY(lock_);
    bool invalidated_ WEX_GUARDED_BY(lock_) = false;
};

} // namespace WexUI
