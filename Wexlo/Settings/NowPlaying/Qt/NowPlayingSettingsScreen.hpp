#pragma once
// The Now Playing pane's screen: the now-playing HUD's preferences.
#include "Wexlo/Settings/Qt/BooleanSettingsScreen.hpp"

#include <memory>

namespace WexUI {

class NowPlayingSettingsScreen : public BooleanSettingsScreen {
    Q_OBJECT
public:
    NowPlayingSettingsScreen(SettingsChangeHandler<Model> onSettingsChanged, std::shared_ptr<SettingsScreenValues> values,
                            QWidget* parent = nullptr);
};

} // namespace WexUI
