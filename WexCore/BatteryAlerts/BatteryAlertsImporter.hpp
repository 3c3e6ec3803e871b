#pragma once

// Takes battery-alert configurations in from a file the user chose, in two
// steps: prepareImport() reads the file and sorts its entries against the
// devices this computer knows and the configurations already stored, so the
// caller can ask the user; finishImport() stores the chosen ones.
//
// FILES: at most kMaximumFileSize bytes; the legacy battery-alert property
// list (XML or binary) is tried first, then the export JSON
// (BatteryAlertsExport). Legacy records of devices this computer does not
// know, or that have no product identifier or address, are left out, and so
// are those holding text that is not UTF-8 (an export could not carry them).
// STORING: each configuration is stored against the target the device
// registry gives for its device (the file's own identifiers and address
// only find the device, so a crafted file cannot add identifiers to a stored
// configuration), dated now, so that it replaces an existing configuration
// (the storage keeps a stored one that is newer than the one handed in).
// THREADS: runs on the caller's thread; keeps only the file and the storage.
//
//   BatteryAlertsImporter importer(path, storage);
//   const auto stats = importer.prepareImport();   // throws ImportError
//   if (stats.isImportable() && userAgrees(stats))
//       importer.finishImport(stats, BatteryAlertsImporter::ImportBehavior::keepExisting);

#include "WexCore/BatteryAlerts/BatteryAlertsImportStats.hpp"
#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"

#include "WexFoundation/Records/EnumTable.hpp"
#include "WexFoundation/BatteryAlerts/BatteryAlertsMigrationTargetResolver.hpp"

#include "WexBase/Data.hpp"
#include "WexBase/Error.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

namespace WexFoundation {
class DeviceDescriptionsStorageManager;
}

namespace WexCore {

class BatteryAlertsImporter {
public:
    enum class ImportBehavior {
        // Store the new configurations and replace the existing ones.
        overrideExisting,
        // Store the new configurations only.
        keepExisting,
    };

    // Why a file cannot be imported; errorDescription() is the localized
    // text for the user. The underlying error is neither logged nor kept.
    class ImportError : public WexBase::Error {
    public:
        enum class Code {
            // An export of a newer compatibility version.
            versionMismatch,
            // The file cannot be read.
            fileRead,
            // Neither a legacy property list nor JSON.
            decoding,
            // JSON that is no usable export (wrong shape, a bad entry, a
            // missing or malformed version), or a file over the size limit.
            damaged,
        };

        explicit ImportError(Code code);
        Code code() const { return code_; }

    private:
        Code code_;
    };

    static constexpr std::size_t kMaximumFileSize = 1024 * 1024;

    // Targets and names devices as the registry (non-null) does.
    BatteryAlertsImporter(std::filesystem::path fileURL, std::shared_ptr<ModernBatteryAlertsStorage> storage,
                          std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry);

    // Reads the file anew and sorts its entries against the list as stored
    // now. Stores nothing. Throws ImportError.
    BatteryAlertsImportStats prepareImport() const;

    // Stores validConfigurations and, with overrideExisting, then
    // overridingConfigurations. Does not read the file again.
    void finishImport(const BatteryAlertsImportStats& stats, ImportBehavior behavior) const;

    // The entries of a file's bytes: a legacy property list's records (those
    // the resolver knows with a product identifier and an address, named as
    // the registry names them), else an export's entries. Throws ImportError
    // (decoding, versionMismatch or damaged).
    static std::vector<WexFoundation::ExportedBatteryAlertConfiguration> readEntries(
        const WexBase::Data& bytes, const WexFoundation::BatteryAlertsMigrationTargetResolver& resolver,
        const WexFoundation::DeviceDescriptionsStorageManager& registry);

private:
    BatteryAlertsImportStats makeImportStats(
        const std::vector<WexFoundation::ExportedBatteryAlertConfiguration>& entries,
        const WexFoundation::BatteryAlertsMigrationTargetResolver& resolver) const;

    std::filesystem::path fileURL_;
    std::shared_ptr<ModernBatteryAlertsStorage> storage_;
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry_;
};

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::BatteryAlertsImporter::ImportError::Code> {
    using C = WexCore::BatteryAlertsImporter::ImportError::Code;
    static constexpr std::string_view typeName = "Code";
    static constexpr EnumCase<C> cases[] = {
        {C::versionMismatch, 0, "versionMismatch"}, {C::fileRead, 1, "fileRead"}, {C::decoding, 2, "decoding"},
        {C::damaged, 3, "damaged"}};
};
