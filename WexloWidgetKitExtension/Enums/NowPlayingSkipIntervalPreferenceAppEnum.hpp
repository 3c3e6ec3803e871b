#pragma once

// The Now Playing widget's skip interval; identified by its raw value, with
// no text description of its own.

#include "platform/intents/AppEnum.hpp"

namespace WexloWidgetKitExtension {

enum class NowPlayingSkipIntervalPreferenceAppEnum { skip15Seconds, skip30Seconds };

} // namespace WexloWidgetKitExtension

template <>
struct platform::intents::AppEnumTraits<WexloWidgetKitExtension::NowPlayingSkipIntervalPreferenceAppEnum> {
    using E = WexloWidgetKitExtension::NowPlayingSkipIntervalPreferenceAppEnum;
    static constexpr std::string_view typeDisplayName = "Skip Forward/Back Interval";
    static constexpr AppEnumCase<E> cases[] = {{E::skip15Seconds, "15", "15 Seconds"}, {E::skip30Seconds, "30", "30 Seconds"}};
};
