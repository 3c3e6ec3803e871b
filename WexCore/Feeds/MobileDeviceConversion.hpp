#pragma once

// The system's Device and Battery of an iPhone, iPad or Watch that the mobile
// devices controller keeps, and the two Bluetooth addresses of its record.
//
// GUARANTEES
// - Functions of their argument alone; callable from any thread; never throw.
// - A record without a valid Bluetooth address still converts, with the
//   address ff:ff:ff:ff:ff:ff.
//
//   const auto device = deviceFromMobileDevice(mobileDevice);
//   if (const auto address = parsedAddress(mobileDevice)) ...

#include "mobile-device-client/Device/MobileDevice.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <optional>

namespace WexCore {

// A mobile device's record: kind mobile, source local, paired, connected to
// this computer as the record says; the parent's last three address bytes
// as lastHostAddressLSB for a companion device whose parent address is known.
WexFoundation::Device deviceFromMobileDevice(const WexIMDClient::MobileDevice& mobileDevice);

// The main battery of a mobile device's reading, or none without one: charging,
// else on the power adapter when plugged in, else discharging; marked stale
// when the reading is.
std::optional<WexFoundation::Battery> batteryFromMobileDeviceBattery(
    const std::optional<WexIMDClient::MobileDevice::Battery>& battery);

// The record's address, or its companion parent's, when it is a valid MAC
// address (six two-digit hexadecimal octets joined by ":" or "-").
std::optional<WexFoundation::WCBluetoothAddress> parsedAddress(const WexIMDClient::MobileDevice& mobileDevice);
std::optional<WexFoundation::WCBluetoothAddress> parsedCompanionParentAddress(
    const WexIMDClient::MobileDevice& mobileDevice);

} // namespace WexCore
