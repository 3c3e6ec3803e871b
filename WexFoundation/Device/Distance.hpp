#pragma once

// A coarse proximity class; coded as its integer raw value (10, not 1, for
// immediate). The enumerators hold the raw values, so hashing feeds them.

#include "WexFoundation/Records/EnumTable.hpp"

namespace WexFoundation {

enum class Distance { unknown = 0, immediate = 10, near = 20, far = 60 };

template <>
struct EnumTraits<Distance> {
    static constexpr std::string_view typeName = "Distance";
    static constexpr EnumCase<Distance> cases[] = {
        {Distance::unknown, 0, "unknown"}, {Distance::immediate, 10, "immediate"},
        {Distance::near, 20, "near"}, {Distance::far, 60, "far"},
    };
};

inline std::string_view description(Distance distance) { return caseName(distance); }

} // namespace WexFoundation
