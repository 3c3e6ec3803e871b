#pragma once

// The widget host's bus name (the helper's name + ".Widgets"): other parts
// of the product ask it to reload widgets. Callers are peer-checked by the
// server (same user, this installation's executables).
//
// Members, each answering with no values:
// - "ReloadAllTimelines"
// - "ReloadTimelines" with the kind as text (at most 256 bytes; anything
//   else is refused with invalidArguments).
// Both go to the scheduler, which coalesces them to one reload per kind per
// second. invalidate() (and the end) returns once a call being delivered has
// reached the scheduler: none reaches it after.

#include "WexloWidgetKitExtension/Host/WidgetTimelineScheduler.hpp"
#include "platform/xpc/BusServiceAddress.hpp"
#include "platform/xpc/XPCServer.hpp"

#include <memory>
#include <string_view>

namespace WexloWidgetKitExtension {

class WidgetHostService {
public:
    static constexpr std::string_view kReloadAllTimelinesMember = "ReloadAllTimelines";
    static constexpr std::string_view kReloadTimelinesMember = "ReloadTimelines";
    static constexpr std::size_t kMaximumKindLength = 256;

    // "<helper's bundle id>.Widgets".
    static platform::xpc::BusServiceAddress address();

    // The scheduler outlives the service.
    WidgetHostService(WidgetTimelineScheduler& scheduler, platform::xpc::BusServiceAddress address,
                      platform::xpc::XPCServer::Options options = {});

    ~WidgetHostService();
    WidgetHostService(const WidgetHostService&) = delete;
    WidgetHostService& operator=(const WidgetHostService&) = delete;

    void resume() { server_->resume(); }
    // Stops serving and waits for a delivery in flight; not from a handler.
    void invalidate();

private:
    // Where the server delivers; serial.
    platform::dispatch::DispatchQueue deliveries_;
    std::unique_ptr<platform::xpc::XPCServer> server_;
};

} // namespace WexloWidgetKitExtension
