/*
 * Upper-cases an address's text forms, with an optional suffix for device UIDs.
 */
#include "audio/Routes/HeadsetAddressText.hpp"

#include <algorithm>
#include <cctype>

namespace WexAudio {

namespace {

std::string upperCased(std::string text) {
    // Taking unsigned char matters: std::toupper is undefined for negative values other than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

} // namespace

std::string upperCasedColonText(const WexFoundation::WCBluetoothAddress& address) {
    return upperCased(address.stringRepresentation());
}

std::string headsetDeviceUID(const WexFoundation::WCBluetoothAddress& address, const std::string& suffix) {
    // The suffix is added after upper-casing, so ":output" keeps its lower case.
    return upperCased(address.ioBluetoothRepresentation()) + suffix;
}

} // namespace WexAudio
