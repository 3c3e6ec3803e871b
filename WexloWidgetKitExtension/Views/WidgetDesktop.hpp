#pragma once

// The host's widgets on the desktop: one frameless window per stored
// widget, kept below other windows and stacked down the screen's left edge
// in the order they first draw, each redrawn from its widget's newest entry.
// A button's intent goes to `perform` with the widget's id.
//
// show() and view() run on the main thread; post() may be called from any
// thread and draws on the main queue while the desktop lives.

#include "WexloWidgetKitExtension/Views/WidgetView.hpp"
#include "WexloWidgetKitExtension/WidgetRootView.hpp"
#include "platform/intents/AppIntent.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace WexloWidgetKitExtension {

class WidgetDesktop : public std::enable_shared_from_this<WidgetDesktop> {
public:
    using Perform = std::function<void(const std::string& instanceId, std::shared_ptr<platform::intents::AppIntent> intent)>;

    explicit WidgetDesktop(Perform perform);
    ~WidgetDesktop();

    void post(const std::string& instanceId, WidgetRootView rootView);
    void show(const std::string& instanceId, const WidgetRootView& rootView);
    // The widget's view; nullptr before its first entry.
    WidgetView* view(const std::string& instanceId) const;

private:
    Perform perform_;
    std::map<std::string, std::unique_ptr<WidgetView>> views_;
    int nextTop_ = 0;
};

} // namespace WexloWidgetKitExtension
