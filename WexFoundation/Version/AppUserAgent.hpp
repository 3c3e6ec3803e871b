#pragma once

// The user agent of the product's HTTP clients:
//   "Wexlo <short version> (<build>) - <system version text>[ - <model>]"
// e.g. "Wexlo 2.7.1 (1234) - Debian GNU/Linux 12 (bookworm) - Latitude 7420".
// The model is left out when the standard-defaults Boolean
// WFDisableDeviceModelInUserAgent is set, or when the firmware names none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace WexFoundation {

struct AppUserAgent {
    // Built once per process, on first use; the switch is read then.
    static const std::string& current();

    static std::string make(std::string_view shortVersion, std::int64_t buildNumber,
                            std::string_view operatingSystemVersion, const std::optional<std::string>& model,
                            bool disableDeviceModel);
};

} // namespace WexFoundation
