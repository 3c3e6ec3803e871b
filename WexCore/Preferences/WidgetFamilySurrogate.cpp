/*
 * Maps each widget size to its texts and asset names through one switch per mapping. The gallery
 * namespace is instead derived from the plain description, so rewording a description also changes
 * the namespace. A value outside the five sizes is treated as small by each of these mappings.
 */
#include "WexCore/Preferences/WidgetFamilySurrogate.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <cctype>

namespace WexCore::WidgetFamilies {

using F = WidgetFamilySurrogate;
using Texts = WexFoundation::LocalizedStrings;

const std::array<F, 5>& allCases() {
    // Static storage keeps the returned reference valid after the call.
    static constexpr std::array<F, 5> families = {F::small, F::medium, F::large, F::extraLarge, F::extraLargePortrait};
    return families;
}

std::string description(F family) {
    switch (family) {
    case F::small: return "Small";
    case F::medium: return "Medium";
    case F::large: return "Large";
    case F::extraLarge: return "Extra Large";
    case F::extraLargePortrait: return "Extra Large Portrait";
    }
    // Reached only by a value that names no case, such as one cast from an integer. With no
    // default label in the switch, a compiler can warn when a new size is left out.
    return "Small";
}

std::string localizedDescription(F family) {
    switch (family) {
    case F::small: return Texts::DESKTOP_WIDGET_FAMILY_SMALL();
    case F::medium: return Texts::DESKTOP_WIDGET_FAMILY_MEDIUM();
    case F::large: return Texts::DESKTOP_WIDGET_FAMILY_LARGE();
    case F::extraLarge: return Texts::DESKTOP_WIDGET_FAMILY_EXTRA_LARGE();
    case F::extraLargePortrait: return Texts::DESKTOP_WIDGET_FAMILY_EXTRA_LARGE_PORTRAIT();
    }
    return Texts::DESKTOP_WIDGET_FAMILY_SMALL();
}

std::string localizedSingleLetterDescription(F family) {
    switch (family) {
    case F::small: return Texts::DESKTOP_WIDGET_FAMILY_SMALL_SINGLE_LETTER();
    case F::medium: return Texts::DESKTOP_WIDGET_FAMILY_MEDIUM_SINGLE_LETTER();
    case F::large: return Texts::DESKTOP_WIDGET_FAMILY_LARGE_SINGLE_LETTER();
    case F::extraLarge: return Texts::DESKTOP_WIDGET_FAMILY_EXTRA_LARGE_SINGLE_LETTER();
    // Looked up under the table's key "..._EXTRA_LARGE__PORTRAITSINGLE_LETTER".
    case F::extraLargePortrait: return Texts::DESKTOP_WIDGET_FAMILY_EXTRA_LARGE_PORTRAIT_SINGLE_LETTER();
    }
    return Texts::DESKTOP_WIDGET_FAMILY_SMALL_SINGLE_LETTER();
}

std::string galleryAssetNamespace(F family) {
    std::string text = description(family);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char may hold. "Extra Large" becomes "extra large".
    for (auto& character : text) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    return text;
}

std::string symbolName(F family) {
    switch (family) {
    case F::small: return "s.square.fill";
    case F::medium: return "m.square.fill";
    case F::large: return "l.square.fill";
    // Takes e, and the portrait size p, so that the five letters stay distinct; l already stands
    // for large.
    case F::extraLarge: return "e.square.fill";
    case F::extraLargePortrait: return "p.square.fill";
    }
    return "s.square.fill";
}

} // namespace WexCore::WidgetFamilies
