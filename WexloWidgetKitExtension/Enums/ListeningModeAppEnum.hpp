#pragma once

// The listening mode as the intents show it: integer raw values 0 to 3,
// titled by the product table's "LISTENING_MODE_*" texts. It has the device
// model's cases in the same order and converts to and from them by case.

#include "WexFoundation/Device/ListeningMode.hpp"
#include "WexFoundation/Localization/LocalizedStringResource.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace WexloWidgetKitExtension {

enum class ListeningModeAppEnum { normal, noiseCancellation, transparency, adaptive };

struct ListeningModeAppEnumInfo {
    static constexpr std::string_view typeDisplayName = "Listening Mode";

    // Every case, in declaration order.
    static std::vector<ListeningModeAppEnum> allCases();
    static std::int64_t rawValue(ListeningModeAppEnum mode);
    // The case of a raw value 0 to 3; none for any other.
    static std::optional<ListeningModeAppEnum> fromRawValue(std::int64_t raw);
    // The case's title, looked up when shown.
    static WexFoundation::LocalizedStringResource title(ListeningModeAppEnum mode);
};

WexFoundation::ListeningMode listeningMode(ListeningModeAppEnum mode);
ListeningModeAppEnum listeningModeAppEnum(WexFoundation::ListeningMode mode);

} // namespace WexloWidgetKitExtension
