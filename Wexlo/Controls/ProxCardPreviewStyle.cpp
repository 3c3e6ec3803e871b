/*
 * Turns the style and position enums into picture name parts, titles and chosen labels, and raw
 * integers into enum values. Each text function is a switch whose final return serves the cases
 * that break out of it. The name parts are fixed and untranslated because they form resource
 * names, while titles and labels come from the localized strings.
 */
#include "Wexlo/Controls/ProxCardPreviewStyle.hpp"
#include "Wexlo/Controls/ProxCardPreviewPosition.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

namespace Wexlo {
namespace {
using Strings = WexFoundation::LocalizedStrings;
// The localized strings arrive as std::string and are read as UTF-8.
QString localized(const std::string& value) { return QString::fromStdString(value); }
} // namespace

std::optional<ProxCardPreviewStyle> proxCardPreviewStyle(int rawValue) {
    // The cast itself checks nothing, so the range is tested first: 3 gives actionHUD, while -1
    // and 4 give none. A new enumerator needs this upper bound raised as well.
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return static_cast<ProxCardPreviewStyle>(rawValue);
}

QString pictureNamePart(ProxCardPreviewStyle style) {
    switch (style) {
    case ProxCardPreviewStyle::large: return QStringLiteral("Large");
    case ProxCardPreviewStyle::systemHUD: return QStringLiteral("MacHUD");
    // Both styles share one picture, so they leave the switch for the common return.
    case ProxCardPreviewStyle::small:
    case ProxCardPreviewStyle::actionHUD: break;
    }
    return QStringLiteral("Small");
}

QString title(ProxCardPreviewStyle style) {
    switch (style) {
    case ProxCardPreviewStyle::large: return localized(Strings::locProxCardSizeLarge());
    case ProxCardPreviewStyle::small: return localized(Strings::locProxCardSizeSmall());
    case ProxCardPreviewStyle::systemHUD: return localized(Strings::locActionHUDStyleSystemNative());
    // Our HUD leaves the switch for the return below. With no default case, a compiler can warn
    // when a new enumerator is not handled.
    case ProxCardPreviewStyle::actionHUD: break;
    }
    return localized(Strings::locActionHUDStyleWexlo());
}

// The same choice as in title(), from the strings that also say the tile is selected; the two
// switches must stay in step.
QString selectedLabel(ProxCardPreviewStyle style) {
    switch (style) {
    case ProxCardPreviewStyle::large: return localized(Strings::loc_AXProxCardSizeLargeSelected());
    case ProxCardPreviewStyle::small: return localized(Strings::loc_AXProxCardSizeSmallSelected());
    case ProxCardPreviewStyle::systemHUD: return localized(Strings::loc_AXActionHUDStyleSystemNativeSelected());
    case ProxCardPreviewStyle::actionHUD: break;
    }
    return localized(Strings::loc_AXActionHUDStyleWexloSelected());
}

std::optional<ProxCardPreviewPosition> proxCardPreviewPosition(int rawValue) {
    // Positions end at 2, one lower than styles: 2 gives right, 3 gives none.
    if (rawValue < 0 || rawValue > 2) return std::nullopt;
    return static_cast<ProxCardPreviewPosition>(rawValue);
}

QString pictureNamePart(ProxCardPreviewPosition position) {
    switch (position) {
    case ProxCardPreviewPosition::left: return QStringLiteral("Left");
    case ProxCardPreviewPosition::right: return QStringLiteral("Right");
    // Centre is the common return here and in the two functions below, so a value without an
    // enumerator would also read as centre.
    case ProxCardPreviewPosition::center: break;
    }
    return QStringLiteral("Center");
}

QString title(ProxCardPreviewPosition position) {
    switch (position) {
    case ProxCardPreviewPosition::left: return localized(Strings::locProxCardPositionLeft());
    case ProxCardPreviewPosition::right: return localized(Strings::locProxCardPositionRight());
    case ProxCardPreviewPosition::center: break;
    }
    return localized(Strings::locProxCardPositionCenter());
}

// Spoken in place of title() when a tile showing positions is chosen.
QString selectedLabel(ProxCardPreviewPosition position) {
    switch (position) {
    case ProxCardPreviewPosition::left: return localized(Strings::loc_AXProxCardPositionLeftSelected());
    case ProxCardPreviewPosition::right: return localized(Strings::loc_AXProxCardPositionRightSelected());
    case ProxCardPreviewPosition::center: break;
    }
    return localized(Strings::loc_AXProxCardPositionCenterSelected());
}

} // namespace Wexlo
