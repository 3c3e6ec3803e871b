#pragma once
// The General pane's view: its screen's three switches go to the pane's
// Qt-free model (GeneralPaneModel), which applies those that changed, in
// order: update checks, update downloads, then the helper. The helper overlay
// never covers it. A scripting switch the store could not keep goes back on
// its own (the screen follows the stored value); the pane then says why, in
// an alert, for as long as it lives.
#include "Wexlo/Settings/General/GeneralPaneModel.hpp"
#include "Wexlo/Settings/ModelBasedSettingsController.hpp"

#include "Wexlo/Settings/General/Qt/GeneralSettingsScreen.hpp"

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>

namespace platform::ui {
class AlertPresenter;
}

namespace Wexlo {

class GeneralSettingsController : public ModelBasedSettingsController<WexUI::GeneralSettingsScreen> {
    Q_OBJECT
public:
    struct Options {
        // The preferences the screen shows.
        std::shared_ptr<WexUI::SettingsScreenValues> screenValues{};
        // Whether the screen shows the two automatic-update switches (not
        // where the package manager brings updates).
        bool offersAutomaticUpdates = true;
        std::function<void(bool)> setAutomaticallyCheckForUpdates{};
        std::function<void(bool)> setAutomaticallyDownloadsUpdates{};
        // Where the pane says why a switch was not stored; none: only logged.
        std::shared_ptr<platform::ui::AlertPresenter> alerts{};
    };

    // The helper switch goes to the base options' master switch.
    GeneralSettingsController(SettingsPaneBaseOptions pane, Options options, QWidget* parent = nullptr);

    bool requiresHelper() const override { return GeneralPaneModel::requiresHelper(); }
    // In order: update checks, update downloads, then the helper; equal fields do nothing.
    void settingsDidChange(const Model& before, const Model& after) override;
    // The screen, without the update switches where the package manager brings updates.
    WexUI::GeneralSettingsScreen* makeScreen() override;
    // Asks the master switch; its outcome (alerts, the stored preference) is
    // the switch's. The screen keeps the model the user set even after a
    // failure: the switch reports it.
    void applyHelperAppPreference(bool enabled) { model_.applyHelperAppPreference(enabled); }

private:
    bool offersAutomaticUpdates_;
    GeneralPaneModel model_;
    WexBase::Cancellable scriptingFailures_;
};

} // namespace Wexlo
