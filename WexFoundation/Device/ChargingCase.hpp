#pragma once

// The advertised state of a headset's charging case: version, indicator light
// colour and status, and lid. Keyed form: "version", "ledColor", "ledStatus"
// (integer raw values) and "lidClosed", all four required.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Records/EnumTable.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace WexFoundation {

class ChargingCase {
public:
    enum class LEDColor { off, green, orange, white, red };
    enum class LEDStatus { on, off, blinking };

    ChargingCase(std::int64_t version, LEDColor ledColor, LEDStatus ledStatus, bool lidClosed)
        : lidClosed(lidClosed), version_(version), ledColor_(ledColor), ledStatus_(ledStatus) {}

    std::int64_t version() const { return version_; }
    LEDColor ledColor() const { return ledColor_; }
    LEDStatus ledStatus() const { return ledStatus_; }

    bool lidClosed;

    // "V: 2 LED: G (0) LC? Y"
    std::string description() const;

    void encode(Coding::KeyedEncoder& encoder) const;
    static ChargingCase decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const ChargingCase&, const ChargingCase&) = default;

private:
    friend struct Coding::RecordFields<ChargingCase>;

    std::int64_t version_;
    LEDColor ledColor_;
    LEDStatus ledStatus_;
};

template <>
struct EnumTraits<ChargingCase::LEDColor> {
    using C = ChargingCase::LEDColor;
    static constexpr std::string_view typeName = "LEDColor";
    static constexpr EnumCase<C> cases[] = {
        {C::off, 0, "off"}, {C::green, 1, "green"}, {C::orange, 2, "orange"}, {C::white, 3, "white"}, {C::red, 4, "red"},
    };
};

template <>
struct EnumTraits<ChargingCase::LEDStatus> {
    using S = ChargingCase::LEDStatus;
    static constexpr std::string_view typeName = "LEDStatus";
    static constexpr EnumCase<S> cases[] = {{S::on, 0, "on"}, {S::off, 1, "off"}, {S::blinking, 2, "blinking"}};
};

// "-", "G", "O", "W" or "R".
std::string_view description(ChargingCase::LEDColor color);
// The raw value in decimal: "0", "1" or "2".
std::string description(ChargingCase::LEDStatus status);

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::ChargingCase> {
    std::size_t operator()(const WexFoundation::ChargingCase& chargingCase) const noexcept;
};
