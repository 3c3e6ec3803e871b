/*
 * Finds, downloads and installs device artwork and hands it out as bundles. A request becomes a
 * query, the catalogue picks an entry with colour fallbacks, and the entry's folder in the asset
 * cache tells whether it is installed; a fetched archive passes through a private folder to the
 * installer. The manifests in use and the bundle cache are guarded by lock_; readers copy a
 * pointer to an unchanging manifest and search it unlocked. The constructor loads the manifests;
 * activate() must follow for updates to arrive. Asynchronous steps hold the manager weakly, so a
 * pending download doesn't keep it alive.
 */
#include "WexCore/DeviceAssets/DeviceAssetManager.hpp"

#include "WexCore/DeviceAssets/AssetCacheMonitor.hpp"
#include "WexCore/DeviceAssets/AssetDownloader.hpp"
#include "WexCore/DeviceAssets/AssetInstaller.hpp"
#include "WexCore/DeviceAssets/DeviceAssetDescriptors.hpp"
#include "WexCore/DeviceAssets/DeviceLoopLookups.hpp"
#include "WexCore/DeviceAssets/ModernDeviceBundle.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/RemoteAssets/AssetLocations.hpp"
#include "WexFoundation/RemoteAssets/AssetServer.hpp"
#include "WexFoundation/RemoteAssets/RemoteAssetProvider.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"
#include "platform/posix/MoveItem.hpp"

#include <fmt/format.h>

#include <future>
#include <system_error>

template <>
struct WexFoundation::Coding::RecordFields<WexCore::DeviceAssetManager::PrefetchRequest> {
    using R = WexCore::DeviceAssetManager::PrefetchRequest;
    // Encoding, decoding and the hash at the end all read this table, so a new member needs a row
    // here.
    static constexpr auto table = fields(field("model", &R::model), field("colorCode", &R::colorCode));
};

namespace fs = std::filesystem;

namespace WexCore {

using PrefetchRequest = DeviceAssetManager::PrefetchRequest;

std::string PrefetchRequest::description() const {
    return fmt::format("PrefetchRequest(model: \"{}\", colorCode: {})", model, colorCode);
}

void PrefetchRequest::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

PrefetchRequest PrefetchRequest::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<PrefetchRequest>(decoder);
}

std::string DeviceAssetManager::Variant::description() const {
    return fmt::format("(code: {}, name: \"{}\")", code, name);
}

