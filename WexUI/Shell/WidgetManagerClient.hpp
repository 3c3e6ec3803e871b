#pragma once

// The settings application's client of the widget host (the desktop-widgets
// service, XPCServiceID::desktopWidgetsUI()): it lists the stored widgets,
// opens one widget's configuration on the desktop, hides or shows the
// widgets, and has every widget start again from a fresh timeline.
//
// GUARANTEES
// - Every operation blocks for the host's answer (at most Options::timeout
//   each for the owner look-up and the call), so it is never called on the
//   main queue or the transport's thread. A host that does not run (or does
//   not answer) gives false or none, and nothing is started.
// - resetWidgets() asks the host's "ResetWidgets" (every widget's
//   configuration back to its defaults, then every widget reloads) and
//   waits for its answer; reloadAllTimelines() sends its one-way
//   "ReloadAllTimelines", reloadTimelines(kind) its "ReloadTimelines" with
//   the kind.
// - desktopWidgets() gives the widgets the host shows as it stores them; an
//   entry that is not the host's form is left out (it is outside input; its
//   texts are plain text).
// - showConfiguration(id) asks the host to open that widget's configuration
//   dialog: true when it opens. setConfigurationUIVisible(true) opens the
//   first listed widget's; false closes nothing (the dialog is the user's).
//
//   WidgetManagerClient client({});
//   client.reloadAllTimelines();   // false: the widget host does not run

#include "platform/xpc/BusServiceAddress.hpp"
#include "platform/xpc/Transport.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexUI {

// One widget the host shows.
struct DesktopWidget {
    std::string id;
    std::string kind;
    // As the host stores it ("systemSmall" ...).
    std::string family;
    // Parameter to raw value.
    std::map<std::string, std::string> intentValues;
    friend bool operator==(const DesktopWidget&, const DesktopWidget&) = default;
};

class WidgetManagerClient {
public:
    struct Options {
        // Default: the session bus.
        std::shared_ptr<platform::xpc::Transport> transport{};
        // Default: the widget host, XPCServiceID::desktopWidgetsUI().
        std::optional<platform::xpc::BusServiceAddress> host{};
        std::chrono::milliseconds timeout{std::chrono::seconds(5)};
    };

    explicit WidgetManagerClient(Options options);
    virtual ~WidgetManagerClient() = default;

    virtual void setConfigurationUIVisible(bool visible);
    // True when the host answered that it reset the widgets' configurations.
    virtual bool resetWidgets();
    // True when the host owned its name and was sent the reload of every widget.
    virtual bool reloadAllTimelines();
    // True when the host owned its name and was sent the reload of the kind's widgets.
    virtual bool reloadTimelines(const std::string& kind);
    // None when the host does not answer.
    virtual std::optional<std::vector<DesktopWidget>> desktopWidgets();
    virtual bool showConfiguration(const std::string& instanceId);
    // Whether the widgets show afterwards; none when the host does not answer.
    virtual std::optional<bool> setWidgetsShown(bool shown);
    // None when the host does not answer.
    virtual std::optional<bool> areWidgetsShown();

private:
    // The host's unique name, empty when it does not run.
    std::string hostName();
    // The member's reply values; none on any failure.
    std::optional<platform::xpc::XPCObject::Array> call(const std::string& member, platform::xpc::XPCObject::Array arguments);

    Options options_;
};

} // namespace WexUI
