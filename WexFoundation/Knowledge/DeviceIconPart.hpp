#pragma once

// One part of a device that the custom icon picker offers: the whole device
// (main), a bud or the charging case. Any integer is a part; raw values other
// than the four named ones behave as main ("unknown(<n>)" as description).
// Coded as its raw value alone, a single integer.
//
//   DeviceIconPart part(Battery::Position::leftBud);   // DeviceIconPart::leftBud
//   part.localizedName();                              // "Left Bud"

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/Battery.hpp"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace WexFoundation {

struct DeviceIconPart {
    std::int64_t rawValue = 0;

    static const DeviceIconPart main;
    static const DeviceIconPart leftBud;
    static const DeviceIconPart rightBud;
    static const DeviceIconPart chargingCase;

    constexpr DeviceIconPart() = default;
    constexpr explicit DeviceIconPart(std::int64_t raw) : rawValue(raw) {}
    // The part that stands for a battery position.
    explicit DeviceIconPart(Battery::Position position);

    std::int64_t id() const { return rawValue; }
    // Sort position: main, left bud, right bud, case (unknown parts sort as main).
    std::int64_t order() const;
    Battery::Position position() const;
    // The picker's name of the part (main's for unknown parts).
    std::string localizedName() const;
    std::string description() const;

    void encode(Coding::Encoder& encoder) const;
    static DeviceIconPart decode(Coding::Decoder& decoder);

    friend constexpr auto operator<=>(const DeviceIconPart&, const DeviceIconPart&) = default;
};

inline constexpr DeviceIconPart DeviceIconPart::main{0};
inline constexpr DeviceIconPart DeviceIconPart::leftBud{1};
inline constexpr DeviceIconPart DeviceIconPart::rightBud{2};
inline constexpr DeviceIconPart DeviceIconPart::chargingCase{3};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::DeviceIconPart> {
    std::size_t operator()(const WexFoundation::DeviceIconPart& part) const noexcept {
        return std::hash<std::int64_t>{}(part.rawValue);
    }
};
