#include "WexClassic/Device/BluetoothClassicDevice.hpp"

#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"
#include "WexClassic/Records/LogPrivacy.hpp"
#include "WexClassic/Vendors/VendorDatabase.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace WexFoundation {

template <>
struct Coding::RecordFields<WexClassic::BluetoothClassicDevice> {
    using R = WexClassic::BluetoothClassicDevice;
    static constexpr auto table = fields(
        field("id", &R::id),
        field("name", &R::name),
        field("address", &R::address),
        field("firmwareVersion", &R::firmwareVersion),
        field("vendor", &R::vendor),
        field("productID", &R::productID),
        field("productName", &R::productName),
        field("colorCode", &R::colorCode),
        field("isPaired", &R::isPaired),
        field("transport", &R::transport),
        field("category", &R::category),
        field("categoryOrigin", &R::categoryOrigin),
        field("isAccessoryPowerSourceBacked", &R::isAccessoryPowerSourceBacked),
        field("isReportingBatteryPercent", &R::isReportingBatteryPercent),
        field("batteryLevelMain", &R::batteryLevelMain),
        field("batteryLevelLeft", &R::batteryLevelLeft),
        field("batteryLevelRight", &R::batteryLevelRight),
        field("batteryLevelCase", &R::batteryLevelCase),
        field("batteryStateMain", &R::batteryStateMain),
        field("batteryStateLeft", &R::batteryStateLeft),
        field("batteryStateRight", &R::batteryStateRight),
        field("batteryStateCase", &R::batteryStateCase),
        field("isClickAndHoldConfiguredAsVolumeControl", &R::isClickAndHoldConfiguredAsVolumeControl),
        field("isConnected", &R::isConnected),
        field("headsetState", &R::headsetState),
        field("canDisconnect", &R::canDisconnect),
        field("dovezFeatures", &R::dovezFeatures),
        field("dovezFeaturesExtended", &R::dovezFeaturesExtended));
};

} // namespace WexFoundation

namespace WexClassic {

using WexFoundation::ClassicAccessoryCategory;
using WexFoundation::ClassicAccessoryCategoryOrigin;
using WexFoundation::ClassicAccessoryTransport;
using WexFoundation::ListeningMode;

namespace {

constexpr std::string_view noName = "(No Name)";

BluetoothClassicDevice::BatteryState batteryState(std::int64_t code) {
    return code == 1 ? BluetoothClassicDevice::BatteryState::charging : BluetoothClassicDevice::BatteryState::notCharging;
}

// Percent of a finite fraction, truncated toward zero; far-off readings are
// clamped so the integer always fits.
std::int64_t percent(const WexFoundation::FiniteDouble& level) {
    return static_cast<std::int64_t>(std::clamp(level.value() * 100, -1e15, 1e15));
}

} // namespace

BluetoothClassicDevice BluetoothClassicDevice::fromData(const BluetoothClassicDeviceData& data) {
    return fromData(data, VendorDatabase::current());
}

BluetoothClassicDevice BluetoothClassicDevice::fromData(const BluetoothClassicDeviceData& data,
                                                        const VendorDatabase& vendors) {
    auto category = ClassicAccessoryCategory::unknown;
    std::optional<ClassicAccessoryCategoryOrigin> origin;
    if (const auto fromName = data.productName ? categoryFromProductName(*data.productName) : std::nullopt) {
        category = *fromName;
        origin = ClassicAccessoryCategoryOrigin::deviceMetadata;
    } else if (const auto known = data.category ? WexFoundation::fromRawValue<ClassicAccessoryCategory>(*data.category)
                                                : std::nullopt) {
        category = *known;
        origin = data.categoryOrigin;
    }
    const auto transport = data.transportType
                               ? WexFoundation::fromRawValue<ClassicAccessoryTransport>(*data.transportType)
                               : std::nullopt;

    return BluetoothClassicDevice{
        .id = data.identifier,
        .name = data.name.value_or(std::string(noName)),
        .address = WexFoundation::WCBluetoothAddress(data.address),
        .firmwareVersion = data.firmwareVersion,
        .vendor = vendors.vendor(data.vendorID, data.resolvedVendorType()),
        .productID = data.productID,
        .productName = data.productName,
        .colorCode = data.colorCode,
        .isPaired = data.isPaired,
        .transport = transport.value_or(ClassicAccessoryTransport::unknown),
        .category = category,
        .categoryOrigin = origin,
        .isAccessoryPowerSourceBacked = data.isAccessoryPowerSourceBacked ? std::optional(true) : std::nullopt,
        .isReportingBatteryPercent = data.isReportingBatteryPercent,
        .batteryLevelMain = data.batteryLevelMain,
        .batteryLevelLeft = data.batteryLevelLeft,
        .batteryLevelRight = data.batteryLevelRight,
        .batteryLevelCase = data.batteryLevelCase,
        .batteryStateMain = batteryState(data.batteryStateMain),
        .batteryStateLeft = batteryState(data.batteryStateLeft),
        .batteryStateRight = batteryState(data.batteryStateRight),
        .batteryStateCase = batteryState(data.batteryStateCase),
        .isClickAndHoldConfiguredAsVolumeControl = data.clickHoldModeLeft == 7 || data.clickHoldModeRight == 6,
        .isConnected = data.isConnectedOverBluetoothOrUSB(),
        .headsetState = BluetoothClassicHeadsetState::fromData(data),
        .canDisconnect = transport != ClassicAccessoryTransport::usb,
        .dovezFeatures = WexFoundation::DovezHeadsetFeatureBitMask(data.headsetFeatureBitMaskValue),
        .dovezFeaturesExtended = WexFoundation::DovezHeadsetExtendedFeatureBitMask(data.headsetExtendedFeatureBitMaskValue),
    };
}

std::optional<ClassicAccessoryCategory> BluetoothClassicDevice::categoryFromProductName(std::string_view productName) {
    std::string lower(productName);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("mouse") != std::string::npos) return ClassicAccessoryCategory::mouse;
    if (lower.find("trackpad") != std::string::npos) return ClassicAccessoryCategory::trackpad;
    if (lower.find("keyboard") != std::string::npos) return ClassicAccessoryCategory::keyboard;
    return std::nullopt;
}

