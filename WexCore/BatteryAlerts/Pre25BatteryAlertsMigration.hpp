#pragma once

// Brings the battery alerts of the legacy property list
// ("<app-group Library>/SyncedPlists/BatteryAlerts.plist") into the
// battery-alert storage, once.
//
// A RUN backs the old file up into the backups folder ("BatteryAlerts.plist",
// or "BatteryAlerts-<n>.plist" when that name holds other contents; a copy
// with the same contents counts as the backup), reads it, converts every
// readable record of a device the registry knows, and marks the migration
// pending in the app-group suite before the storage writes the list.
// AFTER THE STORAGE HAS WRITTEN IT (didStore): when every record was placed,
// the done flag "Pre25BatteryAlertsMigration-ran" is set and then, with a
// backup made, the old file is deleted (and the pending mark cleared; a
// process that ends in between has the deletion finished by the next
// needsToRun()). Records of devices the registry did
// not know are written back as the old file's whole contents, and the run is
// repeated at later activations (isResuming) until they are placed.
// A process that ends at any step leaves either the old file and the
// pending mark (the next activation runs again and adds only what is
// missing) or the flag set.
//
// Logs to the system log only (category "Pre25BatteryAlertsMigration").

#include "WexCore/BatteryAlerts/Legacy/BatteryAlertStorageContainerForMigrationOnly.hpp"

#include "WexFoundation/BatteryAlerts/BatteryAlertsMigration.hpp"

#include "platform/defaults/Defaults.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace WexCore {

class Pre25BatteryAlertsMigration : public WexFoundation::BatteryAlertsMigration {
public:
    static constexpr std::string_view ranDefaultsKey = "Pre25BatteryAlertsMigration-ran";
    static constexpr std::string_view pendingDefaultsKey = "Pre25BatteryAlertsMigration-pending";
    static constexpr std::string_view legacyRelativePath = "SyncedPlists/BatteryAlerts.plist";

    // The points between the steps of a run, for tests that stop there.
    enum class Step { backedUp, converted, stored, flagged };

    struct Options {
        // nullptr: the app-group suite (wexloGroupDefaults()).
        platform::defaults::Defaults* groupDefaults = nullptr;
        // Absent: appGroupLibraryURL() / legacyRelativePath.
        std::optional<std::filesystem::path> legacyFile;
        // Absent: backupsDirectoryURL().
        std::optional<std::filesystem::path> backupsDirectory;
        // Called at each point between the steps of a run.
        std::function<void(Step)> stepHook;
    };

    Pre25BatteryAlertsMigration() : Pre25BatteryAlertsMigration(Options{}) {}
    explicit Pre25BatteryAlertsMigration(Options options);

    std::string name() const override { return "Pre25BatteryAlertsMigration"; }
    bool needsToRun() override;
    bool isResuming() override;
    // Throws the error of reading or decoding the old file.
    std::vector<WexFoundation::ModernBatteryAlertConfiguration> run(
        const WexFoundation::BatteryAlertsMigrationTargetResolver& resolver) override;
    void didStore() override;

    // Worked out on first use, then kept.
    const std::filesystem::path& legacyFileURL();

private:
    platform::defaults::Defaults& defaults() const;
    std::filesystem::path backupsDirectory() const;
    // The path of a copy of the old file's bytes in the backups folder, or
    // none (logged) when none could be made.
    std::optional<std::filesystem::path> backUp(const WexFoundation::Data& bytes);
    void step(Step point) const;
    // Removes the old file; clears the pending mark once it is gone.
    void deleteLegacyFile();
    // After a process ended between the flag and the deletion: deletes the
    // old file when a backup holds its bytes.
    void finishInterruptedDeletion();

    Options options_;
    std::optional<std::filesystem::path> legacyFileURL_;
    // What the last run left for didStore().
    bool hasBackup_ = false;
    std::optional<std::map<std::string, LegacyBatteryAlertConfigurationForMigrationOnly>> unresolved_;
};

} // namespace WexCore
