#pragma once

// The settings application's own connection to the helper's name, used to
// tell whether the helper is there and to bring the settings application
// forward.
//
// GUARANTEES
// - isConnected() is true only while the peer-checked owner of the helper's
//   bus name (the XPC layer resolves the owner first and checks its
//   identity) is connected; false before activate() and after it went away.
// - shellAppActivateRequestingHelperYield() asks nothing of the helper:
//   on Linux desktops the settings window raises itself.
//
//   WexloHelperServiceClient helper(options);   // made by the settings application's runtime
//   helper.activate();
//   if (helper.isConnected()) ...

#include "platform/xpc/BusServiceAddress.hpp"
#include "platform/xpc/Transport.hpp"
#include "platform/xpc/XPCPeer.hpp"

#include <memory>
#include <optional>

namespace platform::xpc {
class XPCClient;
}

namespace WexUI {

class WexloHelperServiceClient {
public:
    struct Options {
        // Default: XPCServiceID::WexloHelper().
        std::optional<platform::xpc::BusServiceAddress> service{};
        // Default: the session bus.
        platform::xpc::TransportFactory transport{};
        // Default: PeerPolicy::standard().
        std::optional<platform::xpc::PeerPolicy> peerPolicy{};
    };

    explicit WexloHelperServiceClient(Options options);
    virtual ~WexloHelperServiceClient();

    // Connects, and reconnects whenever the helper comes back. Once.
    virtual void activate();
    virtual bool isConnected() const;
    virtual void shellAppActivateRequestingHelperYield();

private:
    std::unique_ptr<platform::xpc::XPCClient> client_;
};

} // namespace WexUI
