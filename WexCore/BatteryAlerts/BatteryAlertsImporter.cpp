#include "WexCore/BatteryAlerts/BatteryAlertsImporter.hpp"

#include "WexCore/BatteryAlerts/BatteryAlertTargetMatching.hpp"
#include "WexCore/BatteryAlerts/BatteryAlertsExporter.hpp"
#include "WexCore/BatteryAlerts/Legacy/BatteryAlertStorageContainerForMigrationOnly.hpp"

#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/BatteryAlerts/BatteryAlertsExport.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Symbols/SymbolsFiles.hpp"

#include "WexBase/ValueFormatError.hpp"

#include <optional>
#include <string_view>
#include <system_error>

namespace WexCore {

using WexFoundation::BatteryAlertsExport;
using WexFoundation::ExportedBatteryAlertConfiguration;
using ImporterErrorCode = BatteryAlertsImporter::ImportError::Code;

namespace {

std::string importErrorText(ImporterErrorCode code) {
    using Texts = WexFoundation::LocalizedStrings;
    switch (code) {
    case ImporterErrorCode::versionMismatch: return Texts::IMPORT_BATTERY_ALERTS_ERROR_VERSION_MISMATCH();
    case ImporterErrorCode::fileRead: return Texts::IMPORT_BATTERY_ALERTS_ERROR_FILE_READ();
    case ImporterErrorCode::decoding: return Texts::IMPORT_BATTERY_ALERTS_ERROR_FAILED_TO_PROCESS();
    case ImporterErrorCode::damaged: return Texts::IMPORT_BATTERY_ALERTS_ERROR_DAMAGED_FILE();
    }
    return Texts::IMPORT_BATTERY_ALERTS_ERROR_FAILED_TO_PROCESS();
}

// Whether the entry can be written into an export again. Property lists may
// hold text that is not UTF-8, which no export can carry: a configuration
// holding such text would make every later export fail.
bool isExportable(const ExportedBatteryAlertConfiguration& entry) {
    try {
        (void)WexFoundation::Coding::toJSON(entry);
        return true;
    } catch (const WexBase::Error&) {
        return false;
    }
}

// The legacy records as export entries: only devices the resolver knows,
// with a product identifier and an address, and only records an export can
// carry; the others go silently.
std::vector<ExportedBatteryAlertConfiguration> legacyExportedConfigurations(
    const BatteryAlertStorageContainerForMigrationOnly& container,
    const WexFoundation::BatteryAlertsMigrationTargetResolver& resolver,
    const WexFoundation::DeviceDescriptionsStorageManager& registry) {
    std::vector<ExportedBatteryAlertConfiguration> entries;
    const auto names = registry.makeLookupIndex();
    for (auto& configuration : makeModernConfigurations(container.modernConfigurations, resolver)) {
        const auto description = resolver.deviceDescription(configuration.target());
        if (!description) continue;
        auto targetData = BatteryAlertsExporter::makeTargetData(*description, *names);
        if (!targetData) continue;
        ExportedBatteryAlertConfiguration entry{.targetData = std::move(*targetData),
                                                .alertConfiguration = std::move(configuration)};
        if (isExportable(entry)) entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

BatteryAlertsImporter::ImportError::ImportError(Code code) : Error(importErrorText(code)), code_(code) {}

BatteryAlertsImporter::BatteryAlertsImporter(std::filesystem::path fileURL,
                                             std::shared_ptr<ModernBatteryAlertsStorage> storage,
                                             std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry)
    : fileURL_(std::move(fileURL)), storage_(std::move(storage)),
      registry_(std::move(registry)) {}

std::vector<ExportedBatteryAlertConfiguration> BatteryAlertsImporter::readEntries(
    const WexBase::Data& bytes, const WexFoundation::BatteryAlertsMigrationTargetResolver& resolver,
    const WexFoundation::DeviceDescriptionsStorageManager& registry) {
    std::optional<BatteryAlertStorageContainerForMigrationOnly> legacy;
    try {
        legacy = BatteryAlertStorageContainerForMigrationOnly::fromPropertyList(bytes);
    } catch (const WexBase::Error&) {
        // Not a legacy property list: the file may still be an export.
    }
    if (legacy) return legacyExportedConfigurations(*legacy, resolver, registry);

    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::optional<BatteryAlertsExport::Reading> reading;
    try {
        reading = BatteryAlertsExport::read(text);
    } catch (const WexBase::ValueFormatError&) {
        throw ImportError(ImporterErrorCode::decoding);
    }
    if (const auto* entries = reading->document.contents.entries()) return *entries;
    throw ImportError(reading->incompatibleReason == BatteryAlertsExport::IncompatibleReason::newerVersion
                          ? ImporterErrorCode::versionMismatch
                          : ImporterErrorCode::damaged);
}

BatteryAlertsImportStats BatteryAlertsImporter::prepareImport() const {
    // A file over the limit is no export of ours; it is refused before it is read.
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(fileURL_, sizeError);
    if (!sizeError && size > kMaximumFileSize) throw ImportError(ImporterErrorCode::damaged);
    WexBase::Data bytes;
    try {
        bytes = WexFoundation::readFileWithLimit(fileURL_, kMaximumFileSize);
    } catch (const WexBase::Error&) {
        throw ImportError(ImporterErrorCode::fileRead);
    }
    // One index for the whole run: a lookup per entry would scan the registry.
    const auto resolver = storage_->targetResolverForRun();
    return makeImportStats(readEntries(bytes, *resolver, *registry_), *resolver);
}

BatteryAlertsImportStats BatteryAlertsImporter::makeImportStats(
    const std::vector<ExportedBatteryAlertConfiguration>& entries,
    const WexFoundation::BatteryAlertsMigrationTargetResolver& resolver) const {
    BatteryAlertsImportStats stats;
    // One read of the list for all entries, matched by the storage's own
    // rule (a lookup per entry would read, and decode, the list each time).
    const MatchingTargets stored(storage_->allConfigurations());
    for (const auto& entry : entries) {
        // The file's target only finds the device; what is stored and
        // compared is the registry's target of that device.
        auto description = resolver.deviceDescription(entry.alertConfiguration.target());
        if (!description) {
            stats.unknownDeviceConfigurations.push_back(entry);
            continue;
        }
        const bool isStored = stored.matchesAny(WexFoundation::batteryAlertTarget(*description, registry_->allIdentifiers(*description)));
        auto& sorted = isStored ? stats.overridingConfigurations : stats.validConfigurations;
        sorted.insert_or_assign(entry, std::move(*description));
    }
    return stats;
}

void BatteryAlertsImporter::finishImport(const BatteryAlertsImportStats& stats, ImportBehavior behavior) const {
    // Each group in one change of the list.
    const auto storeAll = [this](const BatteryAlertsImportStats::Entries& entries) {
        ModernBatteryAlertsStorage::Configurations configurations;
        configurations.reserve(entries.size());
        for (const auto& [entry, description] : entries) {
            auto& configuration = configurations.emplace_back(entry.alertConfiguration);
            configuration.setTarget(WexFoundation::batteryAlertTarget(description, registry_->allIdentifiers(description)));
            configuration.setUpdatedAt(WexFoundation::Date::now());
        }
        storage_->storeAll(configurations);
    };
    storeAll(stats.validConfigurations);
    if (behavior == ImportBehavior::keepExisting) return;
    storeAll(stats.overridingConfigurations);
}

} // namespace WexCore
