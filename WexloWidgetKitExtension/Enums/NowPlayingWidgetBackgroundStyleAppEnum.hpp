/*
 * Declares the background choices and the traits that give each its raw value and display title.
 */
#pragma once

// The Now Playing widget's background; its text description is the raw value.

#include "platform/intents/AppEnum.hpp"

#include <string>

namespace WexloWidgetKitExtension {

enum class NowPlayingWidgetBackgroundStyleAppEnum { artwork, system };

inline std::string description(NowPlayingWidgetBackgroundStyleAppEnum style) {
    return std::string(platform::intents::rawValue(style));
}

} // namespace WexloWidgetKitExtension

template <>
struct platform::intents::AppEnumTraits<WexloWidgetKitExtension::NowPlayingWidgetBackgroundStyleAppEnum> {
    using E = WexloWidgetKitExtension::NowPlayingWidgetBackgroundStyleAppEnum;
    static constexpr std::string_view typeDisplayName = "Background";
    // Cached entries and the dump configuration carry the raw value, the second text of a row;
    // after a rename, entries cached with the old text are refused.
    static constexpr AppEnumCase<E> cases[] = {{E::artwork, "artwork", "Artwork Colors"}, {E::system, "system", "System Default"}};
};
