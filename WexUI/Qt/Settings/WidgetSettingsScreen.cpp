/*
 * Offers two buttons and no switches, and forwards each press to the widget actions object. The
 * base class reports a press by its key, so the strings given in the constructor must equal those
 * compared in actionTriggered().
 */
#include "WexUI/Qt/Settings/WidgetSettingsScreen.hpp"

#include "WexUI/Qt/Localization/WexUIStrings.hpp"

namespace WexUI {

WidgetSettingsScreen::WidgetSettingsScreen(SettingsChangeHandler<Model>, std::shared_ptr<SettingsScreenValues>, QWidget* parent)
    : SettingsToggleScreen({},
                           {{"showWidgetConfiguration", WexUIStrings::widgetsConfigure(), WexUIStrings::widgetsSection()},
                            {"resetWidgets", WexUIStrings::widgetsReset(), WexUIStrings::widgetsSection()}},
                           parent) {
    setObjectName(QStringLiteral("widgetSettingsScreen"));
}

void WidgetSettingsScreen::actionTriggered(const std::string& key) {
    // Without an actions object the buttons still show, but a press does nothing.
    if (actions_ == nullptr) return;
    if (key == "showWidgetConfiguration") actions_->showWidgetConfiguration();
    else if (key == "resetWidgets") actions_->resetWidgets();
}

} // namespace WexUI
