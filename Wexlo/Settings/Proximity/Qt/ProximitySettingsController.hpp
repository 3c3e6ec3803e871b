#pragma once
// The "proximity" tab's pane: the action HUD screen; the pane adds nothing.
#include "Wexlo/Settings/ModelBasedSettingsController.hpp"

#include "Wexlo/Settings/Proximity/Qt/ActionHUDSettingsScreen.hpp"

namespace Wexlo {

class ProximitySettingsController : public ModelBasedSettingsController<WexUI::ActionHUDSettingsScreen> {
    Q_OBJECT
public:
    using ModelBasedSettingsController::ModelBasedSettingsController;
    void settingsDidChange(const Model&, const Model&) override {}
};

} // namespace Wexlo
