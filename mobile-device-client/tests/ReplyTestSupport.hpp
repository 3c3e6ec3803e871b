#pragma once

// Helpers of the reply-reading tests: the error text a call throws, and a
// paired iPhone's device-information response to vary.

#include "mobile-device-client/Replies/ReplyReading.hpp"

#include <exception>
#include <optional>
#include <string>

namespace WexIMDClient::Testing {

// The description of what body throws; nullopt when it throws nothing.
template <class Body>
std::optional<std::string> thrownText(Body&& body) {
    try {
        body();
    } catch (const WexBase::Error& error) {
        return error.errorDescription();
    }
    return std::nullopt;
}

inline std::string missing(const std::string& key) { return "Missing value for key \"" + key + "\"."; }
inline std::string invalid(const std::string& key, const std::string& kind) {
    return "Invalid value for key \"" + key + "\". Expected \"" + kind + "\", got \"Any\" instead.";
}

// Every key a paired iPhone's device-information response holds.
inline ReplyDictionary pairedPhoneInfo() {
    using WexBase::Value;
    return ReplyDictionary{
        {"PairingState", 4},
        {"DeviceName", "Test iPhone"},
        {"BluetoothAddress", "a0:b1:c2:d3:e4:f6"},
        {"WiFiAddress", "a0:b1:c2:d3:e4:f5"},
        {"DeviceClass", "iPhone"},
        {"ProductType", "iPhone10,3"},
        {"HardwareModel", "D22AP"},
        {"HardwarePlatform", "t8015"},
        {"SerialNumber", "F00FAKESERIAL"},
        {"ProductName", "iPhone OS"},
        {"ProductVersion", "17.4"},
        {"BuildVersion", "21E219"},
        {"ReleaseType", "Beta"},
        {"DeviceColor", "1"},
        {"EnableWifiConnections", true},
        {"WirelessBuddyID", "BUDDY-1"},
        {"Battery", Value(ReplyDictionary{{"BatteryCurrentCapacity", 87},
                                          {"BatteryIsCharging", true},
                                          {"ExternalConnected", true},
                                          {"FullyCharged", false}})},
    };
}

} // namespace WexIMDClient::Testing
