#pragma once

// Downloads the archive of one artwork catalogue entry and moves it to a
// file the caller names. At most one transfer runs per equal entry: requests
// for an entry that is already in progress wait for that transfer and get its
// result (carrying the first request's destination).
//
// GUARANTEES
// - Every request's completion runs exactly once, on the main queue; the
//   waiters of one transfer in the order they asked.
// - Only https addresses are requested (http on this computer, for tests),
//   redirects are checked the same way, certificates always. A transfer ends
//   after the idle time-out (60 s without a byte) or at the latest after
//   5 minutes; nothing waits for a network to appear.
// - Success is a final status 200 to 299; any other status fails with
//   DownloadError "HTTP <status>", so a redirect that is not followed never
//   hands an empty body to the installer.
// - A file already at the destination is replaced. The destination should
//   be a fixed name in a private folder (DeviceAssetManager uses mkdtemp).
// - Nothing is retried or cached; after a result is delivered the next
//   request for that entry starts a new transfer.
//
//   downloader->download(entry, privateFolder / "asset.zip", [](const AssetDownloader::Result& result) {
//       if (result.download) install(result.download->fileURL);
//   });
//
// Log lines go to the unified log, subsystem <vendor prefix>.WexCore.AssetManagement,
// category "AssetDownloader".

#include "WexCore/DeviceAssets/SharingDeviceAsset.hpp"

#include "WexBase/Error.hpp"
#include "WexBase/ThreadAnnotations.hpp"
#include "WexBase/UUID.hpp"
#include "WexBase/UnfairLock.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::http {
class Session;
struct DownloadOutcome;
} // namespace platform::http
namespace platform::log {
class Logger;
}

namespace WexCore {

// A download failure of the downloader's own; its message is its whole text.
class DownloadError : public WexBase::Error {
public:
    explicit DownloadError(std::string localizedDescription) : WexBase::Error(std::move(localizedDescription)) {}
    std::string localizedDescription() const { return errorDescription(); }

    static DownloadError httpStatus(long statusCode) { return DownloadError("HTTP " + std::to_string(statusCode)); }
    static DownloadError responseCastFailed() { return DownloadError("HTTPURLResponse cast failed"); }
    static DownloadError noFileURL() { return DownloadError("No fileURL provided by the system"); }
    static DownloadError moveFailed() { return DownloadError("Failed to move downloaded asset to caches directory"); }
};

class AssetDownloader : public std::enable_shared_from_this<AssetDownloader> {
public:
    struct Download {
        SharingDeviceAsset asset;
        std::filesystem::path fileURL;
    };
    // Either a download or an error.
    struct Result {
        std::optional<Download> download{};
        std::exception_ptr error{};
    };
    using Completion = std::function<void(const Result&)>;

    struct Options {
        // The session of the transfers; one of the downloader's own (made on
        // first use) when null. Must outlive the downloader.
        platform::http::Session* session = nullptr;
        // Seconds without a byte, and seconds in all, before a transfer fails.
        double idleTimeout = 60;
        double totalDeadline = 5 * 60;
    };

    static std::shared_ptr<AssetDownloader> make();
    static std::shared_ptr<AssetDownloader> make(Options options);
    ~AssetDownloader();
    AssetDownloader(const AssetDownloader&) = delete;
    AssetDownloader& operator=(const AssetDownloader&) = delete;

    // Any thread. The completion runs later on the main queue.
    void download(const SharingDeviceAsset& asset, const std::filesystem::path& destination, Completion completion);

    static const platform::log::Logger& logger();

private:
    struct TaskWaiter {
        WexBase::UUID id;
        SharingDeviceAsset asset;
        Completion completion;
    };

    explicit AssetDownloader(Options options);
    platform::http::Session& session() WEX_REQUIRES(lock_);
    Result finishTransfer(const SharingDeviceAsset& asset, const std::filesystem::path& destination,
                          const platform::http::DownloadOutcome& outcome) const;
    void mainQueueCallTaskWaiters(const SharingDeviceAsset& asset, const Result& result);

    const Options options_;
    WexBase::UnfairLock lock_;
    std::vector<TaskWaiter> taskWaiters_ WEX_GUARDED_BY(lock_);
    std::unique_ptr<platform::http::Session> ownSession_ WEX_GUARDED_BY(lock_);
};

} // namespace WexCore
