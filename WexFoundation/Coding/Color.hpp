#pragma once

// A user-interface colour: fixed Display P3 components, or one of the
// system's catalogue colours (primary, secondary). Keyed form: "r", "g", "b",
// "a" (the Display P3 components); reading also takes "catalog" ("primary",
// "secondary", anything else black), which is never written: a catalogue
// colour is stored by its components.

#include "WexFoundation/Coding/Forward.hpp"

#include <variant>

namespace WexFoundation {

class Color {
public:
    struct RGBA {
        double red = 0;
        double green = 0;
        double blue = 0;
        double alpha = 0;
        friend bool operator==(const RGBA&, const RGBA&) = default;
    };
    enum class Catalog { primary, secondary };

    static Color displayP3(double red, double green, double blue, double alpha) {
        return Color(RGBA{red, green, blue, alpha});
    }
    static Color primary() { return Color(Catalog::primary); }
    static Color secondary() { return Color(Catalog::secondary); }
    static Color black() { return displayP3(0, 0, 0, 1); }

    // The Display P3 components (catalogue colours in the light appearance).
    RGBA rgba() const;

    void encode(Coding::KeyedEncoder& encoder) const;
    static Color decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const Color&, const Color&) = default;

private:
    explicit Color(std::variant<RGBA, Catalog> value) : value_(value) {}

    std::variant<RGBA, Catalog> value_;
};

} // namespace WexFoundation
