#pragma once

// This computer as a device: identifier, names, model, enclosure colour,
// Bluetooth address and, once read, the state of its power source.
//
//   auto host = HostDevice::makeCurrent();   // no power data read
//   host.powerData = readPowerData();
//   Device device = host.makeDevice();       // one main battery from the power data
//
// Keyed form: "id", "name", "marketingName", "model", "colorCode", "address"
// (all required) and "powerData" (only when present).
//
// The identifier is this machine's app-specific ID (systemd's machine ID
// hashed with this product's application ID, upper-case UUID text), so that
// neither the machine ID nor the firmware serial leaves the machine; without
// a machine ID, the UUID under "FallbackHostDeviceID" in the app-group suite,
// stored there by the first process that needs it.

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Device/PowerSourceData.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::defaults {
class Defaults;
}

namespace WexCore {

struct HostDevice {
    std::string id;
    std::string name;
    std::string marketingName;
    std::string model;
    std::int64_t colorCode = 0;
    WexFoundation::WCBluetoothAddress address = WexFoundation::WCBluetoothAddress::invalid();
    std::optional<WexFoundation::PowerSourceData> powerData{};

    // This computer's record, without power data. The computer name is read
    // anew; everything else once per process.
    static HostDevice makeCurrent();
    // This computer's identifier, computed once per process.
    static const std::string& serialNumber();
    static const std::string& uniqueIdentifier() { return serialNumber(); }

    // The record as the shared device record (kind host, source local),
    // showing a UPS as its battery when "WCEnableUPSBatteryDisplay" is set
    // in the standard defaults (or showUPS says so).
    WexFoundation::Device makeDevice() const;
    WexFoundation::Device makeDevice(bool showUPS) const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static HostDevice decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const HostDevice&, const HostDevice&) = default;
};

// The identifier as serialNumber() computes it, from a machine-specific ID
// when there is one, else from (and into) the given suite.
std::string hostSerialNumber(const std::optional<std::string>& appSpecificMachineID, platform::defaults::Defaults& suite);
// This machine's app-specific ID as upper-case UUID text; none without a machine ID.
std::optional<std::string> appSpecificMachineID();
// An enclosure colour text as a code: an optional sign and decimal digits
// within the signed 64-bit range, else 0.
std::int64_t enclosureColorCode(const std::optional<std::string>& text);

// The battery this computer shows for its power data: none without data, and
// for a UPS unless "WCEnableUPSBatteryDisplay" is set (showUPS). A maximum
// capacity of 0 or less gives level 0.
std::optional<WexFoundation::Battery> makeHostBattery(const std::optional<WexFoundation::PowerSourceData>& powerData,
                                                      bool showUPS);
// The same, reading "WCEnableUPSBatteryDisplay" from the standard defaults.
std::optional<WexFoundation::Battery> makeHostBattery(const std::optional<WexFoundation::PowerSourceData>& powerData);

// A host or Mac whose one battery carries host statistics of a UPS.
bool batteryIsUPS(const WexFoundation::Device& device);

} // namespace WexCore

template <>
struct std::hash<WexCore::HostDevice> {
    std::size_t operator()(const WexCore::HostDevice& device) const noexcept;
};
