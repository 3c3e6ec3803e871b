#include "WexloWidgetKitExtension/Intents/ChangeListeningModeAppIntent.hpp"

#include "WexloWidgetKitExtension/Service/WidgetErrorText.hpp"

#include <stdexcept>

namespace WexloWidgetKitExtension {

void ChangeListeningModeAppIntent::perform() {
    logger().log("ChangeListeningModeAppIntent.perform");
    try {
        if (!mode.value) throw std::invalid_argument("No listening mode was given");
        // The helper picks the headset: the widget may show a stale one.
        (void)serviceProvider()->setListeningMode(listeningMode(*mode.value), std::nullopt);
    } catch (const std::exception& error) {
        logger().errorLog("ChangeListeningModeAppIntent.perform error: " + widgetErrorText(error));
        throw;
    }
}

} // namespace WexloWidgetKitExtension