namespace {

// A download's private folder, removed when the last step that uses it is over.
struct PrivateFolder {
    explicit PrivateFolder(fs::path made) : path(std::move(made)) {}
    // A copy would delete the folder while the other owner still uses it; sharing goes through a
    // shared_ptr instead.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    fs::path path;
    ~PrivateFolder() {
        // A destructor must not throw, so a failed removal is passed over and the folder may stay
        // behind.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

bool pathExists(const fs::path& path) {
    // With an error_code the check doesn't throw; a path that can't be examined counts as absent.
    std::error_code error;
    return fs::exists(path, error);
}

// Turns any exception from the provider into a log line and a default-constructed manifest, so the
// constructor that calls this can go on.
template <class Asset>
Asset loadOrEmpty(const std::shared_ptr<WexFoundation::RemoteAssetProvider<Asset>>& provider, const char* what) {
    try {
        return provider->loadAsset();
    } catch (...) {
        // Artwork is not worth the process: go on without it.
        DeviceAssetManager::logger().error(std::string("Failed to load ") + what + ": " +
                                           LodoFoundation::describe(std::current_exception()));
        return Asset{};
    }
}

} // namespace

// The downloads of one prefetch that wait for a slot.
struct DeviceAssetManager::PrefetchLine {
    // Guards the two fields below, which several download callbacks may touch at once. Each
    // prefetchAssets call makes a line of its own, so the limit holds per call: with a limit of 2,
    // two calls can run 4 downloads together.
    WexBase::UnfairLock lock;
    std::deque<SharingDeviceAsset> waiting WEX_GUARDED_BY(lock);
    std::size_t running WEX_GUARDED_BY(lock) = 0;
};

const platform::log::Logger& DeviceAssetManager::logger() {
    static const platform::log::Logger logger(WexFoundation::assetManagementLogSubsystem(), "DeviceAssetManager");
    return logger;
}

const WexFoundation::DiskLog& DeviceAssetManager::diskLog() {
    static const WexFoundation::DiskLog log = CoreDiskLog::deviceAssets().prefixed("DeviceAssetManager");
    return log;
}

std::shared_ptr<WexFoundation::RemoteAssetProvider<AssetManifest>> DeviceAssetManager::sharingDeviceAssetsProvider() {
    // One provider for the process: managers made without a provider of their own share it.
    static const auto provider = WexFoundation::RemoteAssetProvider<AssetManifest>::make(sharingDeviceAssetsDescriptor());
    return provider;
}

std::shared_ptr<WexFoundation::RemoteAssetProvider<DeviceLoopManifest>> DeviceAssetManager::deviceLoopManifestProvider() {
    static const auto provider =
        WexFoundation::RemoteAssetProvider<DeviceLoopManifest>::make(deviceLoopManifestDescriptor());
    return provider;
}

// Fills each unset option with its default before the object exists. A shared_ptr must own the
// manager, because weak_from_this() would otherwise be empty and the callbacks would find no
// manager.
std::shared_ptr<DeviceAssetManager> DeviceAssetManager::make(
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge, Options options) {
    if (!options.sharingDeviceAssetsProvider) options.sharingDeviceAssetsProvider = sharingDeviceAssetsProvider();
    if (!options.deviceLoopManifestProvider) options.deviceLoopManifestProvider = deviceLoopManifestProvider();
    if (options.assetCacheURL.empty()) options.assetCacheURL = WexFoundation::AssetLocations::assetCacheURL();
    if (options.temporaryDirectory.empty()) options.temporaryDirectory = fs::temp_directory_path();
    // Zero would start nothing: startPrefetches stops when running >= the limit, and 0 >= 0 holds
    // on the first pass.
    if (options.maximumConcurrentDownloads == 0) options.maximumConcurrentDownloads = 1;
    return std::shared_ptr<DeviceAssetManager>(new DeviceAssetManager(std::move(knowledge), std::move(options)));
}

// Loads the loop manifest in the initializer list and the catalogue in the body; a failed load
// leaves an empty one. Each is then held twice, as the published value and as the const snapshot
// that look-ups use under lock_.
DeviceAssetManager::DeviceAssetManager(std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge, Options options)
    : knowledge_(std::move(knowledge)), options_(std::move(options)),
      assetCacheURL_(options_.assetCacheURL),
      manifest_(std::nullopt),
      deviceLoopManifest_(loadOrEmpty(options_.deviceLoopManifestProvider, "device loop manifest")) {
    auto loaded = loadOrEmpty(options_.sharingDeviceAssetsProvider, "device asset manifest");
    // Nothing is announced yet: nobody can have subscribed.
    manifest_.set(loaded);
    WexBase::UnfairLockGuard guard(lock_);
    catalogue_ = std::make_shared<const AssetManifest>(std::move(loaded));
    loopManifest_ = std::make_shared<const DeviceLoopManifest>(deviceLoopManifest_.value());
    downloader_ = options_.downloader;
    installer_ = options_.installer;
    monitor_ = options_.monitor;
}

DeviceAssetManager::~DeviceAssetManager() {
    // Declared before the guard and so destroyed after it: the subscriptions are cancelled once
    // lock_ is released.
    std::vector<WexBase::Cancellable> tokens;
    WexBase::UnfairLockGuard guard(lock_);
    tokens.swap(cancellables_);
}

AssetDownloader& DeviceAssetManager::downloader() {
    // Made on first use under the lock, so two threads can't each make one. The reference outlasts
    // the guard because the member keeps the downloader.
    WexBase::UnfairLockGuard guard(lock_);
    if (!downloader_) downloader_ = AssetDownloader::make();
    return *downloader_;
}

AssetInstaller& DeviceAssetManager::installer() {
    WexBase::UnfairLockGuard guard(lock_);
    if (!installer_) installer_ = AssetInstaller::make();
    return *installer_;
}

// Starts updates and monitoring once; later calls return at the flag. The handlers are subscribed
// before the providers are activated, so an update that activation brings isn't missed.
void DeviceAssetManager::activate() {
    std::shared_ptr<AssetCacheMonitor> monitor;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (activated_) return;
        activated_ = true;
        if (!monitor_) monitor_ = AssetCacheMonitor::make({.assetCacheURL = assetCacheURL_});
        monitor = monitor_;
    }
    // The tokens live in this object, so a strong pointer in the handlers could make the manager
    // keep itself alive.
    std::weak_ptr<DeviceAssetManager> weak = weak_from_this();
    // Subscribing happens without the lock, since both handlers take lock_ themselves.
    auto catalogueToken = options_.sharingDeviceAssetsProvider->assetUpdated().sink([weak](const AssetManifest& value) {
        if (const auto self = weak.lock()) self->receiveManifest(value);
    });
    auto loopToken =
        options_.deviceLoopManifestProvider->assetUpdated().sink([weak](const DeviceLoopManifest& value) {
            const auto self = weak.lock();
            if (!self) return;
            diskLog().log([&] { return "Activating device loop manifest version " + std::to_string(value.version); });
            {
                WexBase::UnfairLockGuard guard(self->lock_);
                // The snapshot is replaced before the value is published, so an observer that
                // looks up loop metrics in response gets the new manifest.
                self->loopManifest_ = std::make_shared<const DeviceLoopManifest>(value);
            }
            self->deviceLoopManifest_.set(value);
        });
    {
        WexBase::UnfairLockGuard guard(lock_);
        cancellables_.push_back(std::move(catalogueToken));
        cancellables_.push_back(std::move(loopToken));
    }
    options_.sharingDeviceAssetsProvider->activate();
    options_.deviceLoopManifestProvider->activate();
    monitor->startMonitoring();
}

// Takes over a new catalogue unless it is empty, since an empty one would wipe out the entries in
// use.
void DeviceAssetManager::receiveManifest(const AssetManifest& manifest) {
    if (manifest.assets().empty()) {
        logger().debug(fmt::format("Not activating manifest with version {} because it's empty", manifest.version));
        return;
    }
    {
        WexBase::UnfairLockGuard guard(lock_);
        catalogue_ = std::make_shared<const AssetManifest>(manifest);
        // The kept bundles were matched against the old catalogue. A query may now lead to another
        // entry, for instance its exact colour where a fallback stood in.
        bundleCache_.clear();
    }
    // Published outside the lock, because an observer may call back into the manager and need
    // lock_.
    manifest_.set(manifest);
}

void DeviceAssetManager::fetchManifest(std::function<void()> completion) {
    options_.sharingDeviceAssetsProvider->fetchRemoteAsset(std::move(completion));
}

std::string DeviceAssetManager::effectiveModel(const std::string& model) const {
    return knowledge_->effectiveModel(model);
}

AssetQuery DeviceAssetManager::query(const std::string& model, std::int64_t colorCode) const {
    // The optional fields stay unset and accept any entry, while the false engagement flag shuts
    // engagement artwork out.
    return AssetQuery{.compatibilityVersion = SharingDeviceAsset::transparentAssetVersion,
                      .model = model,
                      .color = colorCode,
                      .isForEngagement = false};
}

fs::path DeviceAssetManager::entryFolder(const SharingDeviceAsset& asset) const {
    // Model X9 in colour 1 gives X9_CL1. The name comes from the entry that matched, so a request
    // for colour 7 answered with colour 1 uses that same folder.
    return assetCacheURL_ / (asset.model + "_CL" + std::to_string(asset.color));
}

std::size_t DeviceAssetManager::bundleCacheCount() const {
    WexBase::UnfairLockGuard guard(lock_);
    return bundleCache_.size();
}

// Answers from what is installed and doesn't wait for a download. On a miss it can start one, but
// still returns null; a later call finds the bundle once its folder is installed.
DeviceAssetManager::Bundle DeviceAssetManager::deviceBundle(const std::string& model, std::int64_t colorCode,
                                                            bool runBackgroundDownloadIfNeeded) {
    // exchange returns the previous value, so one call logs this even when several threads arrive
    // together.
    if (!loggedAssetVersionOnce_.exchange(true)) logger().debug(fmt::format("Using v{} assets", SharingDeviceAsset::transparentAssetVersion));
    auto bundle = installedBundle(query(effectiveModel(model), colorCode));
    if (bundle || !runBackgroundDownloadIfNeeded) return bundle;
    logger().debug("Will fetch and cache device bundle for " + model);
    downloadBundleInBackground(model, colorCode);
    return nullptr;
}

// Looks in the bundle cache, then in the catalogue and on disk. Misses and bundles that fail to
// load aren't cached, so a later call tries again and notices a finished installation by itself.
DeviceAssetManager::Bundle DeviceAssetManager::installedBundle(const AssetQuery& query) {
    Bundle cached;
    std::string described;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (const auto found = bundleCache_.find(query); found != bundleCache_.end()) {
            cached = found->second.bundle;
            described = found->second.queryDescription;
        }
    }
    if (cached) {
        if (pathExists(cached->bundleURL())) {
            logger().debug("Found cached bundle for " + described);
            return cached;
        }
        // Its folder went (a reset, a user): search again.
        WexBase::UnfairLockGuard guard(lock_);
        // The lock was free in between, so another thread may have stored a fresh bundle under
        // this query; only the stale one may be erased.
        if (const auto found = bundleCache_.find(query); found != bundleCache_.end() && found->second.bundle == cached) {
            bundleCache_.erase(found);
        }
    }
    const auto entry = asset(query);
    if (!entry) {
        logger().debug("Asset not found for " + query.description());
        return nullptr;
    }
    const fs::path folder = entryFolder(*entry);
    if (!AssetInstaller::isInstalled(folder)) {
        logger().debug("No asset exists at " + folder.string());
        return nullptr;
    }
    auto bundle = ModernDeviceBundle::fromAssetDataURL(folder);
    if (!bundle) {
        logger().fault("Failed to initialize bundle from " + folder.string());
        return nullptr;
    }
    auto description = query.description();
    WexBase::UnfairLockGuard guard(lock_);
    // Kept under the query as asked, even when a fallback colour was found: colour 7 answered from
    // X9_CL1 is a direct hit next time, without the fallback search.
    bundleCache_[query] = {bundle, std::move(description)};
    return bundle;
}

