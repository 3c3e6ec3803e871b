#pragma once

// The control the headset widget shows; unlike the other widget
// enumerations it describes itself by its display title.

#include "platform/intents/AppEnum.hpp"

#include <string>

namespace WexloWidgetKitExtension {

enum class ZorPodsWidgetControlType { noiseCancellation, none };

inline std::string description(ZorPodsWidgetControlType control) {
    return std::string(platform::intents::caseDisplayTitle(control));
}

} // namespace WexloWidgetKitExtension

template <>
struct platform::intents::AppEnumTraits<WexloWidgetKitExtension::ZorPodsWidgetControlType> {
    using E = WexloWidgetKitExtension::ZorPodsWidgetControlType;
    static constexpr std::string_view typeDisplayName = "Controls";
    static constexpr AppEnumCase<E> cases[] = {{E::noiseCancellation, "noiseCancellation", "Noise Cancellation"},
                                              {E::none, "none", "None"}};
};
