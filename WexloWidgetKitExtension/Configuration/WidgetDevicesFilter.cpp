/*
 * Gives a devices filter's raw value as a string that owns its text.
 */
#include "WexloWidgetKitExtension/Configuration/WidgetDevicesFilter.hpp"

namespace WexloWidgetKitExtension {

std::string description(WidgetDevicesFilter filter) { return std::string(platform::intents::rawValue(filter)); }

} // namespace WexloWidgetKitExtension
