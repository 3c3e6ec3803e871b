#pragma once

// Coding of single-precision numbers: written as the double they widen to,
// read as the nearest float. Include this header where a float field is coded.

#include "WexFoundation/Coding/KeyedCoding.hpp"

namespace WexFoundation::Coding {

template <>
struct Codable<float> {
    static void encode(Encoder& encoder, float value) { encoder.encodeDouble(static_cast<double>(value)); }
    static float decode(const Decoder& decoder) { return static_cast<float>(decoder.decodeDouble()); }
};

} // namespace WexFoundation::Coding
