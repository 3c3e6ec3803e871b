#include "Wexlo/Settings/Widgets/Qt/WidgetSettingsController.hpp"

#include "platform/ui/AlertPresenter.hpp"

namespace Wexlo {

// The screen shows no preferences (no screen values).
WidgetSettingsController::WidgetSettingsController(SettingsPaneBaseOptions pane, Options options, QWidget* parent)
    : ModelBasedSettingsController(std::move(pane), nullptr, parent),
      activateDisplayManager_(std::move(options.activateDisplayManager)),
      model_({.background = paneOptions().background, .fetchClient = std::move(options.fetchWidgetManagerClient)}) {
    // A failure arrives on the model's queue; the alert shows on the main queue.
    failures_ = model_.failures().sink([main = paneOptions().mainQueue, alerts = std::move(options.alerts)](
                                           const std::string& text) {
        main.async([alerts, text] {
            if (alerts) alerts->present({.messageText = text}, [](int) {});
        });
    });
}

QWidget* WidgetSettingsController::makeHostingController() {
    // The screen has no settings to report.
    auto* screen = new WexUI::WidgetSettingsScreen();
    screen->setWidgetSettingsActions(this);
    screen_ = screen;
    return new SettingsViewWrapper(settingsWindowGeometry(), screen);
}

void WidgetSettingsController::viewWillAppear() {
    ModelBasedSettingsController::viewWillAppear();
    if (activateDisplayManager_) activateDisplayManager_();
    // The list arrives on the model's queue; the screen is filled on the main queue.
    model_.loadWidgets([main = paneOptions().mainQueue, screen = screen_](std::vector<WidgetsPaneModel::Choice> choices) {
        main.async([screen, choices = std::move(choices)]() mutable {
            if (screen) screen->showWidgets(std::move(choices));
        });
    });
}

void WidgetSettingsController::showWidgetConfiguration() { model_.showWidgetConfiguration(screen_ ? screen_->chosenWidget() : std::nullopt); }

} // namespace Wexlo
