#pragma once

// One battery of an attached or connected accessory, read from one
// power-source description (a dictionary of the keys below, as
// platform::power::AccessoryPowerSources gives them).
//
// fromDescription() gives no record when the description lacks a known
// "Transport Type", "Type", "Name", "Power Source ID" or "Power Source State",
// or when a source without both "Product ID" and "Vendor ID" lacks a
// non-blank "Accessory Identifier" or "Group Identifier" or a valid capacity
// ("Max Capacity" at least 1, "Current Capacity" from 0 to it). A value of
// another kind than expected (whole number, or text) counts as missing; a
// Boolean reads as 0 or 1. The reasons go to the error level of the log
// (never the description itself).

#include "WexFoundation/Device/ClassicAccessoryCategory.hpp"
#include "WexFoundation/Device/ClassicAccessoryTransport.hpp"
#include "WexFoundation/Records/EnumTable.hpp"

#include "WexBase/Value.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace WexClassic {

struct AccessoryPowerSourceData {
    // Which battery of an accessory a source is; built from its raw text by
    // exact, case-sensitive match.
    enum class Part { left, right, chargingCase, single, other, combined };

    std::optional<std::int64_t> productID{};
    std::optional<std::int64_t> vendorID{};
    std::optional<std::int64_t> vendorIDSource{};
    WexFoundation::ClassicAccessoryTransport transport = WexFoundation::ClassicAccessoryTransport::unknown;
    std::string type{};
    std::string name{};
    WexFoundation::ClassicAccessoryCategory category = WexFoundation::ClassicAccessoryCategory::unknown;
    std::optional<std::string> groupIdentifier{};
    std::optional<std::string> identifier{};
    bool isCharging = false;
    // "Current Capacity" / "Max Capacity"; 0 when either is missing or the
    // maximum is 0 (never a NaN or an infinity).
    double batteryLevel = 0;
    Part partID = Part::other;
    std::optional<std::string> partName{};
    std::int64_t powerSourceID = 0;
    std::string powerSourceState{};

    static std::optional<AccessoryPowerSourceData> fromDescription(const WexBase::Value::Dictionary& description);

    friend bool operator==(const AccessoryPowerSourceData&, const AccessoryPowerSourceData&) = default;
};

} // namespace WexClassic

template <>
struct WexFoundation::EnumTraits<WexClassic::AccessoryPowerSourceData::Part> {
    using P = WexClassic::AccessoryPowerSourceData::Part;
    static constexpr std::string_view typeName = "AccessoryPowerSourceData.Part";
    static constexpr EnumCase<P, std::string_view> cases[] = {
        {P::left, "Left", "left"},           {P::right, "Right", "right"},     {P::chargingCase, "Case", "chargingCase"},
        {P::single, "Single", "single"},     {P::other, "Other", "other"},     {P::combined, "Combined", "combined"},
    };
};
