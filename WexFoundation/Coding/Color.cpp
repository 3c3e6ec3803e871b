#include "WexFoundation/Coding/Color.hpp"

#include "WexFoundation/Coding/ColorScheme.hpp"
#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/Value.hpp"

namespace WexFoundation {

Color::RGBA Color::rgba() const {
    if (const auto* components = std::get_if<RGBA>(&value_)) return *components;
    // The system's label colours in the light appearance.
    return std::get<Catalog>(value_) == Catalog::primary ? RGBA{0, 0, 0, 0.85} : RGBA{0, 0, 0, 0.5};
}

// Coded by hand: the stored components are computed, and reading also takes a catalogue name.
void Color::encode(Coding::KeyedEncoder& encoder) const {
    const auto components = rgba();
    encoder.encode("r", components.red);
    encoder.encode("g", components.green);
    encoder.encode("b", components.blue);
    encoder.encode("a", components.alpha);
}

Color Color::decode(Coding::KeyedDecoder& decoder) {
    // A "catalog" that is not text counts as missing.
    if (const auto catalog = decoder.decodeIfPresent<Value>("catalog"); catalog && catalog->stringValue()) {
        const auto& name = *catalog->stringValue();
        if (name == "primary") return primary();
        if (name == "secondary") return secondary();
        return black();
    }
    const auto red = decoder.decode<double>("r");
    const auto green = decoder.decode<double>("g");
    const auto blue = decoder.decode<double>("b");
    return displayP3(red, green, blue, decoder.decode<double>("a"));
}

} // namespace WexFoundation

namespace WexFoundation::Coding {

void Codable<ColorScheme>::encode(Encoder& encoder, ColorScheme scheme) {
    encoder.encodeString(scheme == ColorScheme::dark ? "dark" : "light");
}

ColorScheme Codable<ColorScheme>::decode(const Decoder& decoder) {
    const auto* text = decoder.value().stringValue();
    return text && *text == "dark" ? ColorScheme::dark : ColorScheme::light;
}

} // namespace WexFoundation::Coding