// The plain catalogue look-up, without colour fallback. The copied pointer keeps the catalogue
// alive and unchanged if receiveManifest swaps in another during the search.
std::optional<SharingDeviceAsset> DeviceAssetManager::matching(const AssetQuery& query) const {
    std::shared_ptr<const AssetManifest> catalogue;
    {
        WexBase::UnfairLockGuard guard(lock_);
        catalogue = catalogue_;
    }
    return catalogue->asset(query);
}

// A kept bundle counts only while its folder exists; otherwise the folder of the matching entry
// decides. Nothing is loaded or added to the cache.
bool DeviceAssetManager::hasInstalledVariant(const AssetQuery& query) const {
    Bundle cached;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (const auto found = bundleCache_.find(query); found != bundleCache_.end()) cached = found->second.bundle;
    }
    if (cached && pathExists(cached->bundleURL())) return true;
    const auto entry = matching(query);
    return entry && AssetInstaller::isInstalled(entryFolder(*entry));
}

// Tries the colour asked for, then 1, then 0, then the model's other variants. If X9 comes only in
// colours 5 and 6, in that order, a query for 7 misses three times; it then gets 6 if that alone
// is installed, and 5 if neither is.
std::optional<SharingDeviceAsset> DeviceAssetManager::asset(const AssetQuery& query) {
    logger().notice("Running asset query " + query.description());
    if (auto found = matching(query)) return found;
    logger().notice("Asset not found for " + query.description() + ", trying alternate");
    // Only the colour changes in this copy; the model, engagement flag and optional fields still
    // bind each fallback.
    auto alternate = query;
    alternate.color = 1;
    if (auto found = matching(alternate)) {
        logger().notice("Found white variant fallback for " + query.model);
        return found;
    }
    alternate.color = 0;
    if (auto found = matching(alternate)) {
        logger().notice("Found black variant fallback for " + query.model);
        return found;
    }
    const auto variants = availableVariants(query.model);
    if (variants.empty()) return std::nullopt;
    // Only kept bundles and installed folders are probed: a full look-up of
    // each variant would run this search again.
    const Variant* chosen = nullptr;
    for (const auto& variant : variants) {
        alternate.color = variant.code;
        if (hasInstalledVariant(alternate)) {
            chosen = &variant;
            logger().debug("No assets found for specific color, using first available downloaded variant as a "
                           "fallback " + variant.description());
            break;
        }
    }
    if (!chosen) {
        // No variant is installed, so the first in catalogue order is taken, which a fetch can
        // then download.
        chosen = &variants.front();
        logger().debug("No assets found for specific color, using first available downloaded as a fallback " +
                       chosen->description());
    }
    alternate.color = chosen->code;
    // This can still find nothing: availableVariants goes by model alone, so it also lists a
    // colour that exists only as engagement artwork, which doesn't fit an ordinary query.
    return matching(alternate);
}

