#pragma once
// The Now Playing pane: the screen stores its own preferences; the pane adds nothing.
#include "Wexlo/Settings/ModelBasedSettingsController.hpp"

#include "Wexlo/Settings/Qt/BooleanSettingsScreen.hpp"

namespace Wexlo {

class NowPlayingSettingsController : public ModelBasedSettingsController<WexUI::NowPlayingSettingsScreen> {
    Q_OBJECT
public:
    using ModelBasedSettingsController::ModelBasedSettingsController;
    void settingsDidChange(const Model&, const Model&) override {}
};

} // namespace Wexlo
