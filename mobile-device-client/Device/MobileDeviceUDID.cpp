#include "mobile-device-client/Device/MobileDeviceUDID.hpp"

#include <algorithm>

namespace WexIMDClient {

bool isValidMobileDeviceUDID(std::string_view udid) {
    if (udid.size() < 20 || udid.size() > 40) return false;
    return std::all_of(udid.begin(), udid.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
    });
}

} // namespace WexIMDClient
