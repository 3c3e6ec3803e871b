#pragma once

// What every consumer of the classic client sees of one classic Bluetooth
// device: a plain value made from the service's BluetoothClassicDeviceData
// with fromData(), which resolves the vendor through the vendor database and
// reads the headset codes into BluetoothClassicHeadsetState.
//
// Keyed form under the field names; the six optional fields are left out
// when absent, every other key is required.
//
//   auto device = BluetoothClassicDevice::fromData(data);
//   device.nextListeningModeInCycle(ListeningMode::normal);

#include "WexClassic/Device/BluetoothClassicHeadsetState.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Device/ClassicAccessoryCategory.hpp"
#include "WexFoundation/Device/ClassicAccessoryCategoryOrigin.hpp"
#include "WexFoundation/Device/ClassicAccessoryTransport.hpp"
#include "WexFoundation/Device/DeviceVendor.hpp"
#include "WexFoundation/Device/DovezHeadsetFeatureBitMask.hpp"
#include "WexFoundation/Records/FiniteDouble.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WexClassic {

struct BluetoothClassicDeviceData;
class BluetoothClassicClient;
class VendorDatabase;

struct BluetoothClassicDevice {
    enum class BatteryState { notCharging, charging };

    std::string id{};
    std::string name{};
    WexFoundation::WCBluetoothAddress address{WexBase::Data{}};
    std::optional<std::string> firmwareVersion{};
    WexFoundation::DeviceVendor vendor{};
    std::int64_t productID = 0;
    std::optional<std::string> productName{};
    std::int64_t colorCode = 0;
    bool isPaired = false;
    WexFoundation::ClassicAccessoryTransport transport = WexFoundation::ClassicAccessoryTransport::unknown;
    WexFoundation::ClassicAccessoryCategory category = WexFoundation::ClassicAccessoryCategory::unknown;
    std::optional<WexFoundation::ClassicAccessoryCategoryOrigin> categoryOrigin{};
    std::optional<bool> isAccessoryPowerSourceBacked{};
    bool isReportingBatteryPercent = false;
    WexFoundation::FiniteDouble batteryLevelMain{};
    WexFoundation::FiniteDouble batteryLevelLeft{};
    WexFoundation::FiniteDouble batteryLevelRight{};
    WexFoundation::FiniteDouble batteryLevelCase{};
    BatteryState batteryStateMain = BatteryState::notCharging;
    BatteryState batteryStateLeft = BatteryState::notCharging;
    BatteryState batteryStateRight = BatteryState::notCharging;
    BatteryState batteryStateCase = BatteryState::notCharging;
    bool isClickAndHoldConfiguredAsVolumeControl = false;
    bool isConnected = false;
    BluetoothClassicHeadsetState headsetState{};
    bool canDisconnect = false;
    std::optional<WexFoundation::DovezHeadsetFeatureBitMask> dovezFeatures{};
    std::optional<WexFoundation::DovezHeadsetExtendedFeatureBitMask> dovezFeaturesExtended{};

    // The device of a record; never fails. The vendor comes from `vendors`
    // (VendorDatabase::current() in the overload without it).
    static BluetoothClassicDevice fromData(const BluetoothClassicDeviceData& data);
    static BluetoothClassicDevice fromData(const BluetoothClassicDeviceData& data, const VendorDatabase& vendors);

    // mouse, trackpad or keyboard when the lower-cased name holds that word
    // (tested in that order); none otherwise.
    static std::optional<WexFoundation::ClassicAccessoryCategory> categoryFromProductName(std::string_view productName);

    bool isDovezDevice() const { return vendor.isDovez(); }
    // The name is the text of this very address.
    bool hasBluetoothAddressAsName() const;
    // The enabled modes in the order noise cancellation, adaptive,
    // transparency, normal.
    std::vector<WexFoundation::ListeningMode> listeningModeCycleSequence() const;
    // The mode after `mode` in the cycle; the first one when `mode` is last or
    // not in it; `mode` itself when the cycle is empty.
    WexFoundation::ListeningMode nextListeningModeInCycle(WexFoundation::ListeningMode mode) const;

    // Through the given classic client, blocking, off the main queue:
    // - sets the mode; the client's error passes on;
    void setActiveListeningMode(WexFoundation::ListeningMode mode, BluetoothClassicClient& client) const;
    // - the headset's mode, or this value's own when the service cannot say;
    WexFoundation::ListeningMode fetchActiveListeningMode(BluetoothClassicClient& client) const;
    // - sets the mode after the current one in the cycle and returns it.
    WexFoundation::ListeningMode cycleListeningModes(BluetoothClassicClient& client) const;

    // Log texts: the name never appears, the address only by its last two bytes.
    std::string debugName() const;
    std::string connectionDescription() const;
    std::string batteriesDescription() const;
    std::string description() const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static BluetoothClassicDevice decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const BluetoothClassicDevice&, const BluetoothClassicDevice&) = default;
};

} // namespace WexClassic

template <>
struct WexFoundation::EnumTraits<WexClassic::BluetoothClassicDevice::BatteryState> {
    using B = WexClassic::BluetoothClassicDevice::BatteryState;
    static constexpr std::string_view typeName = "BatteryState";
    static constexpr EnumCase<B> cases[] = {{B::notCharging, 0, "notCharging"}, {B::charging, 1, "charging"}};
};

template <>
struct std::hash<WexClassic::BluetoothClassicDevice> {
    std::size_t operator()(const WexClassic::BluetoothClassicDevice& device) const noexcept;
};
