#pragma once

// The size of a desktop widget, for code that does not depend on the widget
// toolkit. Coded as a one-key record named after the case whose value is an
// empty record ({"large": {}}); decoding ignores keys that name no case and
// fails with "Invalid number of keys found, expected one." unless exactly one
// key names a case.

#include "WexFoundation/Records/EnumTable.hpp"

#include <array>
#include <string>
#include <string_view>

namespace WexCore {

enum class WidgetFamilySurrogate { small, medium, large, extraLarge, extraLargePortrait };

namespace WidgetFamilies {

// All five sizes in declaration order.
const std::array<WidgetFamilySurrogate, 5>& allCases();
// "Small", "Medium", "Large", "Extra Large", "Extra Large Portrait" (also the id).
std::string description(WidgetFamilySurrogate family);
std::string localizedDescription(WidgetFamilySurrogate family);
std::string localizedSingleLetterDescription(WidgetFamilySurrogate family);
// The description in lower case, spaces kept.
std::string galleryAssetNamespace(WidgetFamilySurrogate family);
// "<letter>.square.fill".
std::string symbolName(WidgetFamilySurrogate family);

} // namespace WidgetFamilies

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::WidgetFamilySurrogate> {
    using E = WexCore::WidgetFamilySurrogate;
    static constexpr std::string_view typeName = "WidgetFamilySurrogate";
    static constexpr EnumNameCase<E> cases[] = {
        {E::small, "small"},
        {E::medium, "medium"},
        {E::large, "large"},
        {E::extraLarge, "extraLarge"},
        {E::extraLargePortrait, "extraLargePortrait"},
    };
};
