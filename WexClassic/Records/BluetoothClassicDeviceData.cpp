#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"
#include "WexClassic/Records/BluetoothClassicDeviceDataFields.hpp"

#include "WexClassic/Records/LogPrivacy.hpp"
#include "WexFoundation/Device/ClassicAccessoryCategory.hpp"
#include "WexFoundation/Device/DeviceVendor.hpp"
#include "WexFoundation/Device/DovezHeadsetFeatureBitMask.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace WexClassic {

using WexFoundation::VendorType;

BluetoothClassicDeviceData BluetoothClassicDeviceData::withDerivedFields(BluetoothClassicDeviceData values) {
    values.categoryOrigin = std::nullopt;
    if (values.category) {
        const auto category = WexFoundation::fromRawValue<WexFoundation::ClassicAccessoryCategory>(*values.category);
        if (category && *category != WexFoundation::ClassicAccessoryCategory::unknown) {
            values.categoryOrigin = WexFoundation::ClassicAccessoryCategoryOrigin::deviceMetadata;
        }
    }
    values.isAccessoryPowerSourceBacked = false;
    return values;
}

VendorType BluetoothClassicDeviceData::resolvedVendorType() const {
    switch (vendorIDSource) {
    case 1:
        return VendorType::Bluetooth;
    case 2:
        return vendorID == 0 ? VendorType::unknown : VendorType::USB;
    case 0:
        return vendorID == WexFoundation::dovezBluetoothVendorID ? VendorType::Bluetooth : VendorType::unknown;
    default:
        return VendorType::unknown;
    }
}

bool BluetoothClassicDeviceData::needsHardwareIdentityFallback() const {
    return resolvedVendorType() == VendorType::unknown || productID < 1;
}

void BluetoothClassicDeviceData::applyFallbackIdentity(std::uint16_t givenVendorID, std::uint16_t givenSource,
                                                       std::uint16_t givenProductID) {
    if (!needsHardwareIdentityFallback()) return;
    if (givenSource != 1 && givenSource != 2) return;
    if (givenVendorID == 0xFFFF) return;
    if (givenVendorID == 0 && givenSource == 2) return;
    if (const auto resolved = resolvedVendorType(); resolved != VendorType::unknown) {
        const bool sameRegistry = (resolved == VendorType::Bluetooth && givenSource == 1) ||
                                  (resolved == VendorType::USB && givenSource == 2);
        if (!sameRegistry || givenVendorID != vendorID) return;
    }
    if (productID > 0 && productID != givenProductID) return;
    vendorID = givenVendorID;
    vendorIDSource = static_cast<std::uint8_t>(givenSource);
    productID = givenProductID;
}

bool BluetoothClassicDeviceData::isConnectedOverUSB() const { return transportType && *transportType == "USB"; }

bool BluetoothClassicDeviceData::isConnectedOverBluetoothOrUSB() const {
    return connectionState == 2 || isConnectedOverUSB();
}

std::string BluetoothClassicDeviceData::connectionDescription() const {
    if (isConnectedOverUSB()) return "(USB connected)";
    if (connectionState == 2) return "(connected)";
    return "";
}

namespace {

std::string_view listeningModeText(std::uint8_t code) {
    switch (code) {
    case 1: return "Normal";
    case 2: return "ANC";
    case 3: return "Transparency";
    case 4: return "Adaptive";
    default: return "Unknown";
    }
}

} // namespace

std::string BluetoothClassicDeviceData::description() const {
    return fmt::format("{} {} {} {} {} SR: {} LM: {} F: {} EF: {}", identifier, name ? "<redacted>" : "(?)",
                       privateAddress(address), isPaired ? "(paired)" : "(not paired)", connectionDescription(),
                       smartRoutingMode == 1 ? "ON" : "OFF", listeningModeText(listeningMode),
                       WexFoundation::DovezHeadsetFeatureBitMask(headsetFeatureBitMaskValue).description(),
                       WexFoundation::DovezHeadsetExtendedFeatureBitMask(headsetExtendedFeatureBitMaskValue).description());
}

std::string BluetoothClassicDeviceData::shortDescriptionWithVendor() const {
    return fmt::format("{} <redacted> {} (VID: {}, PID: {}, S: {}) {}", LodoFoundation::shortID(identifier),
                       privateAddress(address), vendorID, productID, vendorIDSource, conciseBatteriesDescription());
}

std::string BluetoothClassicDeviceData::conciseBatteriesDescription() const {
    struct Part {
        char letter;
        double level;
        std::int64_t state;
    };
    const std::array<Part, 4> batteries{{{'M', batteryLevelMain.value(), batteryStateMain},
                                         {'L', batteryLevelLeft.value(), batteryStateLeft},
                                         {'R', batteryLevelRight.value(), batteryStateRight},
                                         {'C', batteryLevelCase.value(), batteryStateCase}}};
    std::vector<std::string> parts;
    for (const auto& battery : batteries) {
        if (battery.level == 0) continue;
        // Levels are finite (FiniteDouble); a reading far outside 0...1 is
        // clamped so the percentage always fits.
        const double percent = std::clamp(battery.level * 100, -1e9, 1e9);
        parts.push_back(fmt::format("{}: {}{}%", battery.letter, battery.state < 1 ? "-" : "+",
                                    static_cast<std::int64_t>(percent)));
    }
    return fmt::format("{}", fmt::join(parts, " | "));
}

void BluetoothClassicDeviceData::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

BluetoothClassicDeviceData BluetoothClassicDeviceData::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<BluetoothClassicDeviceData>(decoder);
}

} // namespace WexClassic
