#include "WexFoundation/RemoteAssets/RemoteAssetProvider.hpp"

#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"
#include "WexFoundation/LodoFoundation/Path.hpp"
#include "WexFoundation/RemoteAssets/AssetServer.hpp"
#include "WexFoundation/RemoteAssets/AssetSignature.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/http/Session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace WexFoundation {

namespace fs = std::filesystem;

void detail::runOnMainQueue(std::function<void()> work) { platform::dispatch::mainQueue().async(std::move(work)); }

struct RemoteAssetProviderBase::State {
    explicit State(platform::dispatch::Clock clock) : clock(std::move(clock)) {}

    // The refresh timers' clock, held here so that it outlives them.
    platform::dispatch::Clock clock;
    WexBase::UnfairLock lock;
    double timeoutInterval WEX_GUARDED_BY(lock) = 10;
    double additionalDownloadTimeoutInterval WEX_GUARDED_BY(lock) = 60;
    std::shared_ptr<platform::http::DownloadTask> currentDownloadTask WEX_GUARDED_BY(lock);
    Cancellable assetCacheDeletionObserver WEX_GUARDED_BY(lock);
    // The periodic refresh: its armed timer, and a generation that each
    // rescheduling moves on, so that runs of an earlier schedule stop.
    std::optional<platform::dispatch::Clock::TimerId> refreshTimer WEX_GUARDED_BY(lock);
    std::uint64_t refreshGeneration WEX_GUARDED_BY(lock) = 0;
};

namespace {

platform::dispatch::Clock& refreshClock(const RemoteAssetProviderEnvironment& environment) {
    return environment.clock != nullptr ? *environment.clock : platform::dispatch::Clock::steady();
}

platform::defaults::Defaults& entityTagDefaults(const RemoteAssetProviderEnvironment& environment) {
    return environment.defaults != nullptr ? *environment.defaults : AssetServer::standardDefaults();
}

WexBase::Data readAssetBytes(const fs::path& path) { return LodoFoundation::Path(path.string()).mappedIfSafe(); }

bool somethingExistsAt(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

} // namespace

RemoteAssetProviderBase::RemoteAssetProviderBase(RemoteAssetDescription description,
                                                 RemoteAssetProviderEnvironment environment)
    : description_(std::move(description)), environment_(std::move(environment)),
      ownPlainSession_(environment_.plainSession ? nullptr : std::make_unique<platform::http::Session>()),
      plainSession_(environment_.plainSession ? environment_.plainSession : ownPlainSession_.get()),
      logger_(assetManagementLogSubsystem(), description_.providerLogCategory()), state_(std::make_unique<State>(refreshClock(environment_))) {}

RemoteAssetProviderBase::~RemoteAssetProviderBase() {
    Cancellable observer;
    std::optional<platform::dispatch::Clock::TimerId> timer;
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        observer = std::move(state_->assetCacheDeletionObserver);
        timer = state_->refreshTimer;
    }
    observer.cancel();
    // The timer only holds the provider weakly; ending it keeps clocks tidy.
    if (timer) state_->clock.cancel(*timer);
}

double RemoteAssetProviderBase::timeoutInterval() const {
    WexBase::UnfairLockGuard guard(state_->lock);
    return state_->timeoutInterval;
}

void RemoteAssetProviderBase::setTimeoutInterval(double seconds) {
    WexBase::UnfairLockGuard guard(state_->lock);
    state_->timeoutInterval = seconds;
}

double RemoteAssetProviderBase::additionalDownloadTimeoutInterval() const {
    WexBase::UnfairLockGuard guard(state_->lock);
    return state_->additionalDownloadTimeoutInterval;
}

void RemoteAssetProviderBase::setAdditionalDownloadTimeoutInterval(double seconds) {
    WexBase::UnfairLockGuard guard(state_->lock);
    state_->additionalDownloadTimeoutInterval = seconds;
}

