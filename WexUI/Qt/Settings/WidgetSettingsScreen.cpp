#include "WexUI/Qt/Settings/WidgetSettingsScreen.hpp"

namespace WexUI {

WidgetSettingsScreen::WidgetSettingsScreen(SettingsChangeHandler<Model>, std::shared_ptr<SettingsScreenValues>, QWidget* parent)
    : SettingsToggleScreen({}, {{"showWidgetConfiguration", "Configure Widgets…"}, {"resetWidgets", "Reset Widgets"}}, parent) {
    setObjectName(QStringLiteral("widgetSettingsScreen"));
}

void WidgetSettingsScreen::actionTriggered(const std::string& key) {
    if (actions_ == nullptr) return;
    if (key == "showWidgetConfiguration") actions_->showWidgetConfiguration();
    else if (key == "resetWidgets") actions_->resetWidgets();
}

} // namespace WexUI
