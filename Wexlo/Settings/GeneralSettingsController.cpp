/*
 * Compares the screen's models before and after a change and passes each differing switch to the
 * pane's environment, the helper switch by way of applyHelperAppPreference().
 */
#include "Wexlo/Settings/GeneralSettingsController.hpp"

namespace Wexlo {

void GeneralSettingsController::settingsDidChange(const Model& before, const Model& after) {
    if (before.isAutomaticallyCheckForUpdatesEnabled != after.isAutomaticallyCheckForUpdatesEnabled) {
        environment().setAutomaticallyCheckForUpdates(after.isAutomaticallyCheckForUpdatesEnabled);
    }
    if (before.isAutomaticallyDownloadUpdatesEnabled != after.isAutomaticallyDownloadUpdatesEnabled) {
        environment().setAutomaticallyDownloadsUpdates(after.isAutomaticallyDownloadUpdatesEnabled);
    }
    if (before.isHelperAppEnabled != after.isHelperAppEnabled) applyHelperAppPreference(after.isHelperAppEnabled);
}

void GeneralSettingsController::applyHelperAppPreference(bool enabled) {
    logger().debug(std::string("Apply helper app preference (enabled = ") + (enabled ? "true" : "false") + ")");
    // This pane is passed along as the sender, and the empty completion ignores the result, which
    // the master switch reports itself.
    environment().setHelperAppEnabled(enabled, this, [](bool) {});
}

} // namespace Wexlo