// Keeps file order and duplicates: two entries of one colour give two variants. An entry of colour
// 3 without a name is listed as "3".
std::vector<DeviceAssetManager::Variant> DeviceAssetManager::availableVariants(const std::string& model) {
    const std::string effective = effectiveModel(model);
    std::shared_ptr<const AssetManifest> catalogue;
    {
        WexBase::UnfairLockGuard guard(lock_);
        catalogue = catalogue_;
    }
    std::vector<Variant> variants;
    for (const auto& entry : catalogue->assets()) {
        if (entry.model != effective && entry.model != effective + "-v2") continue;
        variants.push_back({entry.color, entry.variantName.value_or(std::to_string(entry.color))});
    }
    return variants;
}

bool DeviceAssetManager::hasCachedAsset(const WexFoundation::Device& device) {
    return hasCachedAsset(device.model, device.colorCode);
}

// True also for a fallback colour: if the catalogue lacks colour 7 but has an installed colour 1,
// asking for 7 gives true. The false argument keeps the question from starting a download.
bool DeviceAssetManager::hasCachedAsset(const std::string& model, std::int64_t colorCode) {
    return deviceBundle(model, colorCode, false) != nullptr;
}

SplitDeviceLoopMetricsDescriptor DeviceAssetManager::loopMetricsDescriptor(const ModernDeviceBundle& bundle) const {
    std::shared_ptr<const DeviceLoopManifest> manifest;
    {
        WexBase::UnfairLockGuard guard(lock_);
        manifest = loopManifest_;
    }
    // The qualified name reaches the free function; unqualified, the call would find this member
    // instead.
    return WexCore::loopMetricsDescriptor(*manifest, bundle);
}

