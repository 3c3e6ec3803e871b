#pragma once
// The Audio pane's screen: the audio area's preferences.
#include "Wexlo/Settings/Qt/BooleanSettingsScreen.hpp"

#include <memory>

namespace WexUI {

class AudioSettingsScreen : public BooleanSettingsScreen {
    Q_OBJECT
public:
    AudioSettingsScreen(SettingsChangeHandler<Model> onSettingsChanged, std::shared_ptr<SettingsScreenValues> values,
                       QWidget* parent = nullptr);
};

} // namespace WexUI
