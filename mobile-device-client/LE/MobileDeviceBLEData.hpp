#pragma once

// What one LE read of a phone gave: the peripheral it came from and its
// battery reading. The LE battery reader fills it; the controller reads the
// fields below.

#include "WexBase/Date.hpp"
#include "WexBase/UUID.hpp"

#include <cstdint>
#include <optional>

namespace WexIMDClient {

struct MobileDeviceBLEData {
    // The identifier of the LE peripheral the data was read from.
    WexBase::UUID peripheralIdentifier;
    std::optional<WexBase::Date> batteryUpdateTime{};
    // Percent.
    std::optional<std::int64_t> batteryLevel{};
    bool batteryCharging = false;

    friend bool operator==(const MobileDeviceBLEData&, const MobileDeviceBLEData&) = default;
};

} // namespace WexIMDClient