std::optional<DeviceLoopAssetFiltersDescriptor>
DeviceAssetManager::loopFiltersDescriptor(const ModernDeviceBundle& bundle) const {
    std::shared_ptr<const DeviceLoopManifest> manifest;
    {
        WexBase::UnfairLockGuard guard(lock_);
        manifest = loopManifest_;
    }
    return WexCore::loopFiltersDescriptor(*manifest, bundle);
}

// ---- Fetching and prefetch --------------------------------------------------

void DeviceAssetManager::fetchDeviceBundle(const std::string& model, std::int64_t colorCode,
                                           BundleCompletion completion) {
    fetchDeviceBundle(model, colorCode, std::move(completion), true);
}

// Blocks until the completion has run. After a download that happens on the main queue, so the
// caller must be on another thread: on the main one it would wait for a task that can't start.
DeviceAssetManager::Bundle DeviceAssetManager::fetchDeviceBundle(const std::string& model, std::int64_t colorCode) {
    auto promise = std::make_shared<std::promise<Bundle>>();
    auto answer = promise->get_future();
    // The completion is copied on its way through the callbacks and a promise can't be, hence the
    // shared_ptr.
    fetchDeviceBundle(model, colorCode, [promise](Bundle bundle) { promise->set_value(std::move(bundle)); }, true);
    return answer.get();
}

void DeviceAssetManager::downloadBundleInBackground(const std::string& model, std::int64_t colorCode) {
    // The search is skipped because deviceBundle has just made it. The completion does nothing but
    // must exist, since it is called without a test.
    fetchDeviceBundle(model, colorCode, [](const Bundle&) {}, false);
}

