#pragma once

// One of a headset's two buds; the element of a device's in-ear and in-case
// sets. Coded as its integer raw value (right 0, left 1).

#include "WexFoundation/Records/EnumTable.hpp"

namespace WexFoundation {

enum class BudState { right, left };

template <>
struct EnumTraits<BudState> {
    static constexpr std::string_view typeName = "BudState";
    static constexpr EnumCase<BudState> cases[] = {{BudState::right, 0, "right"}, {BudState::left, 1, "left"}};
};

// "R" or "L".
inline std::string_view description(BudState bud) { return bud == BudState::right ? "R" : "L"; }
// "right bud" or "left bud".
inline std::string_view debugDescription(BudState bud) { return bud == BudState::right ? "right bud" : "left bud"; }

} // namespace WexFoundation
