#include "Wexlo/Settings/General/Qt/GeneralSettingsController.hpp"

namespace Wexlo {
namespace {

GeneralPaneModel::Switches switches(const WexUI::GeneralSettingsModel& model) {
    return {.helperApp = model.isHelperAppEnabled,
            .automaticallyCheckForUpdates = model.isAutomaticallyCheckForUpdatesEnabled,
            .automaticallyDownloadUpdates = model.isAutomaticallyDownloadUpdatesEnabled};
}

} // namespace

GeneralSettingsController::GeneralSettingsController(std::shared_ptr<const SettingsEnvironment> environment, QWidget* parent)
    : ModelBasedSettingsController(std::move(environment), parent),
      model_({.setAutomaticallyCheckForUpdates = this->environment().setAutomaticallyCheckForUpdates,
              .setAutomaticallyDownloadsUpdates = this->environment().setAutomaticallyDownloadsUpdates,
              // The master switch's alerts take this pane as their sender.
              .setHelperAppEnabled = [this](bool enabled) {
                  this->environment().setHelperAppEnabled(enabled, this, [](bool) {});
              }}) {}

WexUI::GeneralSettingsScreen* GeneralSettingsController::makeScreen() {
    return new WexUI::GeneralSettingsScreen(changeHandler(), environment().screenValues,
                                            {.updateSwitches = environment().offersAutomaticUpdates});
}

void GeneralSettingsController::settingsDidChange(const Model& before, const Model& after) {
    model_.switchesDidChange(switches(before), switches(after));
}

} // namespace Wexlo
