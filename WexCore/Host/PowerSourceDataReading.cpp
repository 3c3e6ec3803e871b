/*
 * Converts a loosely typed power-source dictionary into PowerSourceData. Small readers return none
 * when a key has no usable value; required turns that none into an exception, while optional keys
 * fall back to none, false or the field's default. Presence is checked before everything else, so
 * a source that isn't present gives none even when its other keys are bad.
 */
#include "WexCore/Host/PowerSourceDataReading.hpp"

#include <fmt/format.h>

namespace WexCore {

namespace {

using WexBase::Value;
using WexFoundation::PowerSourceData;

// Returns a copy of the string, so the result doesn't depend on the dictionary's lifetime.
std::optional<std::string> text(const Value::Dictionary& dictionary, std::string_view key) {
    const auto* value = dictionary.find(key);
    const auto* string = value ? value->stringValue() : nullptr;
    return string ? std::optional<std::string>(*string) : std::nullopt;
}

std::optional<std::int64_t> integer(const Value::Dictionary& dictionary, std::string_view key) {
    const auto* value = dictionary.find(key);
    return value ? value->integerValue() : std::nullopt;
}

std::optional<bool> boolean(const Value::Dictionary& dictionary, std::string_view key) {
    const auto* value = dictionary.find(key);
    return value ? value->boolValue() : std::nullopt;
}

// One message covers both an absent key and an unusable value, because the readers return none for
// either.
[[noreturn]] void missing(std::string_view key) {
    throw PowerSourceDataError(fmt::format("Missing or invalid value for required IOPS key \"{}\"", key));
}

[[noreturn]] void invalid(std::string_view value, std::string_view key) {
    throw PowerSourceDataError(fmt::format("Invalid value \"{}\" for IOPS key \"{}\"", value, key));
}

// Unwraps a reader's result or throws with the key's name, so the caller can assign the value
// directly.
template <class T>
T required(std::optional<T> value, std::string_view key) {
    if (!value) missing(key);
    return std::move(*value);
}

} // namespace

std::optional<WexFoundation::PowerAdapterInfo> initPowerAdapterInfo(const Value::Dictionary* details) {
    if (!details) return std::nullopt;
    const auto name = text(*details, "Name");
    const auto current = integer(*details, "Current");
    const auto watts = integer(*details, "Watts");
    const auto voltage = integer(*details, "Voltage");
    const auto model = text(*details, "Model");
    // One missing key drops the whole adapter without an exception, so bad adapter details never
    // cost the battery data.
    if (!name || !current || !watts || !voltage || !model) return std::nullopt;
    // The values go in by position. Current, watts and voltage are all integers, so swapping two
    // of them would still compile.
    return WexFoundation::PowerAdapterInfo{*current,
                                           *watts,
                                           *voltage,
                                           text(*details, "Manufacturer"),
                                           *name,
                                           *model,
                                           integer(*details, "AdapterID"),
                                           text(*details, "FwVersion"),
                                           text(*details, "HwVersion")};
}

std::optional<PowerSourceData> initPowerSourceData(const Value::Dictionary& source, const Value::Dictionary* adapterDetails,
                                                   bool isLowPowerModeEnabled) {
    // Comparing the optional with true rejects a missing flag as well as a false one.
    if (boolean(source, "Is Present") != true) return std::nullopt;
    PowerSourceData data;
    const auto type = required(text(source, "Type"), "Type");
    if (type == "UPS") {
        data.batteryType = PowerSourceData::BatteryType::UPS;
    } else if (type == "InternalBattery") {
        data.batteryType = PowerSourceData::BatteryType::internalBattery;
    } else {
        // An unknown type is an error, unlike an unknown health text below, so a new kind of
        // source needs its own branch here.
        invalid(type, "Type");
    }
    const auto state = required(text(source, "Power Source State"), "Power Source State");
    if (state == "Off Line") {
        data.powerSourceState = PowerSourceData::State::offline;
    } else if (state == "AC Power") {
        data.powerSourceState = PowerSourceData::State::AC;
    } else if (state == "Battery Power") {
        data.powerSourceState = PowerSourceData::State::battery;
    } else {
        invalid(state, "Power Source State");
    }
    // Both numbers are required and kept as read; no percentage is worked out here.
    data.maxCapacity = required(integer(source, "Max Capacity"), "Max Capacity");
    data.currentCapacity = required(integer(source, "Current Capacity"), "Current Capacity");
    // A missing or unrecognised text leaves the field at its default in PowerSourceData.
    if (const auto health = text(source, "BatteryHealth")) {
        if (*health == "Good") data.health = PowerSourceData::BatteryHealth::good;
        if (*health == "Fair") data.health = PowerSourceData::BatteryHealth::fair;
        if (*health == "Poor") data.health = PowerSourceData::BatteryHealth::poor;
    }
    if (const auto condition = text(source, "BatteryHealthCondition")) {
        if (*condition == "Check Battery") data.healthCondition = PowerSourceData::BatteryHealthCondition::checkBattery;
        if (*condition == "Permanent Battery Failure") {
            data.healthCondition = PowerSourceData::BatteryHealthCondition::permanentFailure;
        }
    }
    // A missing flag counts as false, which also decides which of the time estimates below is
    // read.
    data.isCharging = boolean(source, "Is Charging").value_or(false);
    data.isLowPowerModeEnabled = isLowPowerModeEnabled;
    data.isFinishingCharge = boolean(source, "Is Finishing Charge").value_or(false);
    data.isOptimizedChargingEngaged = boolean(source, "Optimized Battery Charging Engaged").value_or(false);
    data.serialNumber = text(source, "Hardware Serial Number");
    // At most one estimate is filled in. Charging on AC power reads the time to full; running on
    // the battery without charging reads the time to empty; on AC power without charging, both
    // stay as they were initialised.
    if (data.isCharging) data.timeToFullChargeInMinutes = integer(source, "Time to Full Charge");
    if (data.powerSourceState == PowerSourceData::State::battery && !data.isCharging) {
        data.timeToEmptyInMinutes = integer(source, "Time to Empty");
    }
    data.designCapacity = integer(source, "DesignCapacity");
    data.adapterInfo = initPowerAdapterInfo(adapterDetails);
    return data;
}

} // namespace WexCore
