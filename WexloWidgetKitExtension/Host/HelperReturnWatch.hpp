#pragma once

// Tells the widget host each time the helper's bus name gets an owner that
// passes the peer check: error entries never reload by themselves, so the
// host reloads every widget then.
//
// GUARANTEES
// - `returned` runs on the watch's delivery queue, once per connection to a
//   checked owner (also the first), never after the watch ends.
// - A client connects at start and again whenever the bus announces a new
//   owner of the name (it checks that owner); the helper's name has no bus
//   service file, so watching does not start the helper.

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/xpc/BusServiceAddress.hpp"
#include "platform/xpc/Transport.hpp"
#include "platform/xpc/XPCClient.hpp"

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>

namespace WexloWidgetKitExtension {

class HelperReturnWatch {
public:
    HelperReturnWatch(platform::xpc::BusServiceAddress helper, std::function<void()> returned,
                      platform::xpc::XPCClient::Options options = {});
    ~HelperReturnWatch();
    HelperReturnWatch(const HelperReturnWatch&) = delete;
    HelperReturnWatch& operator=(const HelperReturnWatch&) = delete;

private:
    // Connects the client off the bus threads.
    platform::dispatch::DispatchQueue queue_{"HelperReturnWatch"};
    std::unique_ptr<platform::xpc::XPCClient> client_;
    // Hears the name's new owners (one handler per transport: its own).
    std::shared_ptr<platform::xpc::Transport> ownerWatch_;
    WexBase::Cancellable observation_;
};

} // namespace WexloWidgetKitExtension
