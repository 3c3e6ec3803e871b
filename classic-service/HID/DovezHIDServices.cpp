/*
 * Turns one kernel HID battery into the property dictionary of a service. The bus and vendor are
 * matched first; a battery that fits no transport ends there, before its address or capacity is
 * looked at.
 */
#include "classic-service/HID/DovezHIDServices.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "platform/power/PowerSupplies.hpp"

namespace ClassicPeerAgent {

namespace {

constexpr std::uint16_t kBusUSB = 0x0003;
constexpr std::uint16_t kBusBluetooth = 0x0005;
constexpr std::uint16_t kBusI2C = 0x0018;
constexpr std::uint16_t kBusSPI = 0x001C;
constexpr std::uint32_t kVendorBluetooth = 0x004C;
constexpr std::uint32_t kVendorUSB = 0x05AC;

// The vendor has to fit the bus: 0x05AC over Bluetooth or 0x004C over USB yields no transport,
// while I2C and SPI accept either vendor.
std::optional<std::string> transport(const platform::power::HIDBatterySupply& supply) {
    const bool dovez = supply.vendor == kVendorBluetooth || supply.vendor == kVendorUSB;
    if (supply.bus == kBusBluetooth && supply.vendor == kVendorBluetooth) return "Bluetooth";
    if (supply.bus == kBusUSB && supply.vendor == kVendorUSB) return "USB";
    if (supply.bus == kBusI2C && dovez) return "Internal";
    if (supply.bus == kBusSPI && dovez) return "SPI";
    return std::nullopt;
}

WexBase::Value percent(const std::string& text) {
    if (const auto value = platform::power::wholePercent(text)) return *value;
    return text; // read as a mistyped property
}

} // namespace

std::optional<WexBase::Value::Dictionary> dovezHIDServiceProperties(const platform::power::HIDBatterySupply& supply) {
    const auto transportText = transport(supply);
    if (!transportText) return std::nullopt;
    WexBase::Value::Dictionary properties{{"Transport", *transportText}, {"Product", supply.name}};
    // An address of another shape and an absent capacity leave their keys out altogether, so a
    // reader has to handle a missing key rather than an empty value.
    if (WexFoundation::WCBluetoothAddress::isValidMACAddress(supply.uniq)) properties.set("DeviceAddress", supply.uniq);
    if (supply.capacity) properties.set("BatteryPercent", percent(*supply.capacity));
    properties.set("BatteryStatusFlags", std::int64_t{supply.status == "Charging" ? 3 : 0});
    return properties;
}

} // namespace ClassicPeerAgent
