#pragma once
// The General pane: applies the helper switch and the two software-update
// switches of its screen. The helper overlay never covers it.
#include "Wexlo/Settings/ModelBasedSettingsController.hpp"

#include "WexUI/Qt/Settings/GeneralSettingsScreen.hpp"

namespace Wexlo {

class GeneralSettingsController : public ModelBasedSettingsController<WexUI::GeneralSettingsScreen> {
    Q_OBJECT
public:
    using ModelBasedSettingsController::ModelBasedSettingsController;

    bool requiresHelper() const override { return false; }
    // In order: update checks, update downloads, then the helper; equal fields do nothing.
    void settingsDidChange(const Model& before, const Model& after) override;
    // Asks the master switch; its outcome (alerts, the stored preference) is
    // the switch's. The screen keeps the model the user set even after a
    // failure: the switch reports it.
    void applyHelperAppPreference(bool enabled);
};

} // namespace Wexlo
