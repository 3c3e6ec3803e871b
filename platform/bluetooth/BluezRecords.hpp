#pragma once

// What the BlueZ client knows of one adapter (org.bluez.Adapter1), one
// device (org.bluez.Device1, with org.bluez.Battery1 when BlueZ has one on
// the device) and the GATT services and characteristics it exports for a
// connected device, as plain values. A property BlueZ did not give,
// or gave with another type than its documentation says, reads as absent.
// The classic layer adds the fields it needs here and in BluezProperties.cpp.

#include "platform/bluetooth/BluetoothAddress.hpp"

#include "WexBase/Data.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::bluetooth {

struct BluezAdapter {
    std::string path{};
    std::optional<BluetoothAddress> address{};
    bool powered = false;
    bool discovering = false;
    // org.bluez.AdvertisementMonitorManager1 is on the adapter, and the
    // monitor types it supports ("or_patterns").
    bool hasMonitorManager = false;
    std::vector<std::string> supportedMonitorTypes{};

    friend bool operator==(const BluezAdapter&, const BluezAdapter&) = default;
};

struct BluezDevice {
    std::string path{};
    std::string adapter{};
    std::optional<BluetoothAddress> address{};
    AddressType addressType = AddressType::publicAddress;
    std::optional<std::string> name{};
    std::optional<std::string> alias{};
    bool paired = false;
    bool connected = false;
    std::optional<std::string> modalias{};
    // dBm of the last advertisement; absent once BlueZ drops it.
    std::optional<std::int16_t> rssi{};
    // Company identifier → bytes after it.
    std::map<std::uint16_t, WexBase::Data> manufacturerData{};
    // Battery1.Percentage (0–100); absent when the device has no Battery1.
    std::optional<std::uint8_t> batteryPercentage{};
    // The service UUIDs BlueZ knows of the device (lower-case 128-bit text).
    std::vector<std::string> uuids{};
    // BlueZ has resolved the device's GATT services since it connected.
    bool servicesResolved = false;
    // Class of device; absent for 0 and for LE-only devices, as BlueZ omits it then.
    std::optional<std::uint32_t> deviceClass{};
    // BlueZ's icon name ("audio-headset" ...); absent when empty.
    std::optional<std::string> icon{};
    // GAP appearance; absent for 0.
    std::optional<std::uint16_t> appearance{};
    bool trusted = false;
    // org.bluez.Input1 is on the device (BlueZ's input plugin holds it).
    bool hasInput = false;

    friend bool operator==(const BluezDevice&, const BluezDevice&) = default;
};

// A GATT service BlueZ exports for a connected device (org.bluez.GattService1).
struct BluezGattService {
    std::string path{};
    // The device's object path.
    std::string device{};
    // Lower-case 128-bit text.
    std::string uuid{};
    friend bool operator==(const BluezGattService&, const BluezGattService&) = default;
};

// A characteristic of an exported service (org.bluez.GattCharacteristic1).
struct BluezGattCharacteristic {
    std::string path{};
    // The service's object path.
    std::string service{};
    std::string uuid{};
    friend bool operator==(const BluezGattCharacteristic&, const BluezGattCharacteristic&) = default;
};

// Which fields of a device a change touched.
struct DeviceChanges {
    enum : unsigned {
        address = 1u << 0,
        name = 1u << 1,
        alias = 1u << 2,
        paired = 1u << 3,
        connected = 1u << 4,
        modalias = 1u << 5,
        rssi = 1u << 6,
        manufacturerData = 1u << 7,
        addressType = 1u << 8,
        batteryPercentage = 1u << 9,
        uuids = 1u << 10,
        servicesResolved = 1u << 11,
        deviceClass = 1u << 12,
        icon = 1u << 13,
        appearance = 1u << 14,
        trusted = 1u << 15,
        input = 1u << 16,
        // A ServiceData update: one received advertisement (the data itself is not kept).
        serviceData = 1u << 17,
    };
    unsigned bits = 0;

    bool contains(unsigned field) const { return (bits & field) != 0; }
    bool empty() const { return bits == 0; }
    DeviceChanges& operator|=(unsigned field) {
        bits |= field;
        return *this;
    }
    friend bool operator==(const DeviceChanges&, const DeviceChanges&) = default;
};

} // namespace platform::bluetooth
