#pragma once

// The host's widgets on the desktop: one frameless window per stored
// widget, kept below other windows and stacked down the left edge of the
// screen's free area (clear of panels and docks; a column that is full goes
// on in the next to its right) in the order they first draw, each redrawn
// from its widget's newest entry. The configuration dialog opens inside
// that area too.
// A button's intent goes to `perform` with the widget's id. A right click
// on a widget whose kind has enumeration or entity parameters opens its
// configuration dialog (one at a time), which offers no choice the widget's
// entry would never draw (a stored one stays stored and loads); each choice goes to `configure`
// with the widget's id, each entity selection to `entities.configure`. The
// entities offered come from `entities.suggest` (it may answer on any
// thread; a dialog closed or replaced meanwhile shows nothing).
//
// Every widget's window hides and shows together (setShown); a widget drawn
// first while they are hidden stays hidden until they show.
//
// post(), postConfiguration(), postShown() and isShown() may be called from
// any thread (the posts act on the main queue while the desktop lives);
// everything else runs on the main thread.

#include "WexloWidgetKitExtension/Host/WidgetInstance.hpp"
#include "WexloWidgetKitExtension/RootViews/WidgetRootView.hpp"
#include "WexloWidgetKitExtension/Views/WidgetConfigurationDialog.hpp"
#include "WexloWidgetKitExtension/Views/WidgetView.hpp"
#include "platform/intents/AppIntent.hpp"

#include <QRect>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace WexloWidgetKitExtension {

class WidgetDesktop : public std::enable_shared_from_this<WidgetDesktop> {
public:
    using Perform = std::function<void(const std::string& instanceId, std::shared_ptr<platform::intents::AppIntent> intent)>;

    using Configure = std::function<void(const std::string& instanceId, std::map<std::string, std::string> intentValues)>;

    struct Entities {
        std::function<void(const std::string& instanceId, std::function<void(std::vector<WidgetEntitySelection>)> done)> suggest;
        std::function<void(const std::string& instanceId, const std::string& parameter, std::vector<std::string> entityIds)> configure;
    };

    // The part of the screen the widgets and the dialog may take.
    using AvailableArea = std::function<QRect()>;

    // area: default, the primary screen's available geometry.
    WidgetDesktop(Perform perform, Configure configure, Entities entities = {}, AvailableArea area = {});
    ~WidgetDesktop();

    void post(WidgetInstance instance, WidgetRootView rootView);
    void show(const WidgetInstance& instance, const WidgetRootView& rootView);

    // Whether the widget's kind has a configuration (enumeration or entity parameters).
    static bool isConfigurable(const WidgetInstance& instance);
    // Opens the widget's configuration dialog (as its right click does),
    // with the values drawn last, else the given ones; false when its kind
    // has nothing to configure.
    bool openConfiguration(const WidgetInstance& instance);
    // openConfiguration() on the main queue; isConfigurable() now.
    bool postConfiguration(WidgetInstance instance);
    // Hides or shows every widget's window.
    void setShown(bool shown);
    // setShown() on the main queue; isShown() is the new state at once.
    void postShown(bool shown);
    bool isShown() const { return shown_; }
    // The widget's view; nullptr before its first entry.
    WidgetView* view(const std::string& instanceId) const;
    // The configuration dialog last opened; nullptr before the first.
    WidgetConfigurationDialog* configurationDialog() const { return dialog_.get(); }

private:
    void openConfiguration(const std::string& instanceId);
    // Where the next widget of this size goes, from the area's top left down.
    QPoint nextPosition(const QSize& size, const QRect& area);

    Perform perform_;
    Configure configure_;
    Entities entities_;
    AvailableArea area_;
    // The widgets as last drawn: kind and stored values for the dialog.
    std::map<std::string, WidgetInstance> instances_;
    // Per widget, the choices its last entry never draws: the dialog leaves them out.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> undrawnChoices_;
    std::map<std::string, std::unique_ptr<WidgetView>> views_;
    std::unique_ptr<WidgetConfigurationDialog> dialog_;
    // Counts the dialogs opened, so that late suggestions find their own.
    std::uint64_t dialogSerial_ = 0;
    // The column being filled: its left edge and width and the next top, from the area's top left.
    int columnLeft_ = 0;
    int columnWidth_ = 0;
    int nextTop_ = 0;
    std::atomic<bool> shown_ = true;
};

} // namespace WexloWidgetKitExtension
