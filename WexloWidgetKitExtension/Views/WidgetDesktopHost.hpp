#pragma once

// The widget host with its widgets on the desktop: a WidgetHost whose
// entries are drawn by a WidgetDesktop, whose buttons, configuration
// choices and entity lookups go back to the host, and whose bus members
// "ShowConfiguration", "SetWidgetsShown" and "WidgetsShown" reach the
// desktop. Made and ended on the main thread; ending it ends the host
// first, so nothing is posted to the desktop afterwards.

#include "WexloWidgetKitExtension/Host/WidgetHost.hpp"

#include <memory>

namespace WexloWidgetKitExtension {

class WidgetDesktop;

class WidgetDesktopHost {
public:
    // Throws platform::xpc::XPCError when the host cannot serve on its bus
    // address. Options' entryLoaded and desktop are set here.
    explicit WidgetDesktopHost(WidgetHost::Options options);
    ~WidgetDesktopHost();
    WidgetDesktopHost(const WidgetDesktopHost&) = delete;
    WidgetDesktopHost& operator=(const WidgetDesktopHost&) = delete;

    WidgetHost& host() { return *host_; }
    WidgetDesktop& desktop() { return *desktop_; }

private:
    std::shared_ptr<WidgetDesktop> desktop_;
    std::unique_ptr<WidgetHost> host_;
};

} // namespace WexloWidgetKitExtension
