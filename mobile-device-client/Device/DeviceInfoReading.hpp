#pragma once

// Reads shared by the paired and the unpaired device records.

#include "mobile-device-client/Replies/ReplyReading.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace WexIMDClient {

// An optional text whose read errors (missing key, another kind) are dropped.
std::optional<std::string> readOptionalText(const ReplyDictionary& info, std::string_view key);

// "WiFiAddress" as optional text. A missing key reads as absent: the server
// reports a failed Wi-Fi address read as a warning and leaves the key out,
// and that alone must not lose the device. A value of another kind throws.
std::optional<std::string> readWiFiAddress(const ReplyDictionary& info);

} // namespace WexIMDClient