bool BluetoothClassicDevice::hasBluetoothAddressAsName() const {
    const auto bytes = WexFoundation::macAddressData(name);
    return bytes && *bytes == address.dataRepresentation();
}

std::vector<ListeningMode> BluetoothClassicDevice::listeningModeCycleSequence() const {
    const auto& configs = headsetState.listeningModeConfigs;
    std::vector<ListeningMode> sequence;
    if (configs.contains(ListeningModeConfig::noiseCancellation)) sequence.push_back(ListeningMode::noiseCancellation);
    if (configs.contains(ListeningModeConfig::adaptive)) sequence.push_back(ListeningMode::adaptive);
    if (configs.contains(ListeningModeConfig::transparency)) sequence.push_back(ListeningMode::transparency);
    if (configs.contains(ListeningModeConfig::normal)) sequence.push_back(ListeningMode::normal);
    return sequence;
}

ListeningMode BluetoothClassicDevice::nextListeningModeInCycle(ListeningMode mode) const {
    const auto sequence = listeningModeCycleSequence();
    if (sequence.empty()) return mode;
    const auto found = std::find(sequence.begin(), sequence.end(), mode);
    if (found == sequence.end() || found + 1 == sequence.end()) return sequence.front();
    return *(found + 1);
}

std::string BluetoothClassicDevice::debugName() const { return LodoFoundation::shortID(id); }

std::string BluetoothClassicDevice::connectionDescription() const {
    if (transport == ClassicAccessoryTransport::usb) return "(USB connected) ";
    if (isConnected) return "(connected) ";
    return "";
}

std::string BluetoothClassicDevice::batteriesDescription() const {
    if (!isReportingBatteryPercent) return "—";
    return fmt::format("M: {}% L: {}% R: {}% C: {}%", percent(batteryLevelMain), percent(batteryLevelLeft),
                       percent(batteryLevelRight), percent(batteryLevelCase));
}

std::string BluetoothClassicDevice::description() const {
    const bool showsHeadset = category == ClassicAccessoryCategory::headset ||
                              category == ClassicAccessoryCategory::headphone ||
                              category == ClassicAccessoryCategory::audioBatteryCase;
    return fmt::format("{} \"{}\" {} {} ({}) {}{}({})", id, name == noName ? noName : "<redacted>",
                       privateAddress(address.dataRepresentation()), isPaired ? "(paired)" : "(not paired)",
                       productName.value_or("?"), connectionDescription(),
                       showsHeadset ? headsetState.description() : "", WexFoundation::description(category));
}

void BluetoothClassicDevice::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

BluetoothClassicDevice BluetoothClassicDevice::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<BluetoothClassicDevice>(decoder);
}

} // namespace WexClassic

std::size_t std::hash<WexClassic::BluetoothClassicDevice>::operator()(
    const WexClassic::BluetoothClassicDevice& device) const noexcept {
    return WexFoundation::Coding::hashFields(device);
}
