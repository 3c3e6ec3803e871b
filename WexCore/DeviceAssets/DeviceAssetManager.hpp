#pragma once

// The one place through which a process finds the artwork of a headset: the
// device bundle of a model in a colour. It holds the artwork catalogue and
// the device-loop manifest (kept current by their remote asset providers),
// turns a model and colour into a catalogue entry (with colour and variant
// fallbacks), opens that entry's installed bundle in the asset cache folder,
// and downloads and installs missing entries (AssetDownloader,
// AssetInstaller), on request or ahead of need.
//
// GUARANTEES
// - Construction loads both catalogues from disk (built-in or downloaded
//   copy) and downloads nothing; a catalogue that cannot be loaded is
//   replaced by an empty one with an error line.
// - Look-ups never wait for the network. An entry folder is opened only when
//   it holds "presence" (a finished install); opened bundles are kept under
//   the query that asked until a non-empty catalogue arrives, and a kept
//   bundle whose folder is gone is dropped.
// - The variant fallback looks only at kept bundles and installed entry
//   folders of the listed variants, so a look-up never re-enters itself.
// - Download and install results continue on the main queue (a failed
//   install on the installer's queue); fetchDeviceBundle's completion is
//   called exactly once while the manager exists: before the call returns
//   when a bundle is installed or no entry fits, else on the main queue.
// - A prefetch runs at most maximumConcurrentDownloads downloads at once.
// - Every download goes to a fixed name in a private mkdtemp folder of the
//   temporary folder, removed once its install is over.
// - Any thread may call; the manager's state is guarded by its lock, which
//   is never held while it logs, opens a bundle or calls out.
//
//   auto manager = DeviceAssetManager::make(knowledge, {});
//   manager->registerAsAssetCacheReset();
//   manager->activate();
//   auto bundle = manager->deviceBundle("Device8,1", 1, /*runBackgroundDownloadIfNeeded=*/true);
//
// Log lines go to the unified log, subsystem <vendor prefix>.WexCore.AssetManagement,
// category "DeviceAssetManager", and chosen lines to the disk log
// "DeviceAssets" with the prefix "DeviceAssetManager".

#include "WexCore/DeviceAssets/AssetManifest.hpp"
#include "WexCore/DeviceAssets/AssetQuery.hpp"
#include "WexCore/DeviceAssets/DeviceLoopAssetFiltersDescriptor.hpp"
#include "WexCore/DeviceAssets/DeviceLoopManifest.hpp"
#include "WexCore/DeviceAssets/SharingDeviceAsset.hpp"
#include "WexCore/DeviceAssets/SplitDeviceLoopMetricsDescriptor.hpp"

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Concurrency/Published.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/RemoteAssets/RemoteAsset.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/ThreadAnnotations.hpp"
#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::defaults {
class Defaults;
}
namespace platform::log {
class Logger;
}
namespace WexFoundation {
class DeviceKnowledgeManager;
class DiskLog;
struct Device;
template <RemoteAsset Asset>
class RemoteAssetProvider;
} // namespace WexFoundation

namespace WexCore {

class AssetCacheMonitor;
class AssetDownloader;
class AssetInstaller;
class ModernDeviceBundle;

class DeviceAssetManager : public std::enable_shared_from_this<DeviceAssetManager> {
public:
    // A caller's wish to have the artwork of a product type and colour
    // fetched ahead of need.
    struct PrefetchRequest {
        std::string model;
        std::int64_t colorCode = 0;

        static PrefetchRequest make(std::string model, std::int64_t colorCode) { return {std::move(model), colorCode}; }

        // "PrefetchRequest(model: \"X9\", colorCode: 1)", the form in log lines.
        std::string description() const;

        // Keys "model" and "colorCode", both required.
        void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
        static PrefetchRequest decode(WexFoundation::Coding::KeyedDecoder& decoder);

        friend bool operator==(const PrefetchRequest&, const PrefetchRequest&) = default;
    };

    // A colour variant the catalogue lists for a model.
    struct Variant {
        std::int64_t code = 0;
        std::string name;
        // "(code: 1, name: \"White\")".
        std::string description() const;
        friend bool operator==(const Variant&, const Variant&) = default;
    };

    using Bundle = std::shared_ptr<ModernDeviceBundle>;
    using BundleCompletion = std::function<void(Bundle)>;
    // The installed entry folder, or the error.
    struct InstallResult {
        std::optional<std::filesystem::path> folder{};
        std::exception_ptr error{};
    };

