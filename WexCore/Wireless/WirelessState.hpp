#pragma once

// Whether the Wi-Fi and Bluetooth radios are on and whether this process may
// use Bluetooth, as a set over an unsigned 8-bit raw value (0x01 unused).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace WexCore {

struct WirelessState {
    std::uint8_t rawValue = 0;

    static const WirelessState bluetooth;       // Bluetooth is powered on
    static const WirelessState wifi;            // Wi-Fi is powered on
    static const WirelessState bluetoothDenied; // no permission to use Bluetooth

    constexpr WirelessState() = default;
    constexpr explicit WirelessState(std::uint8_t raw) : rawValue(raw) {}
    constexpr WirelessState(std::initializer_list<WirelessState> members) {
        for (const auto member : members) rawValue |= member.rawValue;
    }

    constexpr bool contains(WirelessState member) const { return (rawValue & member.rawValue) == member.rawValue; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool isSubset(WirelessState other) const { return (rawValue & ~other.rawValue) == 0; }
    constexpr bool isDisjoint(WirelessState other) const { return (rawValue & other.rawValue) == 0; }
    constexpr WirelessState unioned(WirelessState other) const { return WirelessState(rawValue | other.rawValue); }
    constexpr WirelessState intersection(WirelessState other) const { return WirelessState(rawValue & other.rawValue); }
    constexpr WirelessState symmetricDifference(WirelessState other) const {
        return WirelessState(rawValue ^ other.rawValue);
    }
    constexpr WirelessState subtracting(WirelessState other) const {
        return WirelessState(static_cast<std::uint8_t>(rawValue & ~other.rawValue));
    }
    constexpr void insert(WirelessState member) { rawValue |= member.rawValue; }
    constexpr void remove(WirelessState member) { rawValue = static_cast<std::uint8_t>(rawValue & ~member.rawValue); }
    constexpr void update(WirelessState member) { insert(member); }

    // "WirelessState(WiFi + Bluetooth)", "(Bluetooth)", "(WiFi)" or "(!)",
    // then " [Bluetooth Permission Denied]" when denied.
    std::string description() const;

    friend constexpr bool operator==(WirelessState, WirelessState) = default;
};

inline constexpr WirelessState WirelessState::bluetooth(0x02);
inline constexpr WirelessState WirelessState::wifi(0x04);
inline constexpr WirelessState WirelessState::bluetoothDenied(0x08);

} // namespace WexCore

template <>
struct std::hash<WexCore::WirelessState> {
    std::size_t operator()(WexCore::WirelessState state) const noexcept { return std::hash<std::uint8_t>{}(state.rawValue); }
};
