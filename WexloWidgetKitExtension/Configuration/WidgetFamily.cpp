/*
 * Converts widget families to and from their names and reduces them to the sizes the views draw.
 * The name switch in description() is the single table: widgetFamily() searches it instead of
 * keeping a second one, so the two directions cannot drift apart.
 */
#include "WexloWidgetKitExtension/Configuration/WidgetFamily.hpp"

namespace WexloWidgetKitExtension {

using WexCore::WidgetFamilySurrogate;

std::string description(WidgetFamily family) {
    switch (family) {
    case WidgetFamily::systemSmall: return "systemSmall";
    case WidgetFamily::systemMedium: return "systemMedium";
    case WidgetFamily::systemLarge: return "systemLarge";
    case WidgetFamily::systemExtraLarge: return "systemExtraLarge";
    case WidgetFamily::systemExtraLargePortrait: return "systemExtraLargePortrait";
    case WidgetFamily::accessoryCircular: return "accessoryCircular";
    case WidgetFamily::accessoryRectangular: return "accessoryRectangular";
    case WidgetFamily::accessoryInline: return "accessoryInline";
    }
    return "unknown";
}

std::optional<WidgetFamily> widgetFamily(std::string_view text) {
    // Relies on the enumerators running without gaps from 0 to accessoryInline; one added after
    // that would not be found. "systemLarge" matches at raw value 2, while "unknown" matches
    // nothing and gives none.
    for (int raw = 0; raw <= static_cast<int>(WidgetFamily::accessoryInline); ++raw) {
        const auto family = static_cast<WidgetFamily>(raw);
        if (description(family) == text) return family;
    }
    return std::nullopt;
}

WidgetFamilySurrogate desktopWidgetFamily(WidgetFamily family) {
    switch (family) {
    case WidgetFamily::systemMedium: return WidgetFamilySurrogate::medium;
    case WidgetFamily::systemLarge: return WidgetFamilySurrogate::large;
    case WidgetFamily::systemExtraLarge: return WidgetFamilySurrogate::extraLarge;
    case WidgetFamily::systemExtraLargePortrait: return WidgetFamilySurrogate::extraLargePortrait;
    // Takes in systemSmall as well as the accessory families, so a new family is drawn small until
    // it gets its own case.
    default: return WidgetFamilySurrogate::small;
    }
}

} // namespace WexloWidgetKitExtension