// A bundle already installed, or a request that no entry fits, completes on the calling thread
// before this returns. The outcome of a download comes through the main queue, and a null bundle
// means failure.
void DeviceAssetManager::fetchDeviceBundle(const std::string& model, std::int64_t colorCode,
                                           BundleCompletion completion, bool findExisting) {
    if (findExisting) {
        if (auto bundle = deviceBundle(model, colorCode, false)) {
            logger().debug(fmt::format("Found existing bundle for {} ({})", model, colorCode));
            completion(std::move(bundle));
            return;
        }
    }
    const std::string effective = effectiveModel(model);
    logger().debug(fmt::format("Couldn't find device bundle for {} ({}), downloading", effective, colorCode));
    // The entry may be of a fallback colour; it is then that colour which is downloaded and
    // installed.
    const auto entry = asset(query(effective, colorCode));
    if (!entry) {
        logger().error(fmt::format("Asset not found for download request {} ({})", effective, colorCode));
        completion(nullptr);
        return;
    }
    const auto answerLater = [completion](Bundle bundle) {
        platform::dispatch::mainQueue().async([completion, bundle = std::move(bundle)] { completion(bundle); });
    };
    std::weak_ptr<DeviceAssetManager> weak = weak_from_this();
    download(*entry, [weak, entry = *entry, answerLater](std::optional<fs::path> file, std::exception_ptr error,
                                                         std::shared_ptr<void> folder) {
        const auto self = weak.lock();
        if (!self) return;
        if (!file) {
            logger().error("Asset download failed: " + LodoFoundation::describe(error));
            answerLater(nullptr);
            return;
        }
        logger().debug("Asset downloaded, installing");
        // Handing the folder on keeps the archive on disk while the installer works.
        self->installAsset(entry, *file, folder, [answerLater](const InstallResult& result) {
            if (!result.folder) {
                logger().error("Failed to install asset: " + LodoFoundation::describe(result.error));
                answerLater(nullptr);
                return;
            }
            // This bundle isn't put into bundleCache_; the next deviceBundle call loads and keeps
            // one from the same folder.
            auto bundle = ModernDeviceBundle::fromAssetDataURL(*result.folder);
            if (!bundle) logger().fault("Failed to instantiate bundle");
            answerLater(std::move(bundle));
        });
    });
}

// Gives done a file or an error, together with the private folder if one was made. The receiver
// must hold that pointer as long as it needs the file, since the last release deletes the folder.
void DeviceAssetManager::download(const SharingDeviceAsset& asset, DownloadDone done) {
    std::shared_ptr<PrivateFolder> folder;
    try {
        folder = std::make_shared<PrivateFolder>(
            platform::posix::makeUniqueFolder(options_.temporaryDirectory / "wexlo-asset-"));
    } catch (...) {
        done(std::nullopt, std::current_exception(), nullptr);
        return;
    }
    // A fixed name: the entry's address never becomes a path. A request that
    // joins a transfer in progress gets the file in the first request's
    // folder; each folder goes once whatever holds it is over.
    downloader().download(asset, folder->path / "asset.zip", [folder, done](const AssetDownloader::Result& result) {
        if (!result.download) {
            done(std::nullopt, result.error, folder);
            return;
        }
        done(result.download->fileURL, nullptr, folder);
    });
}

// Reports failures on the thread where they occur and success on the main queue. The completion
// may be empty, as it is for prefetches, so it is tested before each call.
void DeviceAssetManager::installAsset(const SharingDeviceAsset& asset, const fs::path& file,
                                      std::shared_ptr<void> downloadFolder,
                                      std::function<void(const InstallResult&)> completion) {
    const std::string described = asset.debugDescription();
    diskLog().log([&] { return "Installing asset " + described + " from " + file.string(); });
    const fs::path folder = entryFolder(asset);
    try {
        fs::create_directories(assetCacheURL_);
    } catch (const std::exception& error) {
        const std::string why = LodoFoundation::describe(error);
        diskLog().errorLog([&] { return "Error creating directory for asset at " + folder.string() + ": " + why; });
        logger().error(fmt::format("Failed to create directory for asset at {}: {}", folder.string(), why));
        if (completion) completion({.error = std::current_exception()});
        return;
    }
    std::weak_ptr<DeviceAssetManager> weak = weak_from_this();
    // downloadFolder is captured only to be held: releasing it earlier could delete the archive
    // during installation.
    installer().install(asset, file, folder, [weak, described, folder, completion, downloadFolder](std::exception_ptr error) {
        const auto self = weak.lock();
        if (!self) return;
        if (error) {
            const std::string why = LodoFoundation::describe(error);
            diskLog().errorLog([&] { return "Error installing asset " + described + ": " + why; });
            logger().error(fmt::format("Failed to install asset {}: {}", described, why));
            if (completion) completion({.error = error});
            return;
        }
        platform::dispatch::mainQueue().async([described, folder, completion] {
            diskLog().log([&] { return "Asset installed: " + described; });
            logger().debug("didInstallAsset for " + described);
            if (completion) completion({.folder = folder});
        });
    });
}