void RemoteAssetProviderBase::observeCacheDeletion() {
    std::weak_ptr<RemoteAssetProviderBase> weak = weak_from_this();
    auto token = platform::dispatch::NotificationCenter::defaultCenter().addObserver(
        std::string(kAssetCacheFolderDeletedNotification), nullptr, platform::dispatch::mainQueue(),
        [weak](const platform::dispatch::Notification&) {
            const auto self = weak.lock();
            if (!self) return;
            self->logger_.debug("Asset cache deleted");
            self->fetchRemoteAsset();
        });
    WexBase::UnfairLockGuard guard(state_->lock);
    state_->assetCacheDeletionObserver = std::move(token);
}

// MARK: - Loading

std::size_t RemoteAssetProviderBase::chooseCandidate(const std::vector<AssetCandidate>& candidates,
                                                     const platform::log::Logger& log) {
    const auto& os = LodoFoundation::SoftwareVersion::currentOS();
    const auto& app = LodoFoundation::SoftwareVersion::currentApp();
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!(candidates[i].minOSVersion > os) && !(candidates[i].minAppVersion > app)) kept.push_back(i);
    }
    log.info(fmt::format("Candidate count: {}", kept.size()));
    std::stable_sort(kept.begin(), kept.end(),
                     [&](std::size_t a, std::size_t b) { return candidates[a].version > candidates[b].version; });
    std::size_t best = kept.empty() ? 0 : kept.front();
    if (!kept.empty() && candidates[best].source == "local") {
        const auto remote = std::find_if(kept.begin(), kept.end(),
                                         [&](std::size_t i) { return candidates[i].source != "local"; });
        if (remote != kept.end() && candidates[*remote].version == candidates[best].version) {
            log.info(fmt::format("Both local and remote assets have same version {}, using remote",
                                 candidates[best].version));
            best = *remote;
        }
    }
    log.info(fmt::format("Using asset with version {}", candidates[best].version));
    return best;
}

bool RemoteAssetProviderBase::readCopy(const fs::path& path, const std::function<void(const WexBase::Data&)>& decode,
                                       bool& unreadable) const {
    unreadable = false;
    if (!somethingExistsAt(path)) return false;
    try {
        decode(readAssetBytes(path));
        return true;
    } catch (...) {
        logger_.error("Failed to parse cached asset: " + LodoFoundation::describe(std::current_exception()));
    }
    unreadable = true;
    // An extension only reads the shared folders.
    if (!environment_.roles.appExtension) fs::remove_all(path);
    return false;
}

WexBase::Data RemoteAssetProviderBase::readBuiltinCopy() const { return readAssetBytes(description_.builtinFallbackURL); }

void RemoteAssetProviderBase::stopForUnreadableBuiltinCopy(const std::exception_ptr& error) const {
    const std::string message =
        "Failed to load local \"" + description_.debugName + "\" asset: " + LodoFoundation::describe(error);
    logger_.fault(message);
    std::fprintf(stderr, "Fatal error: %s (WexFoundation/RemoteAssetProvider)\n", message.c_str());
    std::abort();
}

// MARK: - Activation and fetching

bool RemoteAssetProviderBase::canFetchRemoteAsset() const {
    if (environment_.roles.wexloHelper || environment_.roles.wexDebugApp) return true;
    logger_.debug("Not loading remote asset: running outside WexloHelper/WexUIDebug");
    return false;
}

void RemoteAssetProviderBase::activate() {
    logger_.debug("activate()");
    publishCurrentAsset(false);
    if (canFetchRemoteAsset() && !environment_.roles.wexDebugApp) scheduleRefresh();
    fetchRemoteAsset();
}

