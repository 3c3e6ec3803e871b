#pragma once

// One battery reading of one of Dovez's own HID accessories (keyboard, mouse,
// trackpad), built from the properties of its service: "Transport",
// "DeviceAddress" (address text), "Product", "BatteryPercent" and
// "BatteryStatusFlags" (3: charging), read in that order. The first missing
// key, or the first value of another kind, throws InitError.
//
//   const auto reading = WCDovezHIDDeviceData::fromProperties(properties);
//   reading.description();   // "aa:bb:cc:dd:ee:ff T: Bluetooth P: Keyboard B: 80 F: 0"

#include "WexBase/Data.hpp"
#include "WexBase/Error.hpp"
#include "WexBase/Value.hpp"

#include <cstdint>
#include <string>

namespace ClassicPeerAgent {

struct WCDovezHIDDeviceData {
    class InitError : public WexBase::Error {
    public:
        enum class Case { missingProperty, invalidProperty };

        static InitError missingProperty(const std::string& key, const WexBase::Value::Dictionary& input);
        static InitError invalidProperty(const std::string& key, std::string_view expected, std::string_view actual);

        Case kind() const { return kind_; }
        const std::string& key() const { return key_; }

    private:
        InitError(Case kind, std::string key, std::string description)
            : WexBase::Error(std::move(description)), kind_(kind), key_(std::move(key)) {}
        Case kind_;
        std::string key_;
    };

    std::string transportType{};
    WexBase::Data address{};
    std::string product{};
    std::int64_t batteryPercent = 0;
    std::int64_t batteryStatusFlags = 0;

    static WCDovezHIDDeviceData fromProperties(const WexBase::Value::Dictionary& properties);

    bool isCharging() const { return batteryStatusFlags == 3; }
    std::string description() const;

    friend bool operator==(const WCDovezHIDDeviceData&, const WCDovezHIDDeviceData&) = default;
};

} // namespace ClassicPeerAgent
