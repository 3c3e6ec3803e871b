#include "WexCore/Wireless/WirelessState.hpp"

namespace WexCore {

std::string WirelessState::description() const {
    std::string text = "WirelessState(";
    const bool wifiOn = contains(wifi);
    const bool bluetoothOn = contains(bluetooth);
    if (wifiOn && bluetoothOn) text += "WiFi + Bluetooth";
    else if (bluetoothOn) text += "Bluetooth";
    else if (wifiOn) text += "WiFi";
    else text += "!";
    text += ")";
    if (contains(bluetoothDenied)) text += " [Bluetooth Permission Denied]";
    return text;
}

} // namespace WexCore
