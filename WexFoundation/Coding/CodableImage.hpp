#pragma once

// An image field coded as its PNG bytes. The core keeps the bytes only (no
// image library); the user-interface layer makes images from them. Writing an
// absent image leaves an empty record in the slot; reading never fails:
// anything but PNG data (null, another type, bytes that are not PNG) gives no
// image.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/Data.hpp"

#include <cstddef>
#include <functional>
#include <optional>

namespace WexFoundation {

struct CodableImage {
    // The PNG bytes of the image, or absent for no image.
    std::optional<Data> wrappedValue;

    // True for bytes that start with the PNG signature.
    static bool isPNG(const Data& bytes);

    void encode(Coding::Encoder& encoder) const;
    static CodableImage decode(Coding::Decoder& decoder);
    // A missing key or a null reads as no image.
    static CodableImage missingValue() { return {}; }

    friend bool operator==(const CodableImage&, const CodableImage&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::CodableImage> {
    std::size_t operator()(const WexFoundation::CodableImage& image) const noexcept;
};
