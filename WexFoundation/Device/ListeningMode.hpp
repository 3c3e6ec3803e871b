#pragma once

// A headset's noise-control mode; coded as its integer raw value (0 to 3),
// which is also its id.

#include "WexFoundation/Records/EnumTable.hpp"
#include "WexFoundation/Device/AAPListeningMode.hpp"

#include <cstdint>
#include <string_view>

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

inline std::int64_t id(ListeningMode mode) { return rawValue(mode); }

// "Normal", "ANC", "Transparency", "Adaptive".
std::string_view description(ListeningMode mode);

// The headset's value for the mode: the raw value plus one.
inline AAPListeningMode aapMode(ListeningMode mode) { return static_cast<AAPListeningMode>(rawValue(mode) + 1); }

// The mode of a headset's value; never fails: a value naming no mode gives normal.
ListeningMode listeningMode(AAPListeningMode aapMode);

} // namespace WexFoundation
