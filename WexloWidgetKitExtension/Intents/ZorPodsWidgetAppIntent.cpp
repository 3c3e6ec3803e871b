/*
 * Supplies the headset configuration's title and text form.
 */
#include "WexloWidgetKitExtension/Intents/ZorPodsWidgetAppIntent.hpp"

namespace WexloWidgetKitExtension {

WexFoundation::LocalizedStringResource ZorPodsWidgetAppIntent::title() {
    return WexFoundation::LocalizedStringResource::tableEntry("AIRPODS_WIDGET_TITLE");
}

std::string ZorPodsWidgetAppIntent::description() const {
    // Reads through control(), so an unset parameter is described as "Noise Cancellation", as is
    // any value but none.
    return std::string("(controls: ") + (control() == ZorPodsWidgetControlType::none ? "None" : "Noise Cancellation") + ")";
}

} // namespace WexloWidgetKitExtension
