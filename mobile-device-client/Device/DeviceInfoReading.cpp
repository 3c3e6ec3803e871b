#include "mobile-device-client/Device/DeviceInfoReading.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

namespace WexIMDClient {

std::optional<std::string> readOptionalText(const ReplyDictionary& info, std::string_view key) {
    try {
        return read<std::optional<std::string>>(info, key);
    } catch (const ReplyError&) {
        return std::nullopt;
    }
}

std::optional<std::string> readWiFiAddress(const ReplyDictionary& info) {
    if (!info.contains(WexIMD::kIMDDeviceInfoWiFiAddress)) return std::nullopt;
    return read<std::optional<std::string>>(info, WexIMD::kIMDDeviceInfoWiFiAddress);
}

} // namespace WexIMDClient
