#pragma once

// The 16-byte proximity-pairing payload of a Dovez headset advertisement, as
// a plain value of its bytes; the bit fields are read by shift and mask.
// Multi-byte integers are little-endian; bit 0 is a byte's least significant.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace WexFoundation {

struct ppairmfg {
    static constexpr std::size_t size = 16;

    std::array<std::uint8_t, size> bytes{};

    std::uint8_t state() const { return bytes[0]; }
    std::uint16_t pid() const { return static_cast<std::uint16_t>(bytes[1] | (bytes[2] << 8)); }
    std::uint8_t status() const { return bytes[3]; }
    std::uint8_t batteryR() const { return bytes[4] & 0x0F; }
    std::uint8_t batteryL() const { return bytes[4] >> 4; }
    std::uint8_t batteryC() const { return bytes[5] & 0x0F; }
    std::uint8_t unknown1() const { return bytes[5] >> 4; }
    std::uint8_t caseState1() const { return bytes[6] & 0x0F; }
    std::uint8_t caseState2() const { return bytes[6] >> 4; }
    std::uint8_t colorCode() const { return bytes[7]; }
    std::uint8_t audioState() const { return bytes[8]; }
    std::uint8_t unknown2() const { return bytes[9]; }
    std::uint8_t primaryBatteryLevel() const { return bytes[10] & 0x7F; }
    std::uint8_t primaryBatteryStatus() const { return bytes[10] >> 7; }
    std::uint8_t secondaryBatteryLevel() const { return bytes[11] & 0x7F; }
    std::uint8_t secondaryBatteryStatus() const { return bytes[11] >> 7; }
    std::uint8_t caseBattery() const { return bytes[12] & 0x7F; }
    std::uint8_t caseStatus() const { return bytes[12] >> 7; }
    std::array<std::uint8_t, 3> hostLSB() const { return {bytes[13], bytes[14], bytes[15]}; }

    bool isOutOfBoxMode() const { return (status() & 0x80) != 0; }
    bool isChargingCaseAvailable() const { return (status() & 0x40) != 0; }
    bool isLeftBudPrimary() const { return (status() & 0x20) != 0; }
    bool isSecondaryBudAvailable() const { return (status() & 0x01) != 0; }

    // "ProximityPairingAdvertisement(" with one "    label: value" line per
    // field (unknown1 and hostLSB left out), for logs.
    std::string debugDescription() const;

    friend bool operator==(const ppairmfg&, const ppairmfg&) = default;
};

static_assert(sizeof(ppairmfg) == ppairmfg::size);

} // namespace WexFoundation