void RemoteAssetProviderBase::scheduleRefresh() {
    auto& clock = state_->clock;
    std::uint64_t generation = 0;
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        if (state_->refreshTimer) clock.cancel(*state_->refreshTimer);
        state_->refreshTimer.reset();
        generation = ++state_->refreshGeneration;
    }
    logger_.debug(fmt::format("⏱️ Scheduling periodic updates with interval {:.0f}s", description_.updateInterval));

    // Arms the next run of this schedule; each run re-arms when its fetch is over.
    struct Refresh {
        static void arm(const std::weak_ptr<RemoteAssetProviderBase>& weak, std::uint64_t generation) {
            const auto self = weak.lock();
            if (!self) return;
            auto& clock = self->state_->clock;
            const auto interval = std::chrono::duration_cast<platform::dispatch::Clock::Duration>(
                std::chrono::duration<double>(self->description_.updateInterval));
            const auto timer = clock.schedule(clock.now() + interval, [weak, generation] { fire(weak, generation); });
            WexBase::UnfairLockGuard guard(self->state_->lock);
            if (self->state_->refreshGeneration == generation) {
                self->state_->refreshTimer = timer;
            } else {
                clock.cancel(timer);
            }
        }
        static void fire(const std::weak_ptr<RemoteAssetProviderBase>& weak, std::uint64_t generation) {
            const auto self = weak.lock();
            if (!self) return;
            {
                WexBase::UnfairLockGuard guard(self->state_->lock);
                if (self->state_->refreshGeneration != generation) return;
                self->state_->refreshTimer.reset();
            }
            self->logger_.debug("⏱️ Performing scheduled update");
            detail::runOnMainQueue([weak, generation] {
                const auto provider = weak.lock();
                if (!provider) return;
                provider->fetchRemoteAsset([weak, generation] {
                    const auto finished = weak.lock();
                    if (!finished) return;
                    finished->logger_.debug("⏱️ Scheduled update finished");
                    arm(weak, generation);
                });
            });
        }
    };
    Refresh::arm(weak_from_this(), generation);
}

void RemoteAssetProviderBase::fetchRemoteAsset(std::function<void()> completion) {
    if (!canFetchRemoteAsset()) {
        if (completion) completion();
        return;
    }
    std::shared_ptr<platform::http::DownloadTask> previous;
    double timeout = 10;
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        previous = std::exchange(state_->currentDownloadTask, nullptr);
        timeout = state_->timeoutInterval;
    }
    if (previous) previous->cancel();

    auto& defaults = entityTagDefaults(environment_);
    if (!somethingExistsAt(description_.cachedAssetURL())) defaults.removeValue(entityTagKey());

    platform::http::Request request{.url = description_.remoteURL(),
                                    .headers = {},
                                    .timeoutInterval = timeout,
                                    .deadline = platform::http::kSmallDocumentDeadline};
    if (const auto tag = defaults.stringForKey(entityTagKey())) request.headers.set("If-None-Match", *tag);
    logger_.debug("Sending asset request " + request.url);

    auto& session = environment_.assetSession != nullptr ? *environment_.assetSession : AssetServer::urlSession();
    // The task's own address tells its completion whether it is still the one in flight.
    auto taskSlot = std::make_shared<const platform::http::DownloadTask*>(nullptr);
    std::weak_ptr<RemoteAssetProviderBase> weak = weak_from_this();
    auto task = session.downloadTask(
        std::move(request), [weak, taskSlot, completion](const platform::http::DownloadOutcome& outcome) {
            const auto self = weak.lock();
            if (!self) return;
            self->finishDownload(outcome, *taskSlot, completion);
        });
    *taskSlot = task.get();
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        state_->currentDownloadTask = task;
    }
    task->resume();
}

