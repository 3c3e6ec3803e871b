#pragma once

// What is known of a charging-case model. Keyed form: "productID",
// "headsetProductID", "marketingName", "hasUWB", all required.

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace WexFoundation {

struct ChargingCaseProperties {
    std::int64_t productID = 0;
    std::int64_t headsetProductID = 0;
    std::string marketingName;
    bool hasUWB = false;

    void encode(Coding::KeyedEncoder& encoder) const;
    static ChargingCaseProperties decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const ChargingCaseProperties&, const ChargingCaseProperties&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::ChargingCaseProperties> {
    std::size_t operator()(const WexFoundation::ChargingCaseProperties& properties) const noexcept;
};
