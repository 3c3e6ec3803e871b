#pragma once

// Keeps one downloadable, versioned asset (a RemoteAsset) available to its
// process: the best compatible copy of the built-in fallback and the cached
// download, refreshed from the asset server with entity tags, installed
// through the staging folder and published on every replacement.
//
// LOADING: both copies are decoded at every load; the compatible ones
// (minOSVersion and minAppVersion not above the running ones) compete and
// the highest version wins, the downloaded copy on equal versions; when none
// is compatible the built-in copy is used anyway. An unreadable cached copy
// is removed (left alone in an application extension). A built-in copy that
// cannot be read stops the process: the build is defective.
//
// DOWNLOADING happens only in the helper application and the debug
// applications (ProcessRoles); elsewhere fetchRemoteAsset() logs and calls
// its completion at once. A fetch cancels the one in flight (which ends as
// cancelled and still calls its completion), sends "If-None-Match" with the
// stored entity tag (standard defaults "ETag-<filename>"; dropped first
// when the cached copy is missing), and on a new file: stages it, loads it
// against the built-in copy, fetches and verifies its extra files
// (processAdditionalDownloads) and then moves it into the cache folder, sets
// asset() and publishes it. The entity tag is stored only once the new file
// is in the cache folder, so a failed install is downloaded in full again.
//
// THREADS: asset() and the download in flight are guarded by a lock; asset()
// may be read from any thread. Transfers complete on the asset session's
// delegate queue; extra files are fetched on a utility queue. Publications
// after a fetch, and fetch completions, arrive on the main queue; activate()
// publishes on the caller's thread. Callbacks hold the provider weakly: a
// released provider installs nothing and calls no pending completion.
//
//   auto provider = RemoteAssetProvider<Catalogue>::make(descriptor);
//   auto token = provider->assetUpdated().sink([](const Catalogue& c) { use(c); });
//   provider->activate();     // publishes now; in the helper also refreshes every updateInterval

#include "WexFoundation/Base.hpp"
#include "WexBase/Cancellable.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/ThreadAnnotations.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/RemoteAssets/RemoteAsset.hpp"
#include "WexFoundation/RemoteAssets/RemoteAssetDescriptor.hpp"
#include "platform/log/Logger.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::defaults {
class Defaults;
}
namespace platform::dispatch {
class Clock;
}
namespace platform::http {
class Session;
class DownloadTask;
struct DownloadOutcome;
} // namespace platform::http

namespace WexFoundation {

// What a provider works with; each empty member means the process's own.
struct RemoteAssetProviderEnvironment {
    // Which program this is (the download gate, the read-only extension).
    ProcessRoles roles = ProcessRoles::current();
    // The clock of the periodic refresh (the steady clock).
    platform::dispatch::Clock* clock = nullptr;
    // The asset session (AssetServer::urlSession()) and the plain session of
    // extra files (one of the provider's own).
    platform::http::Session* assetSession = nullptr;
    platform::http::Session* plainSession = nullptr;
    // The bundle whose "AssetSigning" keys check extra files (the framework's).
    std::shared_ptr<const Bundle> signingKeys{};
    // Where entity tags are kept (AssetServer::standardDefaults()).
    platform::defaults::Defaults* defaults = nullptr;
};

// One copy that competes at a load: its source ("local" for the built-in
// copy, "remote" for a downloaded one) and its version facts.
struct AssetCandidate {
    std::string source{};
    std::int64_t version = 0;
    LodoFoundation::SoftwareVersion minAppVersion{};
    LodoFoundation::SoftwareVersion minOSVersion{};
};

// The part of every provider that does not depend on the asset type.
class RemoteAssetProviderBase : public std::enable_shared_from_this<RemoteAssetProviderBase> {
public:
    virtual ~RemoteAssetProviderBase();
    RemoteAssetProviderBase(const RemoteAssetProviderBase&) = delete;
    RemoteAssetProviderBase& operator=(const RemoteAssetProviderBase&) = delete;

    const RemoteAssetDescription& descriptor() const { return description_; }

    // Seconds: the main request and signature requests (10), each extra file (60).
    double timeoutInterval() const;
    void setTimeoutInterval(double seconds);
    double additionalDownloadTimeoutInterval() const;
    void setAdditionalDownloadTimeoutInterval(double seconds);

