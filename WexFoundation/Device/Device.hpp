#pragma once

// The value record of one device (headset, mobile device, accessory, this
// host or another Mac) as every process sees it. Built with designated
// initialisers, in field order:
//
//   Device device{.source = DeviceSource::local(), .kind = DeviceKind::headset, .id = "A1",
//                 .brand = "Dovez", .marketingName = "ZorPods", .updatedAt = {Date::now()},
//                 .model = "Device1,1", .batteries = {Battery(Battery::Position::main, 0.5, false)}};
//
// which leaves smartChargingCase, currentSpatialAudioMode and
// isInputAudioRoute absent and both bud-state sets present and empty, as the
// builders expect.
//
// Keyed form: the field names as keys, in field order, except "case" for
// chargingCase; "_inEarState" and "_inCaseState" keep their underscore. Absent
// optionals write no key; decoding requires every non-optional key and leaves
// missing bud-state sets absent. updatedAt is stored and coded like any field
// (a plain date) but takes no part in equality or hashing.

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"
#include "WexFoundation/Records/EnumTable.hpp"
#include "WexFoundation/Records/NotHashable.hpp"
#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/BudState.hpp"
#include "WexFoundation/Device/ChargingCase.hpp"
#include "WexFoundation/Device/ClassicAccessoryCategory.hpp"
#include "WexFoundation/Device/ClassicAccessoryCategoryOrigin.hpp"
#include "WexFoundation/Device/DeviceKind.hpp"
#include "WexFoundation/Device/DeviceSource.hpp"
#include "WexFoundation/Device/DeviceVendor.hpp"
#include "WexFoundation/Device/Distance.hpp"
#include "WexFoundation/Device/HeadsetStatus.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"
#include "WexFoundation/Device/MobileDeviceClass.hpp"
#include "WexFoundation/Device/SmartChargingCase.hpp"
#include "WexFoundation/Device/SpatialAudioMode.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace WexFoundation {

struct Device {
    // Coded as its integer raw value.
    enum class AudioState { idle, listening, call, micInUse };

    static constexpr std::string_view thirdPartyDeviceModelPrefix = "Vendor";

    DeviceSource source{};
    DeviceKind kind = DeviceKind::headset;
    std::string id{};
    std::optional<std::string> counterpartId{};
    std::optional<std::int64_t> productId{};
    std::string brand{};
    std::string marketingName{};
    NotHashable<Date> updatedAt{}; // out of equality and hashing
    std::optional<std::string> name{};
    std::string model{};
    std::int64_t colorCode = 0;
    std::vector<Battery> batteries{};
    bool needsSetup = false;
    std::optional<ChargingCase> chargingCase{}; // key "case"
    bool isPaired = false;
    std::optional<Distance> distance{};
    std::optional<SmartChargingCase> smartChargingCase{};
    std::optional<HeadsetStatus> status{};
    std::optional<AudioState> audioState{};
    Data address{};
    std::optional<Data> lastHostAddressLSB{};
    std::int64_t smoothedRSSI = 0;
    std::int64_t rssiFloor = 0;
    std::int64_t rssiCeiling = 0;
    bool isConnectedToHost = false;
    std::optional<ListeningMode> currentListeningMode{};
    std::optional<SpatialAudioMode> currentSpatialAudioMode{};
    std::optional<bool> isInputAudioRoute{};
    // Absent means unknown; read through inEarState()/inCaseState() when an
    // unknown state may count as no buds.
    std::optional<std::set<BudState>> _inEarState = std::set<BudState>{};
    std::optional<std::set<BudState>> _inCaseState = std::set<BudState>{};
    bool isBLEDevice = false;
    std::optional<ClassicAccessoryCategory> classicCategory{};
    std::optional<ClassicAccessoryCategoryOrigin> classicCategoryOrigin{};
    std::optional<DeviceVendor> classicVendor{};
    std::optional<std::string> hostSpecificID{};
    std::optional<MobileDeviceClass> mobileDeviceClass{};

