/*
 * Compares two states of the pane's switches and passes each changed value to the matching
 * function of the environment. It also logs a scripting switch that could not be stored and, where
 * the environment allows, says so to the user.
 */
#include "Wexlo/Settings/General/GeneralPaneModel.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "platform/log/Logger.hpp"

#include <string>

namespace Wexlo {

namespace {

// The log keeps the pane's category.
const platform::log::Logger& generalPaneLog() {
    static const platform::log::Logger log(WexBase::BuildIdentity::identifier("Wexlo"), "Wexlo::GeneralSettingsController");
    return log;
}

} // namespace

void GeneralPaneModel::switchesDidChange(const Switches& before, const Switches& after) const {
    // Only a changed switch calls its function, which must then be set: no check for an empty one
    // is made here.
    if (before.automaticallyCheckForUpdates != after.automaticallyCheckForUpdates) {
        environment_.setAutomaticallyCheckForUpdates(after.automaticallyCheckForUpdates);
    }
    if (before.automaticallyDownloadUpdates != after.automaticallyDownloadUpdates) {
        environment_.setAutomaticallyDownloadsUpdates(after.automaticallyDownloadUpdates);
    }
    if (before.helperApp != after.helperApp) applyHelperAppPreference(after.helperApp);
}

void GeneralPaneModel::applyHelperAppPreference(bool enabled) const {
    generalPaneLog().debug(std::string("Apply helper app preference (enabled = ") + (enabled ? "true" : "false") + ")");
    environment_.setHelperAppEnabled(enabled);
}

// The title names the change that failed, the opposite of the value held: stored = true means
// turning off failed, so the "not turned off" title is used.
void GeneralPaneModel::scriptingNotStored(bool stored, const std::string& why) const {
    generalPaneLog().error("The scripting switch was not stored: " + why);
    if (!environment_.sayNotStored) return;
    environment_.sayNotStored(stored ? WexloStrings::loc_GeneralScriptingNotTurnedOffTitle()
                                     : WexloStrings::loc_GeneralScriptingNotTurnedOnTitle(),
                              why);
}

} // namespace Wexlo