    struct Options {
        // Each empty: the process's own.
        std::shared_ptr<WexFoundation::RemoteAssetProvider<AssetManifest>> sharingDeviceAssetsProvider{};
        std::shared_ptr<WexFoundation::RemoteAssetProvider<DeviceLoopManifest>> deviceLoopManifestProvider{};
        std::filesystem::path assetCacheURL{};
        std::filesystem::path temporaryDirectory{};
        // Made on first use when empty.
        std::shared_ptr<AssetDownloader> downloader{};
        std::shared_ptr<AssetInstaller> installer{};
        std::shared_ptr<AssetCacheMonitor> monitor{};
        // Downloads of one prefetch that run at once.
        std::size_t maximumConcurrentDownloads = 4;
    };

    // Over the knowledge (non-null), which names the models whose assets are kept.
    static std::shared_ptr<DeviceAssetManager> make(std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge,
                                                    Options options);
    ~DeviceAssetManager();
    DeviceAssetManager(const DeviceAssetManager&) = delete;
    DeviceAssetManager& operator=(const DeviceAssetManager&) = delete;

    // The process's providers of the two catalogues, made once.
    static std::shared_ptr<WexFoundation::RemoteAssetProvider<AssetManifest>> sharingDeviceAssetsProvider();
    static std::shared_ptr<WexFoundation::RemoteAssetProvider<DeviceLoopManifest>> deviceLoopManifestProvider();

    // The current catalogues and their publishers ($manifest, $deviceLoopManifest).
    std::optional<AssetManifest> manifest() const { return manifest_.value(); }
    WexFoundation::Publisher<std::optional<AssetManifest>> manifestPublisher() const { return manifest_.publisher(); }
    DeviceLoopManifest deviceLoopManifest() const { return deviceLoopManifest_.value(); }
    WexFoundation::Publisher<DeviceLoopManifest> deviceLoopManifestPublisher() const {
        return deviceLoopManifest_.publisher();
    }

    // Follows both providers and starts the cache monitor; only the first call acts.
    void activate();
    // Asks the catalogue's provider to fetch now.
    void fetchManifest(std::function<void()> completion = {});

    // The installed bundle of the model in the colour (with fallbacks). With
    // the flag set, a missing one is downloaded in the background and none
    // is returned now.
    Bundle deviceBundle(const std::string& model, std::int64_t colorCode, bool runBackgroundDownloadIfNeeded);
    // The bundle, downloaded and installed when missing.
    void fetchDeviceBundle(const std::string& model, std::int64_t colorCode, BundleCompletion completion);
    // The same, waiting on the calling thread (never the main queue's own).
    Bundle fetchDeviceBundle(const std::string& model, std::int64_t colorCode);
    // The colour variants the catalogue lists for the model (its effective
    // model, or that followed by "-v2"), in catalogue order.
    std::vector<Variant> availableVariants(const std::string& model);
    // Downloads and installs what the requests miss.
    void prefetchAssets(const std::vector<PrefetchRequest>& requests);
    bool hasCachedAsset(const WexFoundation::Device& device);
    bool hasCachedAsset(const std::string& model, std::int64_t colorCode);

    // The device-loop descriptors of a bundle from the current manifest.
    SplitDeviceLoopMetricsDescriptor loopMetricsDescriptor(const ModernDeviceBundle& bundle) const;
    std::optional<DeviceLoopAssetFiltersDescriptor> loopFiltersDescriptor(const ModernDeviceBundle& bundle) const;

    // The entry folder of a catalogue entry: <asset cache>/<model>_CL<colour>.
    std::filesystem::path entryFolder(const SharingDeviceAsset& asset) const;
    // How many opened bundles are kept.
    std::size_t bundleCacheCount() const;

    static const platform::log::Logger& logger();
    static const WexFoundation::DiskLog& diskLog();

    // ---- Cache migration and reset ----------------------------------------

    // What the one-time migration works with; each empty member is the process's own.
    struct MigrationEnvironment {
        std::optional<WexFoundation::ProcessRoles> roles{};
        platform::defaults::Defaults* groupDefaults = nullptr;
        std::filesystem::path legacyAssetCacheURL{};
        std::filesystem::path assetCacheURL{};
        // Moves an item (platform::posix::moveItem) and removes one; tests inject failures.
        std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)> moveItem{};
        std::function<void(const std::filesystem::path& item)> removeItem{};
    };
    static constexpr std::string_view disableV3MigrationKey = "WMDisableV3AssetCacheMigration";
    static constexpr std::string_view performedV3MigrationKey = "performedV3AssetCacheMigration";

