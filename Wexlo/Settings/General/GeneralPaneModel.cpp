#include "Wexlo/Settings/General/GeneralPaneModel.hpp"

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

} // namespace Wexlo
