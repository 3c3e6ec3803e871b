#pragma once

// The host's widgets on the desktop: one frameless window per stored
// widget, kept below other windows and stacked down the screen's left edge
// in the order they first draw, each redrawn from its widget's newest entry.
// A button's intent goes to `perform` with the widget's id. A right click
// on a widget whose kind has enumeration parameters opens its configuration
// dialog (one at a time); each choice goes to `configure` with the widget's
// id.
//
// post() may be called from any thread and draws on the main queue while
// the desktop lives; everything else runs on the main thread.

#include "WexloWidgetKitExtension/Host/WidgetInstance.hpp"
#include "WexloWidgetKitExtension/Views/WidgetConfigurationDialog.hpp"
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

    using Configure = std::function<void(const std::string& instanceId, std::map<std::string, std::string> intentValues)>;

    WidgetDesktop(Perform perform, Configure configure);
    ~WidgetDesktop();

    void post(WidgetInstance instance, WidgetRootView rootView);
    void show(const WidgetInstance& instance, const WidgetRootView& rootView);
    // The widget's view; nullptr before its first entry.
    WidgetView* view(const std::string& instanceId) const;
    // The configuration dialog last opened; nullptr before the first.
    WidgetConfigurationDialog* configurationDialog() const { return dialog_.get(); }

private:
    void openConfiguration(const std::string& instanceId);

    Perform perform_;
    Configure configure_;
    // The widgets as last drawn: kind and stored values for the dialog.
    std::map<std::string, WidgetInstance> instances_;
    std::map<std::string, std::unique_ptr<WidgetView>> views_;
    std::unique_ptr<WidgetConfigurationDialog> dialog_;
    int nextTop_ = 0;
};

} // namespace WexloWidgetKitExtension
