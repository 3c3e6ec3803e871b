#pragma once
// The General pane's decisions, without Qt: which of its three switches
// changed and what each change asks for.
//
// GUARANTEES
// - switchesDidChange() asks, in order: update checks, update downloads, then
//   the helper; a switch whose value did not change asks nothing.
// - The helper switch goes to the master switch, whose outcome (alerts, the
//   stored preference) is its own: the model keeps no state of it.
// - Each call runs on the caller's thread; the functions of the environment
//   decide where their work runs (the update centre and the master switch
//   post theirs).
// - The helper overlay never covers the pane (requiresHelper() is false).
//
//   GeneralPaneModel model({.setAutomaticallyCheckForUpdates = ..., .setHelperAppEnabled = ...});
//   model.switchesDidChange({.helperApp = true}, {.helperApp = false});   // the master switch: off
#include <functional>

namespace Wexlo {

class GeneralPaneModel {
public:
    // The pane's switches as its screen shows them.
    struct Switches {
        bool helperApp = true;
        bool automaticallyCheckForUpdates = true;
        bool automaticallyDownloadUpdates = false;
        friend bool operator==(const Switches&, const Switches&) = default;
    };

    struct Environment {
        std::function<void(bool)> setAutomaticallyCheckForUpdates;
        std::function<void(bool)> setAutomaticallyDownloadsUpdates;
        // The master switch; its completion is its own.
        std::function<void(bool)> setHelperAppEnabled;
    };

    explicit GeneralPaneModel(Environment environment) : environment_(std::move(environment)) {}

    static constexpr bool requiresHelper() { return false; }

    void switchesDidChange(const Switches& before, const Switches& after) const;
    // Asks the master switch.
    void applyHelperAppPreference(bool enabled) const;

private:
    const Environment environment_;
};

} // namespace Wexlo
