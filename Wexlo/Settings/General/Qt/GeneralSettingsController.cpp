/*
 * Connects the General screen to its Qt-free model. A change on the screen reaches
 * settingsDidChange(), is translated to the model's switches and ends in the functions given in
 * the options. Failed writes of the scripting preference take another path: from the observer set
 * up in the constructor, through the event loop, to the model's alert.
 */
#include "Wexlo/Settings/General/Qt/GeneralSettingsController.hpp"

#include "Wexlo/Settings/Qt/SettingsScreenValues.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "platform/ui/AlertPresenter.hpp"

#include <QCoreApplication>
#include <QPointer>

namespace Wexlo {
namespace {

// Translates the screen's model field by field, which keeps the pane's model free of the screen's
// types.
GeneralPaneModel::Switches switches(const WexUI::GeneralSettingsModel& model) {
    return {.helperApp = model.isHelperAppEnabled,
            .automaticallyCheckForUpdates = model.isAutomaticallyCheckForUpdatesEnabled,
            .automaticallyDownloadUpdates = model.isAutomaticallyDownloadUpdatesEnabled};
}

// A switch not stored, said in a warning alert with OK; no alerts: nothing.
std::function<void(const std::string&, const std::string&)> sayInAnAlert(std::shared_ptr<platform::ui::AlertPresenter> alerts) {
    // The empty function is what the model tests for, so without alerts a failure is only logged.
    if (!alerts) return {};
    return [alerts](const std::string& title, const std::string& why) {
        alerts->present(platform::ui::Alert{.messageText = title,
                                            .informativeText = why,
                                            .buttons = {WexFoundation::LocalizedStrings::loc_OKButtonTitle()},
                                            .style = platform::ui::Alert::Style::warning},
                        [](int) {});
    };
}

} // namespace

GeneralSettingsController::GeneralSettingsController(SettingsPaneBaseOptions pane, Options options, QWidget* parent)
    : ModelBasedSettingsController(std::move(pane), std::move(options.screenValues), parent),
      offersAutomaticUpdates_(options.offersAutomaticUpdates),
      model_({.setAutomaticallyCheckForUpdates = std::move(options.setAutomaticallyCheckForUpdates),
              .setAutomaticallyDownloadsUpdates = std::move(options.setAutomaticallyDownloadsUpdates),
              // The master switch's alerts take this pane as their sender.
              .setHelperAppEnabled = [this](bool enabled) {
                  // The completion does nothing, because the master switch reports its own
                  // outcome.
                  paneOptions().setHelperAppEnabled(enabled, this, [](bool) {});
              },
              .sayNotStored = sayInAnAlert(std::move(options.alerts))}) {
    // The options' pointer was moved into the base class above, so the accessor is used from here
    // on. Without values there is no store to watch.
    if (!screenValues()) return;
    // Failures arrive on the writer's queue, after the switch's stored value.
    const QPointer<GeneralSettingsController> self(this);
    scriptingFailures_ = screenValues()->observeWriteFailures(
        WexFoundation::SettingsKey::scriptingEnabled, [self](const std::string& why) {
            // Queues the report to the application object's thread. The pane may be destroyed
            // before the call runs, so self is tested inside it.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [self, why] {
                    if (!self) return;
                    // The value is read when the queued call runs, so the title matches what the
                    // store holds at that time.
                    self->model_.scriptingNotStored(self->screenValues()->boolValue(WexFoundation::SettingsKey::scriptingEnabled), why);
                },
                Qt::QueuedConnection);
        });
}

WexUI::GeneralSettingsScreen* GeneralSettingsController::makeScreen() {
    return new WexUI::GeneralSettingsScreen(changeHandler(), screenValues(), {.updateSwitches = offersAutomaticUpdates_});
}

void GeneralSettingsController::settingsDidChange(const Model& before, const Model& after) {
    model_.switchesDidChange(switches(before), switches(after));
}

} // namespace Wexlo
