#pragma once

// One power source of this Mac (internal battery or UPS) at one moment, as
// the host-state reader builds it from the system's description. Keyed form:
// the field names in declaration order; the optional fields only when present;
// the four enumerations as one-key records named after the case with an empty
// record as value ({"AC": {}}), keys naming no case ignored.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Records/EnumTable.hpp"
#include "WexFoundation/Device/PowerAdapterInfo.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace WexFoundation {

struct PowerSourceData {
    enum class State { offline, AC, battery };
    enum class BatteryType { UPS, internalBattery };
    enum class BatteryHealth { good, fair, poor };
    enum class BatteryHealthCondition { checkBattery, permanentFailure };

    BatteryType batteryType = BatteryType::internalBattery;
    State powerSourceState = State::offline;
    bool isCharging = false;
    bool isFinishingCharge = false;
    bool isOptimizedChargingEngaged = false;
    bool isLowPowerModeEnabled = false;
    std::int64_t maxCapacity = 0;
    std::int64_t currentCapacity = 0;
    std::optional<std::string> serialNumber{};
    std::optional<std::int64_t> timeToFullChargeInMinutes{};
    std::optional<std::int64_t> timeToEmptyInMinutes{};
    std::optional<std::int64_t> designCapacity{};
    std::optional<BatteryHealth> health{};
    std::optional<BatteryHealthCondition> healthCondition{};
    std::optional<PowerAdapterInfo> adapterInfo{};

    // serialNumber, or "InternalBattery" without one.
    std::string id() const { return serialNumber.value_or("InternalBattery"); }

    void encode(Coding::KeyedEncoder& encoder) const;
    static PowerSourceData decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const PowerSourceData&, const PowerSourceData&) = default;
};

template <>
struct EnumTraits<PowerSourceData::State> {
    static constexpr std::string_view typeName = "State";
    static constexpr EnumNameCase<PowerSourceData::State> cases[] = {
        {PowerSourceData::State::offline, "offline"}, {PowerSourceData::State::AC, "AC"},
        {PowerSourceData::State::battery, "battery"}};
};

template <>
struct EnumTraits<PowerSourceData::BatteryType> {
    static constexpr std::string_view typeName = "BatteryType";
    static constexpr EnumNameCase<PowerSourceData::BatteryType> cases[] = {
        {PowerSourceData::BatteryType::UPS, "UPS"}, {PowerSourceData::BatteryType::internalBattery, "internalBattery"}};
};

template <>
struct EnumTraits<PowerSourceData::BatteryHealth> {
    static constexpr std::string_view typeName = "BatteryHealth";
    static constexpr EnumNameCase<PowerSourceData::BatteryHealth> cases[] = {
        {PowerSourceData::BatteryHealth::good, "good"}, {PowerSourceData::BatteryHealth::fair, "fair"},
        {PowerSourceData::BatteryHealth::poor, "poor"}};
};

template <>
struct EnumTraits<PowerSourceData::BatteryHealthCondition> {
    static constexpr std::string_view typeName = "BatteryHealthCondition";
    static constexpr EnumNameCase<PowerSourceData::BatteryHealthCondition> cases[] = {
        {PowerSourceData::BatteryHealthCondition::checkBattery, "checkBattery"},
        {PowerSourceData::BatteryHealthCondition::permanentFailure, "permanentFailure"}};
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::PowerSourceData> {
    std::size_t operator()(const WexFoundation::PowerSourceData& data) const noexcept;
};
