/*
 * Sets up two button rows and a chooser whose entries run parallel to widgets_. The chooser knows
 * only positions, so its titles and widgets_ must be replaced together for an index to lead to the
 * right id. The row keys given in the constructor are the strings actionTriggered compares
 * against.
 */
#include "Wexlo/Settings/Widgets/Qt/WidgetSettingsScreen.hpp"

#include "WexUI/Qt/Localization/WexUIStrings.hpp"

namespace WexUI {

WidgetSettingsScreen::WidgetSettingsScreen(SettingsChangeHandler<Model>, std::shared_ptr<SettingsScreenValues>, QWidget* parent)
    : SettingsToggleScreen({},
                           {{"showWidgetConfiguration", WexUIStrings::widgetsConfigure(), WexUIStrings::widgetsSection()},
                            {"resetWidgets", WexUIStrings::widgetsReset(), WexUIStrings::widgetsSection()}},
                           parent) {
    setObjectName(QStringLiteral("widgetSettingsScreen"));
}

void WidgetSettingsScreen::showWidgets(std::vector<std::pair<std::string, std::string>> widgets) {
    // Read before widgets_ is replaced, because the old index finds its id only in the old list.
    const auto chosen = chosenWidget();
    widgets_ = std::move(widgets);
    QStringList titles;
    int keep = -1;
    for (std::size_t index = 0; index < widgets_.size(); ++index) {
        titles.append(QString::fromStdString(widgets_[index].second));
        if (chosen && widgets_[index].first == *chosen) keep = static_cast<int>(index);
    }
    setChoices(std::move(titles));
    // With "b" chosen and new ids a, c, b, keep is 2 and the choice moves there. For -1 (nothing
    // to keep) and 0 the chooser stays as setChoices left it.
    if (keep > 0) setChosenIndex(keep);
}

std::optional<std::string> WidgetSettingsScreen::chosenWidget() const {
    const int index = chosenIndex();
    if (index < 0 || index >= static_cast<int>(widgets_.size())) return std::nullopt;
    return widgets_[static_cast<std::size_t>(index)].first;
}

void WidgetSettingsScreen::actionTriggered(const std::string& key) {
    if (actions_ == nullptr) return;
    if (key == "showWidgetConfiguration") actions_->showWidgetConfiguration();
    else if (key == "resetWidgets") actions_->resetWidgets();
}

} // namespace WexUI
