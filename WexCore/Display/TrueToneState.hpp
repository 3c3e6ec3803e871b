#pragma once

// Whether True Tone can be switched and whether it is on. Linux has no such
// feature: the state stays not editable and off.

#include <cstddef>
#include <functional>

namespace WexCore {

struct TrueToneState {
    bool isEditable = false;
    bool isEnabled = false;

    friend bool operator==(const TrueToneState&, const TrueToneState&) = default;
};

} // namespace WexCore

template <>
struct std::hash<WexCore::TrueToneState> {
    std::size_t operator()(const WexCore::TrueToneState& state) const noexcept {
        return std::hash<bool>{}(state.isEditable) * 31 + std::hash<bool>{}(state.isEnabled);
    }
};
