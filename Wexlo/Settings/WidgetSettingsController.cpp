/*
 * Turns the screen's button presses into calls on a widget-manager client. Both handlers only
 * choose what to do with the client; perform fetches it on the background queue and runs the
 * choice there, or posts an alert to the main queue when there is none.
 */
#include "Wexlo/Settings/WidgetSettingsController.hpp"

#include "WexUI/Shell/WidgetManagerClient.hpp"
#include "platform/ui/AlertPresenter.hpp"

namespace Wexlo {

WidgetSettingsController::WidgetSettingsController(std::shared_ptr<const SettingsEnvironment> environment, QWidget* parent)
    : ModelBasedSettingsController(std::move(environment), parent) {}

const char* WidgetSettingsController::communicationFailureDescription() {
    return "Failed to communicate with Desktop Widgets service";
}

QWidget* WidgetSettingsController::makeHostingController() {
    // The screen has no settings to report.
    auto* screen = new WexUI::WidgetSettingsScreen();
    // The controller is the receiver of its own screen's presses, which come back to
    // showWidgetConfiguration and resetWidgets.
    screen->setWidgetSettingsActions(this);
    return new SettingsViewWrapper(settingsWindowGeometry(), screen);
}

void WidgetSettingsController::viewWillAppear() {
    ModelBasedSettingsController::viewWillAppear();
    if (environment().activateDisplayManager) environment().activateDisplayManager();
}

void WidgetSettingsController::showWidgetConfiguration() {
    perform([](WexUI::WidgetManagerClient& client) { client.setConfigurationUIVisible(true); });
}

void WidgetSettingsController::resetWidgets() {
    perform([](WexUI::WidgetManagerClient& client) { client.resetWidgets(); });
}

void WidgetSettingsController::perform(std::function<void(WexUI::WidgetManagerClient&)> action) {
    // Fetching the client is a bus round trip: never on the main queue.
    const auto& environment = this->environment();
    // The task copies the fetcher, queue and presenter instead of capturing this, so it does not
    // depend on the pane still existing when it runs.
    environment.background.async([fetch = environment.fetchWidgetManagerClient, main = environment.mainQueue,
                                  alerts = environment.alerts, action = std::move(action)] {
        const auto client = fetch ? fetch() : nullptr;
        if (client) {
            // Still on the background queue here, so an action must not touch widgets.
            action(*client);
            return;
        }
        // Presenting is user interface work and has to go back to the main queue.
        main.async([alerts] {
            if (alerts) alerts->present({.messageText = communicationFailureDescription()}, [](int) {});
        });
    });
}

} // namespace Wexlo
