#pragma once
// The Audio pane: the audio screen, as the base shows it.
#include "Wexlo/Settings/ModelBasedSettingsController.hpp"

#include "Wexlo/Settings/Audio/Qt/AudioSettingsScreen.hpp"

namespace Wexlo {

class AudioSettingsController : public ModelBasedSettingsController<WexUI::AudioSettingsScreen> {
    Q_OBJECT
public:
    using ModelBasedSettingsController::ModelBasedSettingsController;
};

} // namespace Wexlo
