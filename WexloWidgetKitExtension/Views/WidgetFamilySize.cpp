/*
 * Turns a widget family, first reduced to its desktop family, into a fixed size counted in square
 * cells and gaps.
 */
#include "WexloWidgetKitExtension/Views/WidgetFamilySize.hpp"

namespace WexloWidgetKitExtension {

QSize widgetFamilySize(WidgetFamily family) {
    constexpr int cell = 170;
    // Two cells and their gap give 364; two such spans and a gap give 752.
    constexpr int two = 2 * cell + 24;
    constexpr int four = 2 * two + 24;
    switch (desktopWidgetFamily(family)) {
    case WexCore::WidgetFamilySurrogate::small: return {cell, cell};
    case WexCore::WidgetFamilySurrogate::medium: return {two, cell};
    case WexCore::WidgetFamilySurrogate::large: return {two, two};
    case WexCore::WidgetFamilySurrogate::extraLarge: return {four, two};
    case WexCore::WidgetFamilySurrogate::extraLargePortrait: return {two, four};
    }
    return {cell, cell};
}

} // namespace WexloWidgetKitExtension
