/*
 * Sets up a screen with a single on/off preference, the audio input lock: one entry of settings
 * key and two localized strings goes to the boolean base, along with the change handler and shared
 * values.
 */
#include "Wexlo/Settings/Audio/Qt/AudioSettingsScreen.hpp"

#include "WexUI/Qt/Localization/WexUIStrings.hpp"

namespace WexUI {

AudioSettingsScreen::AudioSettingsScreen(SettingsChangeHandler<Model> onSettingsChanged,
                                         std::shared_ptr<SettingsScreenValues> values, QWidget* parent)
    : BooleanSettingsScreen({{WexFoundation::SettingsKey::audioDeviceInputLockEnabled, WexUIStrings::audioInputLock(),
                              WexUIStrings::audioInputSection()}},
                            std::move(onSettingsChanged), std::move(values), parent) {
    setObjectName(QStringLiteral("audioSettingsScreen"));
}

} // namespace WexUI
