#pragma once

// The catalogue entry of a headset model, as the device characteristics map
// lists it. Only the fields the device model reads exist so far.

#include <cstdint>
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

    friend bool operator==(const HeadsetProperties&, const HeadsetProperties&) = default;
};

} // namespace WexFoundation
