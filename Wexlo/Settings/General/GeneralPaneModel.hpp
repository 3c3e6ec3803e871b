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
// - scriptingNotStored() says why the scripting switch went back (its value
//   is signed with a key kept in the keychain, which may fail), through
//   sayNotStored: a title that names what was not done, and the store's
//   reason; the view shows them in an alert.
//
//   GeneralPaneModel model({.setAutomaticallyCheckForUpdates = ..., .setHelperAppEnabled = ...});
//   model.switchesDidChange({.helperApp = true}, {.helperApp = false});   // the master switch: off
#include <functional>
#include <string>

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
        // Says a switch was not stored: what was not done, and why; none:
        // failures are only logged.
        std::function<void(const std::string& title, const std::string& why)> sayNotStored{};
    };

    explicit GeneralPaneModel(Environment environment) : environment_(std::move(environment)) {}

    static constexpr bool requiresHelper() { return false; }

    void switchesDidChange(const Switches& before, const Switches& after) const;
    // Asks the master switch.
    void applyHelperAppPreference(bool enabled) const;
    // A write of the scripting switch stored nothing: `stored` is the value
    // it holds (and shows) again, `why` the store's reason.
    void scriptingNotStored(bool stored, const std::string& why) const;

private:
    const Environment environment_;
};

} // namespace Wexlo