    // Publishes the current value on this thread, schedules the periodic
    // refresh (helper application only; again on each call) and fetches.
    void activate();
    // One conditional download and, with a new file, its install. The
    // completion runs once on the main queue when the attempt is over (at
    // once on this thread when the process may not download).
    void fetchRemoteAsset(std::function<void()> completion = {});

    // Which of the candidates a load chooses (see LOADING), logging its choice.
    static std::size_t chooseCandidate(const std::vector<AssetCandidate>& candidates, const platform::log::Logger& log);

protected:
    // A chosen value with the facts the install needs, its type erased.
    struct ChosenAsset {
        std::shared_ptr<const void> value;
        std::int64_t version = 0;
        std::vector<RemoteAssetAdditionalDownload> additionalDownloads{};
        // The copy read (cached or staged) existed but could not be decoded.
        bool copyWasUnreadable = false;
    };

    RemoteAssetProviderBase(RemoteAssetDescription description, RemoteAssetProviderEnvironment environment);
    // Registers for the cache-deleted notification (after construction, as
    // it holds the provider weakly).
    void observeCacheDeletion();

    const platform::log::Logger& logger() const { return logger_; }
    const RemoteAssetProviderEnvironment& environment() const { return environment_; }
    // The session that fetches extra files: the environment's, else the provider's own.
    platform::http::Session& plainSession() const { return *plainSession_; }
    // Reads and decodes a copy (`decode` throws when it cannot); false when
    // there is none or it is unreadable. An unreadable copy is logged and
    // removed (kept in an extension), and `unreadable` set. Throws the
    // removal's error when it cannot be removed.
    bool readCopy(const std::filesystem::path& path, const std::function<void(const WexBase::Data&)>& decode,
                  bool& unreadable) const;
    // Reads the built-in copy; throws when it cannot.
    WexBase::Data readBuiltinCopy() const;
    [[noreturn]] void stopForUnreadableBuiltinCopy(const std::exception_ptr& error) const;

    virtual ChosenAsset loadBestAssetErased(bool fromStaging) const = 0;
    virtual ChosenAsset builtinAssetErased() const = 0;
    // Sets asset() and publishes it on the main queue.
    virtual void adoptAsset(const std::shared_ptr<const void>& value) = 0;
    // Sends the current value: here (activate) or on the main queue.
    virtual void publishCurrentAsset(bool onMainQueue) = 0;

private:
    struct State;
    class AdditionalDownloads;

    bool canFetchRemoteAsset() const;
    void finishDownload(const platform::http::DownloadOutcome& outcome, const platform::http::DownloadTask* task,
                        const std::function<void()>& completion);
    void installDownloadedAsset(const std::filesystem::path& file, std::optional<std::string> entityTag);
    void promoteStagedAsset(const ChosenAsset& chosen, const std::filesystem::path& stagedFile,
                            const std::optional<std::string>& entityTag);
    void storeEntityTag(const std::optional<std::string>& entityTag);
    void processAdditionalDownloads(const ChosenAsset& chosen, std::function<void(std::exception_ptr)> completion);
    void scheduleRefresh();
    std::string entityTagKey() const { return "ETag-" + description_.filename; }

protected:
    // Moves one staged file (or folder) into the cache folder, replacing
    // what is there; signature files stay staged. Throws on failure.
    void promoteStagedFile(const std::string& name) const;

private:
    const RemoteAssetDescription description_;
    const RemoteAssetProviderEnvironment environment_;
    const std::unique_ptr<platform::http::Session> ownPlainSession_;
    platform::http::Session* const plainSession_;
    const platform::log::Logger logger_;
    std::unique_ptr<State> state_;
};

template <RemoteAsset Asset>
class RemoteAssetProvider final : public RemoteAssetProviderBase {
public:
    // Loads the best local copy; no network. See LOADING for the failures.
    static std::shared_ptr<RemoteAssetProvider> make(RemoteAssetDescriptor<Asset> descriptor,
                                                     RemoteAssetProviderEnvironment environment = {}) {
        std::shared_ptr<RemoteAssetProvider> provider(
            new RemoteAssetProvider(std::move(descriptor), std::move(environment)));
        provider->observeCacheDeletion();
        return provider;
    }