void RemoteAssetProviderBase::finishDownload(const platform::http::DownloadOutcome& outcome,
                                             const platform::http::DownloadTask* task,
                                             const std::function<void()>& completion) {
    std::optional<fs::path> file;
    std::optional<std::string> entityTag;
    if (outcome.error) {
        if (LodoFoundation::isCancellation(outcome.error)) {
            logger_.error("Remote asset fetch cancelled");
        } else {
            logger_.error("Error fetching remote asset: " + LodoFoundation::describe(outcome.error));
        }
    } else if (!outcome.response) {
        logger_.fault("No HTTP response for remote asset update request");
    } else if (outcome.response->statusCode > 399) {
        logger_.error(fmt::format("Error response when downloading remote asset: HTTP {}", outcome.response->statusCode));
    } else if (outcome.response->statusCode == 304) {
        logger_.info("Remote asset file not modified");
    } else {
        entityTag = outcome.response->headers.value("Etag");
        if (!outcome.location) {
            logger_.fault("No file URL in download response for remote asset");
        } else {
            file = outcome.location;
        }
    }

    // The session removes the file when this returns, so the install runs now.
    if (file) installDownloadedAsset(*file, entityTag);
    if (completion) detail::runOnMainQueue(completion);
    WexBase::UnfairLockGuard guard(state_->lock);
    if (state_->currentDownloadTask.get() == task) state_->currentDownloadTask.reset();
}

// MARK: - Install and promotion

void RemoteAssetProviderBase::installDownloadedAsset(const fs::path& file, std::optional<std::string> entityTag) {
    if (environment_.roles.appExtension) {
        logger_.error("Skipping asset install: running in read-only context");
        return;
    }
    logger_.debug("Installing new asset from " + file.string());
    const fs::path staged = description_.stagedAssetURL();
    ChosenAsset chosen;
    try {
        if (somethingExistsAt(staged)) {
            logger_.debug("Removing staged asset file at " + staged.string());
            fs::remove_all(staged);
        }
        fs::copy_file(file, staged);
        chosen = loadBestAssetErased(true);
        // A body that is no asset (empty, corrupt) must not replace the cached copy.
        if (chosen.copyWasUnreadable) {
            std::error_code ignored;
            fs::remove(staged, ignored);
            throw Error("The downloaded asset file could not be decoded.");
        }
    } catch (...) {
        logger_.error("Error installing new asset file: " + LodoFoundation::describe(std::current_exception()));
        return;
    }
    std::weak_ptr<RemoteAssetProviderBase> weak = weak_from_this();
    processAdditionalDownloads(chosen, [weak, chosen, staged, entityTag](std::exception_ptr error) {
        const auto self = weak.lock();
        if (!self) return;
        if (!error) {
            self->promoteStagedAsset(chosen, staged, entityTag);
            return;
        }
        self->logger_.error(fmt::format("Error processing additional downloads for {}: {}", chosen.version,
                                        LodoFoundation::describe(error)));
        self->publishCurrentAsset(true);
    });
}

void RemoteAssetProviderBase::promoteStagedAsset(const ChosenAsset& chosen, const fs::path& stagedFile,
                                                 const std::optional<std::string>& entityTag) {
    try {
        promoteStagedFile(stagedFile.filename().string());
    } catch (...) {
        logger_.error("Failed to promote staged asset at " + stagedFile.string() + ": " +
                      LodoFoundation::describe(std::current_exception()));
        return;
    }
    storeEntityTag(entityTag);
    adoptAsset(chosen.value);
}

void RemoteAssetProviderBase::storeEntityTag(const std::optional<std::string>& entityTag) {
    auto& defaults = entityTagDefaults(environment_);
    if (entityTag) {
        defaults.setValue(Value(*entityTag), entityTagKey());
    } else {
        defaults.removeValue(entityTagKey());
    }
}

void RemoteAssetProviderBase::promoteStagedFile(const std::string& name) const {
    if (AssetSignature::isSignatureFileURL(name)) return;
    const fs::path source = description_.stagedAssetURL().parent_path() / name;
    const fs::path destination = description_.cachedAssetURL().parent_path() / name;
    if (somethingExistsAt(destination)) {
        logger_.debug("Removing installed asset file at " + destination.string());
        fs::remove_all(destination);
    }
    fs::rename(source, destination);
}

} // namespace WexFoundation