    // The app-group flag "performedV3AssetCacheMigration" (absent: false).
    static bool performedV3AssetCacheMigration();
    static void setPerformedV3AssetCacheMigration(bool performed);
    // Moves the asset cache of older builds (<caches>/<prefix>.WexCore/Assets)
    // into place, once per app group, in the helper application only. The
    // current folder is moved aside first and removed only after the move
    // succeeded (put back otherwise); the flag is set whatever the outcome.
    static void performV3AssetCacheMigrationIfNeeded();
    static void performV3AssetCacheMigrationIfNeeded(const MigrationEnvironment& environment);
    // Moves the asset cache folder to the home trash; the completion gets
    // true when it went, on a utility queue. Used by the knowledge manager's
    // clearCachesAndRedownload.
    void deleteAssetsDirectory(std::function<void(bool)> completion);
    // Makes this manager, held weakly, the asset cache reset of its knowledge
    // (the knowledge sits below the artwork and cannot name it); whoever
    // builds the manager calls it.
    void registerAsAssetCacheReset();

private:
    struct PrefetchLine;

    DeviceAssetManager(std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge, Options options);
    std::string effectiveModel(const std::string& model) const;
    AssetQuery query(const std::string& model, std::int64_t colorCode) const;
    Bundle installedBundle(const AssetQuery& query);
    std::optional<SharingDeviceAsset> asset(const AssetQuery& query);
    std::optional<SharingDeviceAsset> matching(const AssetQuery& query) const;
    // Whether the variant's bundle is kept or its entry folder installed.
    bool hasInstalledVariant(const AssetQuery& query) const;
    void receiveManifest(const AssetManifest& manifest);
    void downloadBundleInBackground(const std::string& model, std::int64_t colorCode);
    void fetchDeviceBundle(const std::string& model, std::int64_t colorCode, BundleCompletion completion,
                           bool findExisting);
    // The downloaded file or the error, on the main queue, with the private
    // folder of the download to keep until the file is used.
    using DownloadDone = std::function<void(std::optional<std::filesystem::path> file, std::exception_ptr error,
                                            std::shared_ptr<void> folder)>;
    void download(const SharingDeviceAsset& asset, DownloadDone done);
    // `downloadFolder` is kept until the install is over.
    void installAsset(const SharingDeviceAsset& asset, const std::filesystem::path& file,
                      std::shared_ptr<void> downloadFolder, std::function<void(const InstallResult&)> completion);
    std::optional<SharingDeviceAsset> prefetchableAsset(const PrefetchRequest& request);
    void startPrefetches(const std::shared_ptr<PrefetchLine>& line);
    AssetDownloader& downloader();
    AssetInstaller& installer();

    const std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge_;
    const Options options_;
    const std::filesystem::path assetCacheURL_;
    WexFoundation::Published<std::optional<AssetManifest>> manifest_;
    WexFoundation::Published<DeviceLoopManifest> deviceLoopManifest_;

    mutable WexBase::UnfairLock lock_;
    std::shared_ptr<const AssetManifest> catalogue_ WEX_GUARDED_BY(lock_);
    std::shared_ptr<const DeviceLoopManifest> loopManifest_ WEX_GUARDED_BY(lock_);
    // Each bundle with its query's description, made once for the log line of a hit.
    struct CachedBundle {
        Bundle bundle;
        std::string queryDescription;
    };
    std::unordered_map<AssetQuery, CachedBundle> bundleCache_ WEX_GUARDED_BY(lock_);
    std::atomic<bool> loggedAssetVersionOnce_{false};
    bool activated_ WEX_GUARDED_BY(lock_) = false;
    std::shared_ptr<AssetDownloader> downloader_ WEX_GUARDED_BY(lock_);
    std::shared_ptr<AssetInstaller> installer_ WEX_GUARDED_BY(lock_);
    std::shared_ptr<AssetCacheMonitor> monitor_ WEX_GUARDED_BY(lock_);
    std::vector<WexBase::Cancellable> cancellables_ WEX_GUARDED_BY(lock_);
};

} // namespace WexCore

template <>
struct std::hash<WexCore::DeviceAssetManager::PrefetchRequest> {
    std::size_t operator()(const WexCore::DeviceAssetManager::PrefetchRequest& request) const noexcept;
};
