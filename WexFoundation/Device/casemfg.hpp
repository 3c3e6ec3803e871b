#pragma once

// The 7-byte charging-case payload: for a proximity-pairing advertisement the
// first seven bytes of its payload, read with this layout.

#include <array>
#include <cstddef>
#include <cstdint>

namespace WexFoundation {

struct casemfg {
    static constexpr std::size_t size = 7;

    std::array<std::uint8_t, size> bytes{};

    std::uint8_t state() const { return bytes[0]; }
    std::uint16_t pid() const { return static_cast<std::uint16_t>(bytes[1] | (bytes[2] << 8)); }
    std::uint8_t status() const { return bytes[3]; }
    std::uint8_t primaryBatteryLevel() const { return bytes[4] & 0x7F; }
    std::uint8_t primaryBatteryStatus() const { return bytes[4] >> 7; }
    std::uint8_t secondaryBatteryLevel() const { return bytes[5] & 0x7F; }
    std::uint8_t secondaryBatteryStatus() const { return bytes[5] >> 7; }
    std::uint8_t caseBattery() const { return bytes[6] & 0x7F; }
    std::uint8_t caseStatus() const { return bytes[6] >> 7; }

    friend bool operator==(const casemfg&, const casemfg&) = default;
};

static_assert(sizeof(casemfg) == casemfg::size);

} // namespace WexFoundation
