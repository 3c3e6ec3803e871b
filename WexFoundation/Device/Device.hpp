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

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Core/Data.hpp"
#include "WexFoundation/Core/Date.hpp"
#include "WexFoundation/Core/EnumTable.hpp"
#include "WexFoundation/Core/NotHashable.hpp"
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

    DeviceSource source;
    DeviceKind kind = DeviceKind::headset;
    std::string id;
    std::optional<std::string> counterpartId{};
    std::optional<std::int64_t> productId{};
    std::string brand;
    std::string marketingName;
    NotHashable<Date> updatedAt; // out of equality and hashing
    std::optional<std::string> name{};
    std::string model;
    std::int64_t colorCode = 0;
    std::vector<Battery> batteries;
    bool needsSetup = false;
    std::optional<ChargingCase> chargingCase{}; // key "case"
    bool isPaired = false;
    std::optional<Distance> distance{};
    std::optional<SmartChargingCase> smartChargingCase{};
    std::optional<HeadsetStatus> status{};
    std::optional<AudioState> audioState{};
    Data address;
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
