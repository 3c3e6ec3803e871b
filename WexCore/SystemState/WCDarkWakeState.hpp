#pragma once

// The last power event: sleep, a wake for background work only (displays
// off, user away) or a wake by the user. Linux reports no background wake:
// logind's PrepareForSleep gives sleeping and userWake.

#include "WexFoundation/Records/EnumTable.hpp"

#include <cstdint>
#include <string_view>

namespace WexCore {

enum class WCDarkWakeState : std::uint64_t { sleeping = 0, darkWake = 1, userWake = 2 };

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::WCDarkWakeState> {
    using E = WexCore::WCDarkWakeState;
    static constexpr std::string_view typeName = "WCDarkWakeState";
    static constexpr EnumCase<E> cases[] = {
        {E::sleeping, 0, "sleeping"},
        {E::darkWake, 1, "darkWake"},
        {E::userWake, 2, "userWake"},
    };
};
