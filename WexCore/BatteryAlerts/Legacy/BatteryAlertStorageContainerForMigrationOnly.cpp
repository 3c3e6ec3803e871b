#include "WexCore/BatteryAlerts/Legacy/BatteryAlertStorageContainerForMigrationOnly.hpp"

#include "WexCore/BatteryAlerts/Legacy/LegacyMigrationLog.hpp"

#include "WexFoundation/BatteryAlerts/BatteryAlertPresentation.hpp"
#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"

namespace WexCore {

using Container = BatteryAlertStorageContainerForMigrationOnly;
using Legacy = LegacyBatteryAlertConfigurationForMigrationOnly;
using WexFoundation::Value;

namespace {

std::optional<Legacy> readLegacyRecord(const Value& value, const std::string& identifier) {
    try {
        return WexFoundation::Coding::fromValue<Legacy>(value);
    } catch (const WexFoundation::Error& error) {
        legacyMigrationLogger().error("Skipping the unreadable legacy battery alert record of device ID " + identifier +
                                      ": " + error.errorDescription());
        return std::nullopt;
    }
}

// Each record of a dictionary keyed by device identifier, on its own.
void readRecordDictionary(const Value* member, std::map<std::string, Legacy>& into) {
    const auto* dictionary = member ? member->dictionaryValue() : nullptr;
    if (!dictionary) return;
    for (const auto& entry : *dictionary) {
        if (auto record = readLegacyRecord(entry.value, entry.key)) into.insert_or_assign(entry.key, std::move(*record));
    }
}

// Pairs of a unified identifier (only its "uuid" is used) and a record.
void readRecordPairs(const Value* member, std::map<std::string, Legacy>& into) {
    const auto* list = member ? member->arrayValue() : nullptr;
    if (!list) return;
    for (std::size_t index = 0; index + 1 < list->size(); index += 2) {
        const auto* unified = (*list)[index].dictionaryValue();
        const Value* uuid = unified ? unified->find("uuid") : nullptr;
        const std::string* identifier = uuid ? uuid->stringValue() : nullptr;
        if (!identifier) {
            legacyMigrationLogger().error("Skipping a legacy battery alert record without a readable device ID");
            continue;
        }
        if (auto record = readLegacyRecord((*list)[index + 1], *identifier)) {
            into.insert_or_assign(*identifier, std::move(*record));
        }
    }
    if (list->size() % 2 != 0) {
        legacyMigrationLogger().error("Ignoring the unpaired last element of the legacy battery alert list");
    }
}

WexFoundation::BatteryAlertPresentation presentation(const std::optional<Legacy::AlertStyle>& style) {
    const Legacy::AlertStyle chosen = style.value_or(Legacy::AlertStyle::macOS());
    return WexFoundation::BatteryAlertPresentation(chosen.visualStyle == Legacy::AlertStyle::VisualStyle::wexlo
                                                       ? WexFoundation::BatteryAlertPresentation::VisualStyle::wexlo
                                                       : WexFoundation::BatteryAlertPresentation::VisualStyle::macOS,
                                                   chosen.customSettings);
}

WexFoundation::ModernBatteryAlertConfiguration::AlertMap definitions(const Legacy::AlertMap& alerts) {
    WexFoundation::ModernBatteryAlertConfiguration::AlertMap result;
    for (const auto& [position, alert] : alerts) {
        result.emplace(position, WexFoundation::BatteryAlertPartDefinition(alert.value(), alert.isEnabled(),
                                                                           WexFoundation::Date::now()));
    }
    return result;
}

} // namespace

Container Container::fromPropertyList(const WexFoundation::Data& bytes) {
    return WexFoundation::Coding::fromValue<Container>(WexBase::ValuePropertyList::read(bytes));
}

WexFoundation::Data Container::propertyList(WexBase::PropertyListFormat format) const {
    return WexFoundation::Coding::toPropertyList(*this, format);
}

void Container::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    encoder.encode("version", version);
    encoder.encode("modernConfigurations", modernConfigurations);
    encoder.encode("configurations", modernConfigurations);
}

Container Container::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    Container container;
    const auto old = decoder.decodeIfPresent<Value>("configurations");
    const auto modern = decoder.decodeIfPresent<Value>("modernConfigurations");
    readRecordDictionary(old ? &*old : nullptr, container.modernConfigurations);
    readRecordPairs(modern ? &*modern : nullptr, container.modernConfigurations);
    readRecordDictionary(modern ? &*modern : nullptr, container.modernConfigurations);
    return container;
}

LegacyBatteryAlertConversion convertLegacyConfigurations(const std::map<std::string, Legacy>& legacy,
                                                         const WexFoundation::BatteryAlertsMigrationTargetResolver& resolver) {
    LegacyBatteryAlertConversion conversion;
    for (const auto& [identifier, record] : legacy) {
        const auto target = resolver.target(identifier);
        if (!target) {
            legacyMigrationLogger().error("Couldn't resolve migration target for alert with device ID " + identifier);
            conversion.unresolvedIDs.push_back(identifier);
            continue;
        }
        WexFoundation::ModernBatteryAlertConfiguration configuration(
            *target, definitions(record.chargedAlerts()), definitions(record.lowBatteryAlerts()),
            presentation(record.chargedAlertStyle()), presentation(record.lowBatteryAlertStyle()));
        configuration.setUpdatedAt(WexFoundation::Date::now());
        conversion.configurations.push_back(std::move(configuration));
    }
    return conversion;
}

std::vector<WexFoundation::ModernBatteryAlertConfiguration> makeModernConfigurations(
    const std::map<std::string, Legacy>& legacy, const WexFoundation::BatteryAlertsMigrationTargetResolver& resolver) {
    return convertLegacyConfigurations(legacy, resolver).configurations;
}

} // namespace WexCore
