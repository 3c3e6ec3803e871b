#pragma once

// The integer-valued enumerations of a mobile-device record, coded as their
// raw values: how a device was reached, where its pairing with this computer
// stands, and which screen's wallpaper is asked for.

#include "WexFoundation/Records/EnumTable.hpp"

#include <cstdint>
#include <string_view>

namespace WexIMDClient {

enum class MobileDeviceConnectionType { USB, network, companion, bluetoothLE };
enum class MobileDevicePairingState { invalid, waitingForResponse, denied, locked, paired, unpaired };
enum class MobileDeviceWallpaper { lockScreen, homeScreen };
// Why a USB device must be told to accept this computer over Wi-Fi: the
// switch is off, no buddy identifier is set, or another one is.
enum class MobileDeviceEnableWirelessConnectionReason { notEnabled, buddyNotSet, buddyMismatch };

// "USB", "Network", "Companion", "BluetoothLE".
std::string_view description(MobileDeviceConnectionType type);
// The case name.
std::string_view description(MobileDevicePairingState state);
// "Lock Screen", "Home Screen".
std::string_view description(MobileDeviceWallpaper wallpaper);

// The server layer's pairing-state number: below 6 the case with that raw
// value, anything else invalid.
MobileDevicePairingState pairingStateFromIMD(std::uint64_t state);

// The connection code of a device list or an event line: 1 USB, 99
// companion, any other number network (never bluetoothLE).
MobileDeviceConnectionType connectionTypeFromIMDCode(std::uint64_t code);

} // namespace WexIMDClient

template <>
struct WexFoundation::EnumTraits<WexIMDClient::MobileDeviceConnectionType> {
    using T = WexIMDClient::MobileDeviceConnectionType;
    static constexpr std::string_view typeName = "ConnectionType";
    static constexpr EnumCase<T> cases[] = {
        {T::USB, 0, "USB"}, {T::network, 1, "network"}, {T::companion, 2, "companion"}, {T::bluetoothLE, 3, "bluetoothLE"}};
};

template <>
struct WexFoundation::EnumTraits<WexIMDClient::MobileDevicePairingState> {
    using S = WexIMDClient::MobileDevicePairingState;
    static constexpr std::string_view typeName = "PairingState";
    static constexpr EnumCase<S> cases[] = {
        {S::invalid, 0, "invalid"}, {S::waitingForResponse, 1, "waitingForResponse"}, {S::denied, 2, "denied"},
        {S::locked, 3, "locked"},   {S::paired, 4, "paired"},                         {S::unpaired, 5, "unpaired"}};
};

template <>
struct WexFoundation::EnumTraits<WexIMDClient::MobileDeviceWallpaper> {
    using W = WexIMDClient::MobileDeviceWallpaper;
    static constexpr std::string_view typeName = "Wallpaper";
    static constexpr EnumCase<W> cases[] = {{W::lockScreen, 0, "lockScreen"}, {W::homeScreen, 1, "homeScreen"}};
};

template <>
struct WexFoundation::EnumTraits<WexIMDClient::MobileDeviceEnableWirelessConnectionReason> {
    using R = WexIMDClient::MobileDeviceEnableWirelessConnectionReason;
    static constexpr std::string_view typeName = "EnableWirelessConnectionReason";
    static constexpr EnumCase<R, std::string_view> cases[] = {{R::notEnabled, "notEnabled", "notEnabled"},
                                                              {R::buddyNotSet, "buddyNotSet", "buddyNotSet"},
                                                              {R::buddyMismatch, "buddyMismatch", "buddyMismatch"}};
};
