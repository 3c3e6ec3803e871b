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
// second.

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

    void resume() { server_->resume(); }
    void invalidate() { server_->invalidate(); }

private:
    std::unique_ptr<platform::xpc::XPCServer> server_;
};

} // namespace WexloWidgetKitExtension
