#pragma once

// A headset's listening mode; coded as its integer raw value.

#include "WexFoundation/Core/EnumTable.hpp"

namespace WexFoundation {

enum class ListeningMode { normal, noiseCancellation, transparency, adaptive };

template <>
struct EnumTraits<ListeningMode> {
    static constexpr std::string_view typeName = "ListeningMode";
    static constexpr EnumCase<ListeningMode> cases[] = {
        {ListeningMode::normal, 0, "normal"}, {ListeningMode::noiseCancellation, 1, "noiseCancellation"},
        {ListeningMode::transparency, 2, "transparency"}, {ListeningMode::adaptive, 3, "adaptive"},
    };
};

} // namespace WexFoundation