    // The current value; any thread.
    Asset asset() const {
        WexBase::UnfairLockGuard guard(assetLock_);
        return *asset_;
    }
    // Values sent after subscribing: at activate() and after each install.
    Publisher<Asset> assetUpdated() const { return assetUpdatedSubject_.publisher(); }

    // The loader on the cached copy; changes nothing of asset() and publishes
    // nothing. Throws when the built-in copy cannot be read, or an unreadable
    // cached copy cannot be removed.
    Asset loadAsset() const { return *std::static_pointer_cast<const Asset>(loadBestAssetErased(false).value); }

private:
    RemoteAssetProvider(RemoteAssetDescriptor<Asset> descriptor, RemoteAssetProviderEnvironment environment)
        : RemoteAssetProviderBase(std::move(descriptor), std::move(environment)) {
        std::shared_ptr<const void> first;
        try {
            first = loadBestAssetErased(false).value;
        } catch (...) {
            // A cached copy that can be neither decoded nor removed leaves the
            // built-in copy, which must be readable.
            first = builtinAssetErased().value;
        }
        asset_ = std::static_pointer_cast<const Asset>(first);
    }

    static Asset decodeAsset(const WexBase::Data& bytes) { return Coding::fromPropertyList<Asset>(bytes); }

    static ChosenAsset chosen(std::shared_ptr<const Asset> value, bool unreadable) {
        ChosenAsset result{nullptr, value->version, remoteAssetAdditionalDownloads(*value), unreadable};
        result.value = std::move(value);
        return result;
    }

    ChosenAsset builtinAssetErased() const override {
        try {
            return chosen(std::make_shared<const Asset>(decodeAsset(readBuiltinCopy())), false);
        } catch (...) {
            stopForUnreadableBuiltinCopy(std::current_exception());
        }
    }

    ChosenAsset loadBestAssetErased(bool fromStaging) const override {
        const auto path = fromStaging ? descriptor().stagedAssetURL() : descriptor().cachedAssetURL();
        std::optional<Asset> remote;
        bool unreadable = false;
        readCopy(path, [&remote](const WexBase::Data& data) { remote = decodeAsset(data); }, unreadable);
        auto builtin = std::make_shared<const Asset>(decodeAsset(readBuiltinCopy()));
        std::vector<AssetCandidate> candidates{{"local", builtin->version, builtin->minAppVersion, builtin->minOSVersion}};
        if (remote) candidates.push_back({"remote", remote->version, remote->minAppVersion, remote->minOSVersion});
        if (chooseCandidate(candidates, logger()) == 0) return chosen(std::move(builtin), unreadable);
        return chosen(std::make_shared<const Asset>(std::move(*remote)), unreadable);
    }

    void adoptAsset(const std::shared_ptr<const void>& value) override {
        auto typed = std::static_pointer_cast<const Asset>(value);
        {
            WexBase::UnfairLockGuard guard(assetLock_);
            asset_ = typed;
        }
        publishOnMainQueue(typed);
    }

    void publishCurrentAsset(bool onMainQueue) override {
        std::shared_ptr<const Asset> current;
        {
            WexBase::UnfairLockGuard guard(assetLock_);
            current = asset_;
        }
        if (onMainQueue) {
            publishOnMainQueue(current);
        } else {
            assetUpdatedSubject_.send(*current);
        }
    }

    void publishOnMainQueue(std::shared_ptr<const Asset> value) const;

    mutable WexBase::UnfairLock assetLock_;
    std::shared_ptr<const Asset> asset_ WEX_GUARDED_BY(assetLock_);
    Subject<Asset> assetUpdatedSubject_;
};

namespace detail {
// Runs work on the process's main queue.
void runOnMainQueue(std::function<void()> work);
} // namespace detail

template <RemoteAsset Asset>
void RemoteAssetProvider<Asset>::publishOnMainQueue(std::shared_ptr<const Asset> value) const {
    detail::runOnMainQueue([subject = assetUpdatedSubject_, value = std::move(value)] { subject.send(*value); });
}

} // namespace WexFoundation
