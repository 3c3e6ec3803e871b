/*
 * Keeps the asset cache folder in existence by watching its parent folder. An event there leads
 * through the main queue to checkForCacheFolderDeletion(), which makes a lost folder again, tells
 * this process and then the others, and queues arm() for a fresh watch. watch_ is the state shared
 * between these steps and is reached under lock_.
 */
#include "WexCore/DeviceAssets/AssetCacheMonitor.hpp"

#include "WexFoundation/RemoteAssets/AssetLocations.hpp"
#include "WexFoundation/RemoteAssets/AssetServer.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/log/Logger.hpp"
#include "platform/notify/NotifyCenter.hpp"
#include "platform/posix/FileWatcher.hpp"

#include <system_error>

namespace fs = std::filesystem;

namespace WexCore {

namespace {

fs::path assetCacheLocation(const AssetCacheMonitor::Options& options) {
    return options.assetCacheURL.empty() ? WexFoundation::AssetLocations::assetCacheURL() : options.assetCacheURL;
}

} // namespace

const platform::log::Logger& AssetCacheMonitor::logger() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"), "AssetCacheMonitor");
    return logger;
}

std::shared_ptr<AssetCacheMonitor> AssetCacheMonitor::make() { return make(Options{}); }

std::shared_ptr<AssetCacheMonitor> AssetCacheMonitor::make(Options options) {
    // Shared ownership is required: without it weak_from_this() in arm() is empty and events are
    // dropped.
    return std::shared_ptr<AssetCacheMonitor>(new AssetCacheMonitor(std::move(options)));
}

// Each initializer reads the member before it, so the class must declare these three in the same
// order.
AssetCacheMonitor::AssetCacheMonitor(Options options)
    : options_(std::move(options)),
      assetCacheURL_(assetCacheLocation(options_)),
      cachesFolderURL_(assetCacheURL_.parent_path()) {}

// The token is moved out under the lock but ends after the guard is gone, so cancelling does not
// run with lock_ held.
AssetCacheMonitor::~AssetCacheMonitor() {
    WexBase::Cancellable watch;
    {
        WexBase::UnfairLockGuard guard(lock_);
        watch = std::move(watch_);
    }
}

bool AssetCacheMonitor::isDisabled() const {
    auto& defaults = options_.standardDefaults ? *options_.standardDefaults : platform::defaults::Defaults::standard();
    return defaults.boolForKey(disableDefaultsKey).value_or(false);
}

void AssetCacheMonitor::startMonitoring() {
    const auto roles = options_.roles.value_or(WexFoundation::ProcessRoles::current());
    if (!roles.wexloHelper && !roles.wexDebugApp && !roles.audioDebugApp) return;
    logger().debug("Monitoring caches URL at " + cachesFolderURL_.string());
    // arm() uses watcher_ unchecked, so it must be set first; a repeated start reuses it.
    if (!watcher_) watcher_ = platform::posix::FileWatcher::start();
    arm();
}

bool AssetCacheMonitor::arm() {
    std::weak_ptr<AssetCacheMonitor> weak = weak_from_this();
    const std::string name = assetCacheURL_.filename().string();
    WexBase::Cancellable watch;
    try {
        using platform::posix::FileEvents;
        // The handler holds the monitor weakly, as the monitor owns the watch and a strong pointer
        // would keep both alive.
        watch = watcher_->watch(
            cachesFolderURL_, FileEvents::created | FileEvents::removed | FileEvents::movedOut | FileEvents::movedIn,
            [weak, name](const platform::posix::FileEvent& event) {
                // The folder itself (empty name: its watch ended), or "Assets" inside it.
                const bool concernsCache = event.name.empty() || event.name == name;
                if (!concernsCache) return;
                // The check ends the watch, so it runs in a later main-queue block and not inside
                // the watch's own handler.
                platform::dispatch::mainQueue().async([weak] {
                    if (const auto self = weak.lock()) self->checkForCacheFolderDeletion();
                });
            });
    } catch (const std::exception& error) {
        logger().error("Cannot watch " + cachesFolderURL_.string() + ": " + error.what());
        return false;
    }
    WexBase::UnfairLockGuard guard(lock_);
    watch_ = std::move(watch);
    return true;
}

void AssetCacheMonitor::checkForCacheFolderDeletion() {
    std::error_code error;
    // The disk decides, not the kind of event. When one deletion queues two checks, the first
    // makes the folder again and the second returns here, so the notice is not repeated.
    if (fs::exists(assetCacheURL_, error)) return;
    logger().debug("Asset cache folder was deleted");
    // This return comes before the watch is dropped, so later events are still checked and
    // clearing the setting takes effect without a restart.
    if (isDisabled()) {
        logger().debug("Skip re-creating asset cache directory because WMDisableAssetCacheMonitor is set");
        return;
    }
    {
        // Ended before the folder is made, so this watch does not report the monitor's own change;
        // the inner scope releases the lock first.
        WexBase::Cancellable old;
        {
            WexBase::UnfairLockGuard guard(lock_);
            old = std::move(watch_);
        }
    }
    WexFoundation::AssetLocations::createRootCachesDirectoryIfNeeded(assetCacheURL_);
    auto& center =
        options_.notificationCenter ? *options_.notificationCenter : platform::dispatch::NotificationCenter::defaultCenter();
    center.post(std::string(WexFoundation::kAssetCacheFolderDeletedNotification));
    if (!options_.notifyCenter) {
        logger().error("No notify center: other processes are not told that the asset cache folder was made again");
    } else {
        // A failed post is just logged, so that the watch below is still renewed.
        try {
            options_.notifyCenter->post(std::string(WexFoundation::kAssetCacheFolderDeletedNotification));
        } catch (const platform::notify::NotifyError&) {
            logger().error("Could not post assetCacheFolderDeletedNotification to other processes");
        }
    }
    // watch_ is empty from here until this block runs. A new watch is also what restores
    // monitoring when the old one ended along with the parent folder.
    std::weak_ptr<AssetCacheMonitor> weak = weak_from_this();
    platform::dispatch::mainQueue().async([weak] {
        if (const auto self = weak.lock()) self->arm();
    });
}

} // namespace WexCore
