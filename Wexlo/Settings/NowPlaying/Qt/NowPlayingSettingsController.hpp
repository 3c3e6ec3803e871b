#pragma once
// The Now Playing pane: the screen stores its own preferences; the pane adds nothing.
#include "Wexlo/Settings/ModelBasedSettingsController.hpp"

#include "Wexlo/Settings/NowPlaying/Qt/NowPlayingSettingsScreen.hpp"

namespace Wexlo {

class NowPlayingSettingsController : public ModelBasedSettingsController<WexUI::NowPlayingSettingsScreen> {
    Q_OBJECT
public:
    using ModelBasedSettingsController::ModelBasedSettingsController;
    void settingsDidChange(const Model&, const Model&) override {}
};

} // namespace Wexlo
