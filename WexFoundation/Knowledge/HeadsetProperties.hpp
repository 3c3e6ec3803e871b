#pragma once

// The catalogue entry of a headset model, as the device characteristics map
// lists it. Only the fields the device model reads exist so far.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace WexFoundation {

struct HeadsetProperties {
    std::string marketingName{};
    std::string brand{};
    bool hasChargingCase = false;
    std::optional<std::int64_t> chargingCaseProductID{};
    // The model number printed on the product ("A2084"), when the map has one.
    std::optional<std::string> modelNumber{};
    // The model supports case-engagement detection.
    bool supportsPento = false;
    bool isSpecialBeatsDevice = false;
    // How the advertised colour byte becomes the colour code: see
    // effectiveColorCode().
    std::map<std::string, std::int64_t> colorCodeOverrides{};
    std::int64_t colorCodeSize = 8;
    std::optional<std::int64_t> colorCodeMask{};

    // The colour code of an advertised colour byte: the byte ANDed with the
    // mask when there is one; else the override listed under the byte's
    // decimal text; else the high nibble when the code is 4 bits wide; else
    // the byte itself.
    std::int64_t effectiveColorCode(std::uint8_t advertised) const {
        if (colorCodeMask) return advertised & *colorCodeMask;
        if (!colorCodeOverrides.empty()) {
            const auto found = colorCodeOverrides.find(std::to_string(advertised));
            if (found != colorCodeOverrides.end()) return found->second;
        }
        if (colorCodeSize == 4) return advertised >> 4;
        return advertised;
    }

    friend bool operator==(const HeadsetProperties&, const HeadsetProperties&) = default;
};

} // namespace WexFoundation
