/*
 * Converts a mobile device client record into WexFoundation's Device, Battery and address types.
 * deviceFromMobileDevice() copies the plain fields and calls the other functions for the battery
 * and the two addresses. Those return none for absent input, and the caller then picks a fallback
 * or leaves the field out, so a partial record still yields a Device.
 */
#include "WexCore/Feeds/MobileDeviceConversion.hpp"

namespace WexCore {

using WexFoundation::Battery;
using WexFoundation::WCBluetoothAddress;

namespace {

// Missing and malformed text both give none, so callers cannot tell them apart. The check comes
// before the address is built from the text.
std::optional<WCBluetoothAddress> validAddress(const std::optional<std::string>& text) {
    if (!text || !WCBluetoothAddress::isValidMACAddress(*text)) return std::nullopt;
    return WCBluetoothAddress(*text);
}

} // namespace

std::optional<WCBluetoothAddress> parsedAddress(const WexIMDClient::MobileDevice& mobileDevice) {
    return validAddress(mobileDevice.address);
}

std::optional<WCBluetoothAddress> parsedCompanionParentAddress(const WexIMDClient::MobileDevice& mobileDevice) {
    return validAddress(mobileDevice.companionParentAddress);
}

std::optional<Battery> batteryFromMobileDeviceBattery(const std::optional<WexIMDClient::MobileDevice::Battery>& battery) {
    if (!battery) return std::nullopt;
    // Charging is tested first because a charging device can be plugged in too: both flags set
    // give charging, pluggedIn alone gives powerAdapter.
    const auto chargeState = battery->charging    ? Battery::ChargeState::charging
                             : battery->pluggedIn ? Battery::ChargeState::powerAdapter
                                                  : Battery::ChargeState::discharging;
    return Battery(Battery::Position::main, battery->level.value(), chargeState, std::nullopt, std::nullopt,
                   std::nullopt,
                   battery->isStale() ? std::optional(Battery::UnreliableState::stale) : std::nullopt);
}

WexFoundation::Device deviceFromMobileDevice(const WexIMDClient::MobileDevice& mobileDevice) {
    // Designated initializers must follow the order in which Device declares its fields; fields
    // not named here keep their defaults.
    WexFoundation::Device device{
        .source = WexFoundation::DeviceSource::local(),
        .kind = WexFoundation::DeviceKind::mobile,
        .id = mobileDevice.id,
        .brand = "Dovez",
        .marketingName = mobileDevice.deviceClass.marketingName(),
        .updatedAt = {mobileDevice.lastUpdatedAt},
        .name = mobileDevice.name,
        .model = mobileDevice.modelCode,
        // The hex form has no integer: 0.
        .colorCode = mobileDevice.colorCode.intValue(),
        .isPaired = true,
        .address = parsedAddress(mobileDevice).value_or(WCBluetoothAddress::invalid()).dataRepresentation(),
        // The record's own state: a phone marked disconnected shows so.
        .isConnectedToHost = mobileDevice.isConnected,
        .mobileDeviceClass = mobileDevice.deviceClass,
    };
    // Without a reading the battery list gets no entry, rather than one with a made-up level.
    if (auto battery = batteryFromMobileDeviceBattery(mobileDevice.battery)) device.batteries.push_back(*battery);
    if (mobileDevice.isCompanionDevice()) {
        if (const auto parent = parsedCompanionParentAddress(mobileDevice)) device.lastHostAddressLSB = parent->lsb();
    }
    return device;
}

} // namespace WexCore
