#pragma once

// Notices when the asset cache folder ("Assets") is deleted or moved away,
// makes it again at once and tells every process: the notification
// "assetCacheFolderDeletedNotification" on this process's notification
// centre and, for other processes, through platform/notify, so that the
// remote asset providers fetch their assets again.
//
// GUARANTEES
// - Acts only in the helper application and the debug applications; in any
//   other process startMonitoring() does nothing and logs nothing.
// - An inotify watch (platform::posix::FileWatcher) on the folder that holds
//   "Assets" reports its deletion, its move away, its creation and the end of
//   the watched folder itself; every report is checked on the main queue.
// - A check finds "Assets" missing: with the standard defaults' Boolean
//   "WMDisableAssetCacheMonitor" set it logs and does nothing more (the watch
//   stays); otherwise it stops watching, makes the folder with its missing
//   parents, posts once locally and once through platform/notify, and arms
//   the watch again on a later turn of the main queue (also when the parent
//   folder had gone with it).
// - There is no stop: the monitor watches for the rest of its life.
//
//   auto monitor = AssetCacheMonitor::make();
//   monitor->startMonitoring();
//
// Log lines go to the unified log, subsystem <vendor prefix>.WexCore,
// category "AssetCacheMonitor".

#include "WexFoundation/Host/WexloProcess.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/ThreadAnnotations.hpp"
#include "WexBase/UnfairLock.hpp"

#include <filesystem>
#include <memory>
#include <string_view>

namespace platform::defaults {
class Defaults;
}
namespace platform::dispatch {
class NotificationCenter;
}
namespace platform::log {
class Logger;
}
namespace platform::notify {
class NotifyCenter;
}
namespace platform::posix {
class FileWatcher;
}

namespace WexCore {

class AssetCacheMonitor : public std::enable_shared_from_this<AssetCacheMonitor> {
public:
    static constexpr std::string_view disableDefaultsKey = "WMDisableAssetCacheMonitor";

    struct Options {
        // Each empty: the process's own.
        std::filesystem::path assetCacheURL{};
        std::optional<WexFoundation::ProcessRoles> roles{};
        platform::defaults::Defaults* standardDefaults = nullptr;
        platform::dispatch::NotificationCenter* notificationCenter = nullptr;
        // Where other processes are told; none: they are not (a line says
        // so). Only the processes that act (above) need one.
        std::shared_ptr<platform::notify::NotifyCenter> notifyCenter{};
    };

    static std::shared_ptr<AssetCacheMonitor> make();
    static std::shared_ptr<AssetCacheMonitor> make(Options options);
    ~AssetCacheMonitor();
    AssetCacheMonitor(const AssetCacheMonitor&) = delete;
    AssetCacheMonitor& operator=(const AssetCacheMonitor&) = delete;

    // The folder that holds the asset cache folder.
    const std::filesystem::path& cachesFolderURL() const { return cachesFolderURL_; }

    // Starts watching (helper and debug applications only). Call once.
    void startMonitoring();

    static const platform::log::Logger& logger();

private:
    explicit AssetCacheMonitor(Options options);
    // Watches the caches folder; false when it cannot be watched.
    bool arm();
    void checkForCacheFolderDeletion();
    bool isDisabled() const;

    const Options options_;
    const std::filesystem::path assetCacheURL_;
    const std::filesystem::path cachesFolderURL_;
    std::shared_ptr<platform::posix::FileWatcher> watcher_;
    WexBase::UnfairLock lock_;
    WexBase::Cancellable watch_ WEX_GUARDED_BY(lock_);
};

} // namespace WexCore
