/*
 * Runs each widget action as a block on the background queue, which fetches the client there and
 * either hands it to the action or publishes the failure text.
 */
#include "Wexlo/Settings/WidgetsPaneModel.hpp"

#include "WexUI/Shell/WidgetManagerClient.hpp"

namespace Wexlo {

const char* WidgetsPaneModel::communicationFailureDescription() {
    return "Failed to communicate with Desktop Widgets service";
}

void WidgetsPaneModel::showWidgetConfiguration() {
    perform([](WexUI::WidgetManagerClient& client) { client.setConfigurationUIVisible(true); });
}

void WidgetsPaneModel::resetWidgets() {
    perform([](WexUI::WidgetManagerClient& client) { client.resetWidgets(); });
}

void WidgetsPaneModel::perform(std::function<void(WexUI::WidgetManagerClient&)> action) {
    // Captures copies instead of this, so a block still queued does not reach into the model.
    environment_.background.async([fetch = environment_.fetchClient, failures = failures_, action = std::move(action)] {
        const auto client = fetch ? fetch() : nullptr;
        if (client) {
            action(*client);
            return;
        }
        failures.send(communicationFailureDescription());
    });
}

} // namespace Wexlo
