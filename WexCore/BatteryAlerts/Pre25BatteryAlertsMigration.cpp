/*
 * Moves the legacy alert records over in two halves, with the caller's write of the list between
 * them: run() reads the old file and returns the converted configurations, then didStore() settles
 * the file and the flags. hasBackup_ and unresolved_ carry the outcome from one half to the other,
 * so both calls belong on the same object, in that order. Between processes the two defaults keys
 * carry the state: pending alone asks for another run, while pending together with ran asks just
 * for the deletion to be finished.
 */
#include "WexCore/BatteryAlerts/Pre25BatteryAlertsMigration.hpp"

#include "WexCore/BatteryAlerts/BackupFiles.hpp"
#include "WexCore/BatteryAlerts/Legacy/LegacyMigrationLog.hpp"
#include "WexCore/Preferences/AppGroupLibrary.hpp"

#include "WexFoundation/Defaults/GroupDefaults.hpp"

#include "platform/posix/AtomicFile.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/PosixError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <system_error>

namespace WexCore {

namespace {

// Copies of one old file under distinct contents; a bound, so a file that
// keeps changing cannot fill the folder.
constexpr int kMaximumBackupNames = 50;

// Number 1 keeps the file's own name; later numbers go before the extension, so
// BatteryAlerts.plist with 2 gives BatteryAlerts-2.plist.
std::string backupName(const std::filesystem::path& file, int number) {
    if (number == 1) return file.filename().string();
    return file.stem().string() + "-" + std::to_string(number) + file.extension().string();
}

// A path that cannot be read, or that ends in a symbolic link, counts as not holding the bytes, so
// backUp() tries the next number instead of taking it for a copy.
bool holdsBytes(const std::filesystem::path& path, const WexFoundation::Data& bytes) {
    try {
        return platform::posix::FileDescriptor::open(path, O_RDONLY | O_NOFOLLOW).readAll() == bytes;
    } catch (const platform::posix::PosixError&) {
        return false;
    }
}

} // namespace

Pre25BatteryAlertsMigration::Pre25BatteryAlertsMigration(Options options) : options_(std::move(options)) {}

platform::defaults::Defaults& Pre25BatteryAlertsMigration::defaults() const {
    return options_.groupDefaults ? *options_.groupDefaults : WexFoundation::wexloGroupDefaults();
}

std::filesystem::path Pre25BatteryAlertsMigration::backupsDirectory() const {
    return options_.backupsDirectory ? *options_.backupsDirectory : backupsDirectoryURL();
}

const std::filesystem::path& Pre25BatteryAlertsMigration::legacyFileURL() {
    if (!legacyFileURL_) {
        legacyFileURL_ = options_.legacyFile ? *options_.legacyFile : appGroupLibraryURL() / legacyRelativePath;
    }
    return *legacyFileURL_;
}

void Pre25BatteryAlertsMigration::step(Step point) const {
    if (options_.stepHook) options_.stepHook(point);
}

bool Pre25BatteryAlertsMigration::needsToRun() {
    const auto& logger = legacyMigrationLogger();
    // The ran flag is tested before the file, so an old file that stayed for want of a backup does
    // not start a second migration.
    if (defaults().boolForKey(ranDefaultsKey).value_or(false)) {
        if (defaults().boolForKey(pendingDefaultsKey).value_or(false)) finishInterruptedDeletion();
        logger.debug("No need to run migration: already ran");
        return false;
    }
    std::error_code error;
    if (std::filesystem::exists(legacyFileURL(), error)) {
        logger.debug("Will run migration");
        return true;
    }
    logger.debug("No need to run migration: legacy plist file doesn't exist");
    return false;
}

// True after a run that ended before the ran flag was set, and also after one that left records of
// unknown devices, since didStore() then leaves pending in place.
bool Pre25BatteryAlertsMigration::isResuming() {
    return !defaults().boolForKey(ranDefaultsKey).value_or(false) &&
           defaults().boolForKey(pendingDefaultsKey).value_or(false);
}

std::optional<std::filesystem::path> Pre25BatteryAlertsMigration::backUp(const WexFoundation::Data& bytes) {
    const auto folder = backupsDirectory();
    std::string failure = "no free backup name";
    for (int number = 1; number <= kMaximumBackupNames; ++number) {
        const auto candidate = folder / backupName(legacyFileURL(), number);
        try {
            if (number == 1) {
                return createBackup(legacyFileURL(), folder);
            }
            copyFileExclusively(legacyFileURL(), candidate);
            return candidate;
        } catch (const platform::posix::PosixError& error) {
            // A copy left by an earlier run of the same file is the backup.
            if (error.code() == EEXIST && holdsBytes(candidate, bytes)) return candidate;
            // A taken name with other contents leads on to the next number; a different error ends
            // the search, as a new name would not cure it.
            if (error.code() != EEXIST) {
                failure = error.errorDescription();
                break;
            }
        }
    }
    legacyMigrationLogger().error("WARN: Failed to create backup file: " + failure);
    return std::nullopt;
}

std::vector<WexFoundation::ModernBatteryAlertConfiguration> Pre25BatteryAlertsMigration::run(
    const WexFoundation::BatteryAlertsMigrationTargetResolver& resolver) {
    const auto& logger = legacyMigrationLogger();
    const auto& file = legacyFileURL();
    logger.debug("Executing with legacy file URL " + file.string());
    // Cleared first, so that when reading or decoding throws below, didStore() finds nothing to
    // settle and leaves the file and the flags alone.
    hasBackup_ = false;
    unresolved_.reset();

    const WexFoundation::Data bytes = platform::posix::FileDescriptor::open(file, O_RDONLY | O_NOFOLLOW).readAll();
    if (const auto backup = backUp(bytes)) {
        logger.debug("Created backup file at " + backup->string());
        hasBackup_ = true;
    }
    step(Step::backedUp);

    const auto container = BatteryAlertStorageContainerForMigrationOnly::fromPropertyList(bytes);
    auto conversion = convertLegacyConfigurations(container.modernConfigurations, resolver);
    std::map<std::string, LegacyBatteryAlertConfigurationForMigrationOnly> unresolved;
    for (const auto& identifier : conversion.unresolvedIDs) {
        // at() throws for an absent key, so each unresolved ID has to be a key of the container's
        // map.
        unresolved.emplace(identifier, container.modernConfigurations.at(identifier));
    }
    unresolved_ = std::move(unresolved);
    step(Step::converted);

    // Marked before the storage writes: a process that ends after the write
    // runs again and adds only what is missing.
    defaults().setValue(WexFoundation::Value(true), std::string(pendingDefaultsKey));
    return std::move(conversion.configurations);
}

// An empty map means that every record was placed; no map means that there is no finished run to
// settle. Taking the map out makes a second call return at once.
void Pre25BatteryAlertsMigration::didStore() {
    if (!unresolved_) return;
    step(Step::stored);
    const auto& logger = legacyMigrationLogger();
    const auto& file = legacyFileURL();
    const auto unresolved = std::move(*unresolved_);
    unresolved_.reset();

    // Neither flag is touched in this branch: ran stays unset and pending stays set from run(). If
    // the file is now shorter, the next run finds bytes that differ from the first backup and
    // copies them under the next number, such as BatteryAlerts-2.plist.
    if (!unresolved.empty()) {
        // Kept for a later run, when the registry may know the devices.
        BatteryAlertStorageContainerForMigrationOnly rest;
        rest.modernConfigurations = unresolved;
        try {
            const auto bytes = rest.propertyList(WexBase::PropertyListFormat::binary);
            platform::posix::AtomicFile::replace(file, bytes, 0600);
            logger.notice("Kept " + std::to_string(unresolved.size()) +
                          " legacy record(s) of unknown devices for a later migration");
        } catch (const WexFoundation::Error& error) {
            logger.error("Failed to keep the unresolved legacy records at " + file.string() + ": " + error.errorDescription());
        }
        return;
    }

    // Both keys change in one call; with pending cleared, needsToRun() does not try to delete the
    // file later.
    if (!hasBackup_) {
        // Without a copy elsewhere the old file stays.
        defaults().setValues({{std::string(ranDefaultsKey), WexFoundation::Value(true)},
                              {std::string(pendingDefaultsKey), std::nullopt}});
        step(Step::flagged);
        return;
    }
    // The pending mark goes only with the file, so a process that ends in
    // between deletes it at the next activation.
    defaults().setValue(WexFoundation::Value(true), std::string(ranDefaultsKey));
    step(Step::flagged);
    deleteLegacyFile();
}

void Pre25BatteryAlertsMigration::deleteLegacyFile() {
    const auto& file = legacyFileURL();
    legacyMigrationLogger().debug("Deleting legacy file");
    std::error_code error;
    // remove() returns false without an error when the file is already gone, which counts as
    // deleted. On a real error pending stays, so a later needsToRun() tries again.
    if (!std::filesystem::remove(file, error) && error) {
        legacyMigrationLogger().error("Failed to delete legacy file at " + file.string() + ": " + error.message());
        return;
    }
    defaults().removeValue(std::string(pendingDefaultsKey));
}

void Pre25BatteryAlertsMigration::finishInterruptedDeletion() {
    std::error_code missing;
    if (!std::filesystem::exists(legacyFileURL(), missing)) {
        defaults().removeValue(std::string(pendingDefaultsKey));
        return;
    }
    try {
        const auto bytes = platform::posix::FileDescriptor::open(legacyFileURL(), O_RDONLY | O_NOFOLLOW).readAll();
        // hasBackup_ did not outlive the earlier process, so a copy is looked for anew, and one
        // with equal bytes is enough. Without a copy, the file and the pending mark stay for the
        // next needsToRun().
        if (backUp(bytes)) deleteLegacyFile();
    } catch (const platform::posix::PosixError& error) {
        legacyMigrationLogger().error("Failed to read legacy file at " + legacyFileURL().string() + ": " +
                                      error.errorDescription());
    }
}

} // namespace WexCore