    // The stored set, or an empty one when absent.
    std::set<BudState> inEarState() const { return _inEarState.value_or(std::set<BudState>{}); }
    std::set<BudState> inCaseState() const { return _inCaseState.value_or(std::set<BudState>{}); }
    void setInEarState(std::set<BudState> buds) { _inEarState = std::move(buds); }
    void setInCaseState(std::set<BudState> buds) { _inCaseState = std::move(buds); }

    // "<id> (<model>)", and the same in double quotes.
    std::string debugName() const;
    std::string quotedDebugName() const;

    // ---- Derived state (DeviceAccessors.cpp) ----------------------------------
    // Missing bud-state sets count as empty throughout.

    // The display name when no custom name is set: name, else marketingName.
    // The registry's custom name comes first (DeviceDescriptionsStorageManager::displayName).
    std::string defaultDisplayName() const { return name.value_or(marketingName); }

    // The first battery of the list at the position, or none.
    std::optional<Battery> battery(Battery::Position position) const;
    // Puts the battery in place of the first one at the position, or appends
    // it when there is none. It is stored under the position asked for, even
    // when the battery given says another, so that battery(position) finds it.
    void updateBattery(Battery::Position position, const Battery& battery);

    bool isLeftBudInEar() const;
    bool isRightBudInEar() const;
    bool isAnyBudInEar() const;
    bool isLeftBudInCase() const;
    bool isRightBudInCase() const;
    bool isAnyBudInCase() const;
    // The in-case set is not empty.
    bool anyBudInChargingCase() const;

    // A case is present and its lid is not closed. Setting it without a case does nothing.
    bool caseLidOpened() const;
    void setCaseLidOpened(bool opened);

    // audioState is present and not idle.
    bool isAudioInUse() const;
    // status is present and holds HeadsetStatus::airplane.
    bool isInSmartCase() const;
    // The source is another host (nearbyHost or cloud).
    bool isFromMultiHostService() const;

    // The model names a Mac without a battery (iMac, Mac mini, Mac Pro):
    // it contains "iMac", "Macmini" or "MacPro".
    bool isBatterylessMac() const;
    static bool isBatterylessMacModel(const std::string& model);
    // A classic (not BLE) headset of vendor 0xFFF7 whose model is
    // "Vendor65527-Device1,<productId>" and whose batteries are all (and at
    // least one) chargingCase batteries: the shape of a separately advertised
    // smart charging case. Whether the catalogue gives its product a charging
    // case is the knowledge manager's part
    // (DeviceKnowledgeManager::isStandaloneSmartChargingCaseRepresentation).
    bool hasStandaloneSmartChargingCaseShape() const;

    // Log texts; percentages are level × 100 cut toward zero.
    // "Name (Model - ID) (L: 80% R: 75% C: 40%)", batteries in list order,
    // under the display name given (the registry's displayName(device)).
    std::string conciseDescriptionWithBatteries(const std::string& displayName) const;
    // "(C: 40% L: 80% R: 75%) (RSSI: -58, Lid Open: Y)", batteries by position.
    std::string conciseProxStateDescription() const;
    // "C: ? L: 0! R: 75%", or "M: 50%" for a record without bud batteries.
    std::string batteriesDescription() const;

    void encode(Coding::KeyedEncoder& encoder) const;
    static Device decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const Device&, const Device&) = default;
};

template <>
struct EnumTraits<Device::AudioState> {
    using S = Device::AudioState;
    static constexpr std::string_view typeName = "AudioState";
    static constexpr EnumCase<S> cases[] = {
        {S::idle, 0, "idle"}, {S::listening, 1, "listening"}, {S::call, 2, "call"}, {S::micInUse, 3, "micInUse"},
    };
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::Device> {
    std::size_t operator()(const WexFoundation::Device& device) const noexcept;
};
