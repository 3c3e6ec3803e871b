/*
 * Turns the stored identifier into a status-window link and passes it to the shared provider.
 */
#include "WexloWidgetKitExtension/Intents/ShowStatusWindowAppIntent.hpp"

namespace WexloWidgetKitExtension {

void ShowStatusWindowAppIntent::perform() {
    // An unset parameter becomes an empty identifier, and the request still goes out.
    const auto identifier = deviceIdenfifier.value.value_or("");
    logger().log("ShowStatusWindowAppIntent.perform with " + identifier);
    try {
        serviceProvider()->performWidgetAction(WexUI::WUIWidgetDeepLink::showStatusWindow(identifier));
    } catch (const std::exception& error) {
        logger().log(std::string("! ShowStatusWindowAppIntent.perform error: ") + error.what());
        throw;
    }
}

} // namespace WexloWidgetKitExtension
