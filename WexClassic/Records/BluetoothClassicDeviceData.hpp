#pragma once

// One classic Bluetooth device as the classic service reports it to its
// clients: identity, address, vendor and product identifiers, pairing and
// connection state, four batteries, the Dovez headset codes and the two
// feature bitmasks. Both ends of the classic service's connection code it
// through this one definition (its Coding/RecordFields table is in
// BluetoothClassicDeviceDataFields.hpp).
//
// The headset fields hold the accessory protocol's one-byte codes unchanged;
// BluetoothClassicHeadsetState gives them their meaning.
//
// Keyed form: the field names, except "primaryInEar" and "secondaryInEar"
// for the two in-ear codes. "name" and "categoryOrigin" are written only when
// present, the other optional texts as null when absent. "identifier" and
// "address" are required; every other missing key reads as absent, 0, false
// or 0.0. A number that does not fit its field, or a battery level that is not
// finite, fails decoding; a "categoryOrigin" naming no case reads as absent.
//
//   auto data = BluetoothClassicDeviceData::withDerivedFields({.identifier = id, .address = bytes,
//                                                              .category = "Headphone"});
//   data.categoryOrigin;   // deviceMetadata

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/ClassicAccessoryCategoryOrigin.hpp"
#include "WexFoundation/Device/VendorType.hpp"
#include "WexFoundation/Records/FiniteDouble.hpp"
#include "WexBase/Data.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace WexClassic {

struct BluetoothClassicDeviceData {
    std::string identifier{};
    std::optional<std::string> name{};
    WexBase::Data address{};
    std::uint16_t vendorID = 0;
    // 1 Bluetooth SIG, 2 USB Implementers Forum, anything else not stated
    // (not the numbering of VendorType).
    std::uint8_t vendorIDSource = 0;
    std::int64_t productID = 0;
    std::optional<std::string> productName{};
    std::int64_t colorCode = 0;
    bool isPaired = false;
    bool isMultiBatteryDevice = false;
    bool isReportingBatteryPercent = false;
    WexFoundation::FiniteDouble batteryLevelMain{};
    WexFoundation::FiniteDouble batteryLevelLeft{};
    WexFoundation::FiniteDouble batteryLevelRight{};
    WexFoundation::FiniteDouble batteryLevelCase{};
    std::int64_t batteryStateMain = 0;
    std::int64_t batteryStateLeft = 0;
    std::int64_t batteryStateRight = 0;
    std::int64_t batteryStateCase = 0;
    std::uint8_t smartRoutingMode = 0;
    std::int64_t connectionState = 0;
    // 1 normal, 2 noise cancellation, 3 transparency, 4 adaptive (the headset's codes).
    std::uint8_t listeningMode = 0;
    std::uint8_t listeningModeConfigs = 0;
    std::optional<std::string> transportType{};
    std::optional<std::string> category{};
    std::optional<WexFoundation::ClassicAccessoryCategoryOrigin> categoryOrigin{};
    bool isAccessoryPowerSourceBacked = false;
    std::optional<std::string> firmwareVersion{};
    std::optional<std::string> serialNumber{};
    std::uint8_t streamingState = 0;
    // Each bud's placement as the headset codes it: 0 in ear, 2 in the case,
    // placementUnknown when not reported (0 is a report, not an absence).
    std::uint8_t primaryInEarState = 0;
    std::uint8_t secondaryInEarState = 0;
    static constexpr std::uint8_t placementUnknown = 3;
    // 1 left, 2 right (the headset's codes, not BudState's).
    std::uint8_t primaryBud = 0;
    std::uint8_t micMode = 0;
    bool inEarDetect = false;
    std::int64_t clickHoldModeLeft = 0;
    std::int64_t clickHoldModeRight = 0;
    std::uint32_t headsetFeatureBitMaskValue = 0;
    std::uint32_t headsetExtendedFeatureBitMaskValue = 0;

    // The record as the service makes it: `values` with categoryOrigin set to
    // deviceMetadata when category is a known category's exact raw text other
    // than "Unknown" (absent otherwise) and isAccessoryPowerSourceBacked false.
    static BluetoothClassicDeviceData withDerivedFields(BluetoothClassicDeviceData values);

    // The registry vendorID belongs to: source 1 Bluetooth, source 2 USB
    // (unknown for vendor 0), source 0 Bluetooth only for Dovez's 0x004C.
    WexFoundation::VendorType resolvedVendorType() const;
    // The vendor or the product is unknown.
    bool needsHardwareIdentityFallback() const;
    // Completes the identifiers from the device's Device ID service record,
    // only when they are unknown and the given ones agree with what is known;
    // a refused update leaves the record as it was.
    void applyFallbackIdentity(std::uint16_t givenVendorID, std::uint16_t givenSource, std::uint16_t givenProductID);

    // transportType is exactly "USB".
    bool isConnectedOverUSB() const;
    bool isConnectedOverBluetoothOrUSB() const;

    // Log texts. Names never appear and addresses only by their last two
    // bytes, so a log does not record whose device was near.
    std::string description() const;
    std::string connectionDescription() const;
    std::string shortDescriptionWithVendor() const;
    std::string conciseBatteriesDescription() const;
    std::string debugName() const { return "<redacted>"; }

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static BluetoothClassicDeviceData decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const BluetoothClassicDeviceData&, const BluetoothClassicDeviceData&) = default;
};

} // namespace WexClassic
