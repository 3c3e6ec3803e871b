#include "mobile-device-client/Device/MobileDeviceEnums.hpp"

namespace WexIMDClient {

std::string_view description(MobileDeviceConnectionType type) {
    switch (type) {
    case MobileDeviceConnectionType::USB: return "USB";
    case MobileDeviceConnectionType::network: return "Network";
    case MobileDeviceConnectionType::companion: return "Companion";
    case MobileDeviceConnectionType::bluetoothLE: return "BluetoothLE";
    }
    return "";
}

std::string_view description(MobileDevicePairingState state) { return WexFoundation::caseName(state); }

std::string_view description(MobileDeviceWallpaper wallpaper) {
    return wallpaper == MobileDeviceWallpaper::lockScreen ? "Lock Screen" : "Home Screen";
}

MobileDevicePairingState pairingStateFromIMD(std::uint64_t state) {
    if (state >= 6) return MobileDevicePairingState::invalid;
    return *WexFoundation::fromRawValue<MobileDevicePairingState>(static_cast<std::int64_t>(state));
}

MobileDeviceConnectionType connectionTypeFromIMDCode(std::uint64_t code) {
    if (code == 1) return MobileDeviceConnectionType::USB;
    if (code == 99) return MobileDeviceConnectionType::companion;
    return MobileDeviceConnectionType::network;
}

} // namespace WexIMDClient
