#include "Wexlo/Settings/General/Qt/GeneralSettingsController.hpp"

namespace Wexlo {
namespace {

GeneralPaneModel::Switches switches(const WexUI::GeneralSettingsModel& model) {
    return {.helperApp = model.isHelperAppEnabled,
            .automaticallyCheckForUpdates = model.isAutomaticallyCheckForUpdatesEnabled,
            .automaticallyDownloadUpdates = model.isAutomaticallyDownloadUpdatesEnabled};
}

} // namespace

GeneralSettingsController::GeneralSettingsController(SettingsPaneBaseOptions pane, Options options, QWidget* parent)
    : ModelBasedSettingsController(std::move(pane), std::move(options.screenValues), parent),
      offersAutomaticUpdates_(options.offersAutomaticUpdates),
      model_({.setAutomaticallyCheckForUpdates = std::move(options.setAutomaticallyCheckForUpdates),
              .setAutomaticallyDownloadsUpdates = std::move(options.setAutomaticallyDownloadsUpdates),
              // The master switch's alerts take this pane as their sender.
              .setHelperAppEnabled = [this](bool enabled) {
                  paneOptions().setHelperAppEnabled(enabled, this, [](bool) {});
              }}) {}

WexUI::GeneralSettingsScreen* GeneralSettingsController::makeScreen() {
    return new WexUI::GeneralSettingsScreen(changeHandler(), screenValues(), {.updateSwitches = offersAutomaticUpdates_});
}

void GeneralSettingsController::settingsDidChange(const Model& before, const Model& after) {
    model_.switchesDidChange(switches(before), switches(after));
}

} // namespace Wexlo
