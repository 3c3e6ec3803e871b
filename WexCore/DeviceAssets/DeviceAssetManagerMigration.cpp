// The one-time move of the asset cache of older builds into place, and the
// reset of the asset cache folder.

#include "WexCore/DeviceAssets/DeviceAssetManager.hpp"

#include "WexFoundation/Concurrency/QueuePresets.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/RemoteAssets/AssetLocations.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/log/Logger.hpp"
#include "platform/posix/MoveItem.hpp"
#include "platform/posix/Trash.hpp"

#include <system_error>

namespace fs = std::filesystem;

namespace WexCore {

namespace {

// Made on first use, so it depends on no static initialisation order. Its category differs from
// that of logger(), which keeps migration lines apart from the manager's others.
const platform::log::Logger& migrationLogger() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"),
                                              "DeviceAssetManager+Migration");
    return logger;
}

// The current folder's place while the old one moves in: a fresh name beside it.
fs::path asideName(const fs::path& current) {
    // Making the folder first yields a name nothing else holds; for a cache called "Assets" it
    // begins with ".Assets.aside-". The folder shares the cache's parent, so the later move stays
    // within one directory.
    const fs::path reserved =
        platform::posix::makeUniqueFolder(current.parent_path() / ("." + current.filename().string() + ".aside-"));
    std::error_code ignored;
    // Frees the name again so that the cache folder itself can be moved to it. An error here is
    // dropped, and the move that follows reports any trouble.
    fs::remove(reserved, ignored);
    return reserved;
}

} // namespace

// Reads the flag from the same group defaults that the migration falls back to when its
// environment names none.
bool DeviceAssetManager::performedV3AssetCacheMigration() {
    return WexFoundation::wexloGroupDefaults().boolForKey(performedV3MigrationKey).value_or(false);
}

void DeviceAssetManager::setPerformedV3AssetCacheMigration(bool performed) {
    WexFoundation::wexloGroupDefaults().setValue(performed, std::string(performedV3MigrationKey));
}

// The empty environment leaves each member to its default: the process's own roles, defaults,
// folders and file operations.
void DeviceAssetManager::performV3AssetCacheMigrationIfNeeded() { performV3AssetCacheMigrationIfNeeded({}); }

// Checks role, disabling flag and performed flag in that order, then moves folders, then sets the
// performed flag. The three early returns leave that flag as it was, so a run skipped by role or
// by the disabling flag can still migrate later.
void DeviceAssetManager::performV3AssetCacheMigrationIfNeeded(const MigrationEnvironment& environment) {
    const auto& log = migrationLogger();
    const auto roles = environment.roles.value_or(WexFoundation::ProcessRoles::current());
    if (!roles.wexloHelper) {
        log.debug("Skipping attempt to perform v3 asset migration: not running in WexloHelper");
        return;
    }
    auto& defaults = environment.groupDefaults ? *environment.groupDefaults : WexFoundation::wexloGroupDefaults();
    if (defaults.boolForKey(disableV3MigrationKey).value_or(false)) {
        log.debug("Skipping attempt to perform v3 asset migration: WMDisableV3AssetCacheMigration flag set");
        return;
    }
    if (defaults.boolForKey(performedV3MigrationKey).value_or(false)) {
        log.debug("V3 asset migration already performed");
        return;
    }
    const fs::path legacy = environment.legacyAssetCacheURL.empty()
                                ? WexFoundation::AssetLocations::legacyAssetCacheURL()
                                : environment.legacyAssetCacheURL;
    const fs::path current =
        environment.assetCacheURL.empty() ? WexFoundation::AssetLocations::assetCacheURL() : environment.assetCacheURL;
    std::function<void(const fs::path&, const fs::path&)> move = platform::posix::moveItem;
    if (environment.moveItem) move = environment.moveItem;
    // The throwing overload of remove_all is used on purpose: a failure has to arrive as an
    // exception to reach the handler around the removal below.
    std::function<void(const fs::path&)> remove = [](const fs::path& item) { fs::remove_all(item); };
    if (environment.removeItem) remove = environment.removeItem;

    std::error_code error;
    // symlink_status does not follow links, so a symbolic link to a directory counts as no legacy
    // cache. A missing path or a failed status query also ends here, without an exception, and the
    // performed flag is still set below.
    if (!fs::is_directory(fs::symlink_status(legacy, error))) {
        log.debug("Legacy asset cache path doesn't exist or is not a directory, assuming migration not needed. Path: " +
                  legacy.string());
    } else {
        log.notice("Performing v3 asset cache migration");
        // The current folder is kept aside until the old one is in place, so
        // a failed move loses neither.
        std::optional<fs::path> aside;
        try {
            // Also true for a dangling link, since the link itself occupies the name. On a first
            // run with no current folder, aside stays empty and there is nothing to put back or
            // remove.
            if (fs::exists(fs::symlink_status(current, error))) {
                aside = asideName(current);
                // A throw here skips the inner try and goes straight to the outer handler, with
                // the legacy cache not yet touched.
                move(current, *aside);
            }
            try {
                move(legacy, current);
            } catch (...) {
                // Restores the former cache before rethrowing, so the outer handler logs the
                // failure with the old state back in place.
                if (aside) move(*aside, current);
                throw;
            }
            log.notice("V3 asset cache migration finished successfully");
            if (aside) {
                // Has its own handler because the new cache is already in place: a leftover aside
                // folder is logged by its path and does not count as a failed migration.
                try {
                    remove(*aside);
                } catch (const std::exception& failure) {
                    log.error("Could not remove the former asset cache at " + aside->string() + ": " +
                              LodoFoundation::describe(failure));
                }
            }
        } catch (const std::exception& failure) {
            log.error("V3 asset cache migration failed with error: " + LodoFoundation::describe(failure));
        }
    }
    // Set whatever the outcome: a failed migration is not tried again.
    defaults.setValue(true, std::string(performedV3MigrationKey));
}

// The job captures a copy of the folder path and not the manager, so it can finish after the
// manager is gone. The completion may be empty; otherwise it runs on the utility queue with false
// when the move to the trash failed.
void DeviceAssetManager::deleteAssetsDirectory(std::function<void(bool)> completion) {
    logger().debug("deleteAssetsDirectory(completion:)");
    WexFoundation::QueuePresets::utilityConcurrent().async([folder = assetCacheURL_, completion = std::move(completion)] {
        const bool moved = platform::posix::moveToTrash(folder);
        if (!moved) logger().error("Failed to recycle asset cache directory: " + folder.string());
        if (completion) completion(moved);
    });
}

void DeviceAssetManager::registerAsAssetCacheReset() {
    // The manager owns the knowledge through knowledge_, so a strong capture stored there would
    // keep both alive for ever. Needs a manager already owned by a shared_ptr, because
    // weak_from_this is empty before that. Once the manager is gone, the reset answers false at
    // once.
    knowledge_->setAssetCacheReset([weak = weak_from_this()](std::function<void(bool)> done) {
        if (const auto self = weak.lock()) {
            self->deleteAssetsDirectory(std::move(done));
        } else {
            done(false);
        }
    });
}

} // namespace WexCore
