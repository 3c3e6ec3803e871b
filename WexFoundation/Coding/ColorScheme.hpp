#pragma once

// The light or dark appearance; coded as the text "light" or "dark". Reading
// any other text, or a value that is not text, gives light.

#include "WexFoundation/Coding/Forward.hpp"

namespace WexFoundation {

enum class ColorScheme { light, dark };

} // namespace WexFoundation

namespace WexFoundation::Coding {

template <>
struct Codable<ColorScheme> {
    static void encode(Encoder& encoder, ColorScheme scheme);
    static ColorScheme decode(const Decoder& decoder);
};

} // namespace WexFoundation::Coding
