#include "WexFoundation/Coding/CodableImage.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/Value.hpp"

#include <algorithm>
#include <array>

namespace WexFoundation {

bool CodableImage::isPNG(const Data& bytes) {
    static constexpr std::array<std::uint8_t, 8> signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return bytes.size() > signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
}

void CodableImage::encode(Coding::Encoder& encoder) const {
    if (wrappedValue && isPNG(*wrappedValue)) {
        encoder.encodeData(*wrappedValue);
    } else {
        (void)encoder.keyed(); // nothing written: an empty record, as readers expect
    }
}

CodableImage CodableImage::decode(Coding::Decoder& decoder) {
    const Value& value = decoder.value();
    std::optional<Data> bytes;
    if (const auto* data = value.dataValue()) {
        bytes = *data;
    } else if (const auto* text = value.stringValue()) {
        bytes = base64Decoded(*text); // JSON carries data as Base64 text
    }
    if (!bytes || !isPNG(*bytes)) return CodableImage{};
    return CodableImage{std::move(bytes)};
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::CodableImage>::operator()(const WexFoundation::CodableImage& image) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(image.wrappedValue);
    return hasher.finalize();
}
