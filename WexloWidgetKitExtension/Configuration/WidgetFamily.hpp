#pragma once

// The widget sizes the host places, in the widget toolkit's terms, and how
// the widgets' views see them: every accessory family is drawn as small.

#include "WexCore/Preferences/WidgetFamilySurrogate.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace WexloWidgetKitExtension {

enum class WidgetFamily {
    systemSmall,
    systemMedium,
    systemLarge,
    systemExtraLarge,
    systemExtraLargePortrait,
    accessoryCircular,
    accessoryRectangular,
    accessoryInline,
};

// The family's name as written, "systemLarge".
std::string description(WidgetFamily family);
// The family a name gives back; none for any other text.
std::optional<WidgetFamily> widgetFamily(std::string_view description);
WexCore::WidgetFamilySurrogate desktopWidgetFamily(WidgetFamily family);

} // namespace WexloWidgetKitExtension
