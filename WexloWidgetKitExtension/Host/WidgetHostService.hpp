#pragma once

// The widget host's bus name, the desktop-widgets service
// (XPCServiceID::desktopWidgetsUI(), "<vendor>.Wexlo.DesktopWidgetsService"),
// the one name the helper relays to the settings application: other parts of
// the product ask it to reload widgets. Callers are peer-checked by the
// server (same user, this installation's executables).
//
// Members that reload, each answering with no values:
// - "ReloadAllTimelines"
// - "ReloadTimelines" with the kind as text (at most 256 bytes; anything
//   else is refused with invalidArguments).
// Both go to the scheduler, which coalesces them to one reload per kind per
// second. Members of the desktop, answered through `Desktop`:
// - "Widgets": one array of the stored widgets, each a dictionary with "id",
//   "kind", "family" (texts) and "intentValues" (parameter to raw value).
// - "ShowConfiguration" with a widget's id: true when its configuration
//   dialog opens (false for an unknown widget, one without parameters, or a
//   host without a desktop).
// - "SetWidgetsShown" with a Boolean: hides or shows every widget's window;
//   answers whether they show now.
// - "WidgetsShown": whether the widgets' windows show (false without a desktop).
// - "ResetWidgets": every stored widget's configuration back to its kind's
//   defaults, then every shown widget reloads; answers true once stored.
// invalidate() (and the end) returns once a call being delivered has
// reached the scheduler: none reaches it after.

#include "WexloWidgetKitExtension/Host/WidgetTimelineScheduler.hpp"
#include "platform/xpc/BusServiceAddress.hpp"
#include "platform/xpc/XPCServer.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace WexloWidgetKitExtension {

// What the members beyond the reloads do; each runs on the service's
// delivery queue.
struct WidgetHostDesktopMembers {
    std::function<platform::xpc::XPCObject()> widgets = [] { return platform::xpc::XPCObject::array(); };
    std::function<bool(const std::string& instanceId)> showConfiguration = [](const std::string&) { return false; };
    std::function<bool(bool shown)> setShown = [](bool) { return false; };
    std::function<bool()> isShown = [] { return false; };
    // Resets the configurations; `done` (any thread) with whether they were stored.
    std::function<void(std::function<void(bool stored)> done)> resetWidgets = [](const std::function<void(bool)>& done) { done(false); };
};

class WidgetHostService {
public:
    static constexpr std::string_view kReloadAllTimelinesMember = "ReloadAllTimelines";
    static constexpr std::string_view kReloadTimelinesMember = "ReloadTimelines";
    static constexpr std::size_t kMaximumKindLength = 256;

    // XPCServiceID::desktopWidgetsUI().
    static platform::xpc::BusServiceAddress address();

    using Desktop = WidgetHostDesktopMembers;

    // The scheduler outlives the service.
    WidgetHostService(WidgetTimelineScheduler& scheduler, platform::xpc::BusServiceAddress address,
                      platform::xpc::XPCServer::Options options = {}, Desktop desktop = {});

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
