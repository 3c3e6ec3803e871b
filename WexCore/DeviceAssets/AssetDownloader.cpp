/*
 * Fetches the archive of a catalogue entry over HTTP and shares the outcome among all who asked
 * for that entry meanwhile. download() lists the caller as a waiter and starts a transfer only if
 * no equal entry was listed before. When the transfer ends, its callback runs finishTransfer(),
 * which checks the outcome and moves the file. The Result then goes to the main queue, where
 * mainQueueCallTaskWaiters() takes the matching waiters off the list and calls them. That list,
 * guarded by lock_, is the record of what is in progress.
 */
#include "WexCore/DeviceAssets/AssetDownloader.hpp"

#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/RemoteAssets/AssetServer.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/http/Session.hpp"
#include "platform/log/Logger.hpp"
#include "platform/posix/MoveItem.hpp"

#include <fmt/format.h>

#include <algorithm>

#include <system_error>

namespace fs = std::filesystem;

namespace WexCore {

const platform::log::Logger& AssetDownloader::logger() {
    static const platform::log::Logger logger(WexFoundation::assetManagementLogSubsystem(), "AssetDownloader");
    return logger;
}

std::shared_ptr<AssetDownloader> AssetDownloader::make() { return make(Options{}); }

// download() calls weak_from_this(), which needs a shared_ptr as owner, so objects are made here.
// The private constructor rules out std::make_shared.
std::shared_ptr<AssetDownloader> AssetDownloader::make(Options options) {
    return std::shared_ptr<AssetDownloader>(new AssetDownloader(options));
}

AssetDownloader::AssetDownloader(Options options) : options_(options) {}

AssetDownloader::~AssetDownloader() = default;

platform::http::Session& AssetDownloader::session() {
    // A session from the options wins. Otherwise the first transfer creates one and later
    // transfers reuse it; the caller holds lock_, so two first requests cannot both create it.
    if (options_.session) return *options_.session;
    // No headers of its own; the transfer's limits come with each request.
    if (!ownSession_) ownSession_ = std::make_unique<platform::http::Session>();
    return *ownSession_;
}

void AssetDownloader::download(const SharingDeviceAsset& asset, const fs::path& destination, Completion completion) {
    logger().debug("download(_:to:completion:)");
    const std::string described = asset.debugDescription();
    std::shared_ptr<platform::http::DownloadTask> task;
    {
        WexBase::UnfairLockGuard guard(lock_);
        bool inProgress = false;
        // The search comes before push_back, or the request would find itself and no transfer
        // would start. Both happen under one hold of the lock, so two simultaneous requests for an
        // entry cannot both see inProgress as false.
        for (const auto& waiter : taskWaiters_) inProgress = inProgress || waiter.asset == asset;
        taskWaiters_.push_back({WexBase::UUID(), asset, std::move(completion)});
        if (inProgress) {
            logger().debug(fmt::format("There's an existing task in progress for {}, waiting", described));
            return;
        }
        // A running transfer does not keep the downloader alive. The block queued for the main
        // queue holds a strong reference, so the downloader lasts until the waiters have been
        // called.
        std::weak_ptr<AssetDownloader> weak = weak_from_this();
        task = session().downloadTask(
            {.url = asset.url, .timeoutInterval = options_.idleTimeout, .deadline = options_.totalDeadline},
            [weak, asset, destination](const platform::http::DownloadOutcome& outcome) {
                const auto self = weak.lock();
                if (!self) return;
                // The outcome is lent by reference for this callback, so the file is moved here
                // and just the finished Result travels to the main queue.
                Result result = self->finishTransfer(asset, destination, outcome);
                platform::dispatch::mainQueue().async(
                    [self, asset, result] { self->mainQueueCallTaskWaiters(asset, result); });
            });
    }
    task->resume();
}

AssetDownloader::Result AssetDownloader::finishTransfer(const SharingDeviceAsset& asset, const fs::path& destination,
                                                        const platform::http::DownloadOutcome& outcome) const {
    const std::string described = asset.debugDescription();
    if (outcome.error) {
        logger().error(fmt::format("Download of {} failed with error {}", described,
                                   LodoFoundation::describe(outcome.error)));
        return {.error = outcome.error};
    }
    if (!outcome.response) {
        logger().fault("HTTPURLResponse cast failed");
        return {.error = std::make_exception_ptr(DownloadError::responseCastFailed())};
    }
    const long status = outcome.response->statusCode;
    // A final redirect has no archive in its body.
    if (status < 200 || status > 299) {
        logger().error(fmt::format("Download of {} from {} failed with HTTP error {}", described, asset.url, status));
        return {.error = std::make_exception_ptr(DownloadError::httpStatus(status))};
    }
    if (!outcome.location) {
        logger().fault(fmt::format("Download of {} failed: no fileURL provided by the system", described));
        return {.error = std::make_exception_ptr(DownloadError::noFileURL())};
    }
    logger().debug(fmt::format("Moving {} from {} to {}", described, outcome.location->string(), destination.string()));
    try {
        std::error_code error;
        // symlink_status() looks at the link itself, so a dangling link at the destination counts
        // as existing and is removed too. A missing file gives false without throwing.
        if (fs::exists(fs::symlink_status(destination, error))) {
            logger().debug(
                fmt::format("An asset with the same filename already exists at {}, deleting", destination.string()));
            fs::remove_all(destination);
        }
        platform::posix::moveItem(*outcome.location, destination);
    } catch (const std::exception& error) {
        logger().error(fmt::format("Failed to move downloaded asset from {} to {}: {}", outcome.location->string(),
                                   destination.string(), LodoFoundation::describe(error)));
        // The waiters get this fixed text; the cause of the failed delete or move goes to the log
        // alone.
        return {.error = std::make_exception_ptr(DownloadError::moveFailed())};
    }
    return {.download = Download{asset, destination}};
}

void AssetDownloader::mainQueueCallTaskWaiters(const SharingDeviceAsset& asset, const Result& result) {
    const std::string described = asset.debugDescription();
    // The waiters leave the list as they are taken: a request that arrives
    // while they are being called starts a transfer of its own instead of
    // joining one whose answer has already been handed out.
    std::vector<TaskWaiter> snapshot;
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Matching waiters move to the tail and both groups keep their order: for entry A, the
        // list A1, B1, A2 becomes B1, A1, A2 with split at A1, so A1 is called before A2.
        const auto split = std::stable_partition(taskWaiters_.begin(), taskWaiters_.end(),
                                                 [&](const TaskWaiter& waiter) { return !(waiter.asset == asset); });
        snapshot.assign(std::make_move_iterator(split), std::make_move_iterator(taskWaiters_.end()));
        taskWaiters_.erase(split, taskWaiters_.end());
    }
    if (snapshot.empty()) {
        logger().debug(fmt::format("Found no task waiters for {}", described));
        return;
    }
    logger().debug(fmt::format("mainQueueCallTaskWaiters(for:with:) {}", described));
    // The lock is released by now, so a completion may itself call download().
    for (const auto& waiter : snapshot) {
        if (waiter.completion) waiter.completion(result);
    }
    logger().debug(fmt::format("Called {} task waiter(s) for {}", snapshot.size(), described));
}

} // namespace WexCore
