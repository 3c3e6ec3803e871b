#include "WexClassic/PowerSources/AccessoryPowerSourceData.hpp"

#include "WexClassic/Subsystem.hpp"
#include "platform/log/Logger.hpp"

#include <algorithm>
#include <cctype>

namespace WexClassic {

namespace {

const platform::log::Logger& powerSourceDataLog() {
    static const auto* log = new platform::log::Logger(subsystemName(), "AccessoryPowerSourceData");
    return *log;
}

std::optional<std::int64_t> wholeNumber(const WexBase::Value::Dictionary& description, std::string_view key) {
    const auto* value = description.find(key);
    if (!value) return std::nullopt;
    if (value->kind() == WexBase::Value::Kind::boolean) return *value->boolValue() ? 1 : 0;
    if (value->kind() != WexBase::Value::Kind::integer) return std::nullopt;
    return value->integerValue();
}

std::optional<std::string> text(const WexBase::Value::Dictionary& description, std::string_view key) {
    const auto* value = description.find(key);
    if (!value || !value->stringValue()) return std::nullopt;
    return *value->stringValue();
}

bool hasNonBlankCharacter(const std::optional<std::string>& value) {
    return value && std::any_of(value->begin(), value->end(), [](unsigned char c) { return !std::isspace(c); });
}

} // namespace

std::optional<AccessoryPowerSourceData> AccessoryPowerSourceData::fromDescription(
    const WexBase::Value::Dictionary& description) {
    const auto& log = powerSourceDataLog();
    AccessoryPowerSourceData record;
    record.productID = wholeNumber(description, "Product ID");
    record.vendorID = wholeNumber(description, "Vendor ID");
    record.identifier = text(description, "Accessory Identifier");
    record.groupIdentifier = text(description, "Group Identifier");
    const auto maximum = wholeNumber(description, "Max Capacity");
    const auto current = wholeNumber(description, "Current Capacity");

    if (!record.productID || !record.vendorID) {
        const bool identified = hasNonBlankCharacter(record.identifier) || hasNonBlankCharacter(record.groupIdentifier);
        const bool validCapacity = maximum && *maximum >= 1 && current && *current >= 0 && *current <= *maximum;
        if (!identified || !validCapacity) {
            log.error("IOPS data without hardware metadata requires an identifier and valid capacity");
            return std::nullopt;
        }
    }
    const auto transport = text(description, "Transport Type");
    if (!transport) {
        log.error("Missing Transport Type key in IOPS data");
        return std::nullopt;
    }
    const auto parsedTransport = WexFoundation::fromRawValue<WexFoundation::ClassicAccessoryTransport>(*transport);
    if (!parsedTransport) {
        log.error("Unable to parse Transport Type key in IOPS data. Raw value: " + *transport);
        return std::nullopt;
    }
    record.transport = *parsedTransport;
    const auto type = text(description, "Type");
    if (!type) {
        log.error("Missing Type key in IOPS data");
        return std::nullopt;
    }
    record.type = *type;
    const auto name = text(description, "Name");
    if (!name) {
        log.error("Missing Name key in IOPS data");
        return std::nullopt;
    }
    record.name = *name;
    const auto powerSourceID = wholeNumber(description, "Power Source ID");
    if (!powerSourceID) {
        log.error("Missing Power Source ID key in IOPS data");
        return std::nullopt;
    }
    record.powerSourceID = *powerSourceID;
    const auto state = text(description, "Power Source State");
    if (!state) {
        log.error("Missing Power Source State key in IOPS data");
        return std::nullopt;
    }
    record.powerSourceState = *state;
    record.isCharging = wholeNumber(description, "Is Charging") == 1;
    // A maximum of 0 would give a NaN or an infinity: 0 stands for unknown.
    if (current && maximum && *maximum != 0) {
        record.batteryLevel = static_cast<double>(*current) / static_cast<double>(*maximum);
    }
    if (const auto part = text(description, "Part Identifier")) {
        record.partID = WexFoundation::fromRawValue<Part>(*part).value_or(Part::other);
    }
    if (const auto category = text(description, "Accessory Category")) {
        record.category = WexFoundation::fromRawValue<WexFoundation::ClassicAccessoryCategory>(*category)
                              .value_or(WexFoundation::ClassicAccessoryCategory::unknown);
    }
    record.partName = text(description, "Part Name");
    record.vendorIDSource = wholeNumber(description, "Vendor ID Source");
    return record;
}

} // namespace WexClassic
