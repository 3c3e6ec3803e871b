#pragma once

// The settings application's client of the widget host
// ("<helper id>.Widgets"): it has every widget start again from a fresh
// timeline.
//
// GUARANTEES
// - resetWidgets() sends the host's one-way "ReloadAllTimelines" when the
//   host owns its name, and starts nothing when it does not run; it blocks
//   for the owner look-up (at most Options::timeout), so it is never called
//   on the main queue or the transport's thread.
// - setConfigurationUIVisible() changes nothing: the widget host has no
//   configuration interface of its own on Linux desktops (the widgets pane
//   is it); the request is logged.
//
//   WidgetManagerClient client({});
//   client.resetWidgets();   // false: the widget host does not run

#include "platform/xpc/BusServiceAddress.hpp"
#include "platform/xpc/Transport.hpp"

#include <chrono>
#include <memory>
#include <optional>

namespace WexUI {

class WidgetManagerClient {
public:
    struct Options {
        // Default: the session bus.
        std::shared_ptr<platform::xpc::Transport> transport{};
        // Default: the widget host, "<kHelperAppBundleID()>.Widgets".
        std::optional<platform::xpc::BusServiceAddress> host{};
        std::chrono::milliseconds timeout{std::chrono::seconds(5)};
    };

    explicit WidgetManagerClient(Options options);
    virtual ~WidgetManagerClient() = default;

    virtual void setConfigurationUIVisible(bool visible);
    // True when the host owned its name and was sent the reload.
    virtual bool resetWidgets();

private:
    Options options_;
};

} // namespace WexUI