// Returns nothing both when a bundle is already installed and when no entry fits; only the second
// is logged as an error.
std::optional<SharingDeviceAsset> DeviceAssetManager::prefetchableAsset(const PrefetchRequest& request) {
    if (deviceBundle(request.model, request.colorCode, false)) {
        logger().debug(
            fmt::format("Already have device bundle for {} ({}), skipping prefetch", request.model, request.colorCode));
        return std::nullopt;
    }
    // The model as given: prefetch requests name catalogue models.
    auto entry = asset(query(request.model, request.colorCode));
    if (!entry) logger().error("Asset not found for prefetch request " + request.description());
    return entry;
}

void DeviceAssetManager::prefetchAssets(const std::vector<PrefetchRequest>& requests) {
    logger().debug("prefetchAssets(with:)");
    // Shared with the download callbacks, which can outlive this call.
    auto line = std::make_shared<PrefetchLine>();
    std::size_t count = 0;
    for (const auto& request : requests) {
        if (auto entry = prefetchableAsset(request)) {
            WexBase::UnfairLockGuard guard(line->lock);
            line->waiting.push_back(std::move(*entry));
            ++count;
        }
    }
    if (count == 0) return;
    diskLog().log([&] { return "Prefetching " + std::to_string(count) + " asset(s)"; });
    startPrefetches(line);
}

// Starts waiting downloads until the limit is reached or none is left. With five entries and a
// limit of 2, the first call starts two and returns on its third pass; each finished download
// lowers running and calls this again to start the next.
void DeviceAssetManager::startPrefetches(const std::shared_ptr<PrefetchLine>& line) {
    for (;;) {
        SharingDeviceAsset entry;
        {
            WexBase::UnfairLockGuard guard(line->lock);
            // The test and the increment below share one lock, so two callbacks finishing together
            // can't take the same slot.
            if (line->waiting.empty() || line->running >= options_.maximumConcurrentDownloads) return;
            entry = std::move(line->waiting.front());
            line->waiting.pop_front();
            ++line->running;
        }
        std::weak_ptr<DeviceAssetManager> weak = weak_from_this();
        // The line's lock must be free here: download() calls back at once when it can't make a
        // folder, and the callback takes that lock.
        download(entry, [weak, entry, line](std::optional<fs::path> file, std::exception_ptr error,
                                            std::shared_ptr<void> folder) {
            {
                WexBase::UnfairLockGuard guard(line->lock);
                // The slot is freed when the transfer ends, so installing doesn't count against
                // the limit. Failures free it too, or a failed download would hold its slot for
                // good.
                --line->running;
            }
            const auto self = weak.lock();
            if (!self) return;
            if (!file) {
                const std::string why = LodoFoundation::describe(error);
                diskLog().errorLog([&] { return "Error downloading asset " + entry.debugDescription() + ": " + why; });
            } else {
                // Nobody waits for a prefetch, so there is no completion and the outcome shows
                // only in the logs.
                self->installAsset(entry, *file, folder, {});
            }
            self->startPrefetches(line);
        });
    }
}

} // namespace WexCore

std::size_t std::hash<WexCore::DeviceAssetManager::PrefetchRequest>::operator()(
    const WexCore::DeviceAssetManager::PrefetchRequest& request) const noexcept {
    return WexFoundation::Coding::hashFields(request);
}
