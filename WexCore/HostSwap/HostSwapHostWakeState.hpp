#pragma once

// Whether a computer sleeps, is in a dark wake or in a user wake; coded as
// its integer raw value (0 ... 3).

#include "WexFoundation/Records/EnumTable.hpp"

#include <string_view>

namespace WexCore {

enum class HostSwapHostWakeState { sleeping, darkWake, userWake, unknown };

// "Sleeping", "Dark Wake", "User Wake" or "Unknown".
std::string_view description(HostSwapHostWakeState state);

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::HostSwapHostWakeState> {
    using S = WexCore::HostSwapHostWakeState;
    static constexpr std::string_view typeName = "HostSwapHostWakeState";
    static constexpr EnumCase<S> cases[] = {
        {S::sleeping, 0, "sleeping"}, {S::darkWake, 1, "darkWake"}, {S::userWake, 2, "userWake"}, {S::unknown, 3, "unknown"},
    };
};
