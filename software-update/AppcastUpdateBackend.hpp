#pragma once

// The update backend of tarball builds: a signed JSON feed (AppcastFeed)
// over platform::http, our own dialogs, and downloads that the user
// installs. Nothing downloaded is unpacked or run here.
//
// GUARANTEES
// - No network work on the main queue: feeds and downloads are fetched on
//   the backend's own serial queue, delegate calls and dialogs happen on the
//   main queue.
// - The feed is the delegate's feed URL with the allowed system-profile
//   keys as query items, fetched with the user agent through the feed
//   session (bodies of at most 1 MiB, enforced when the backend is made)
//   within a 30 s deadline.
// - Only items newer than the running build count; of those, the highest
//   build number is offered.
// - A download goes to the downloads folder under a hidden temporary name,
//   must have the stated length and a valid Ed25519 signature by the
//   build's key; only then does it get its name (never replacing a file).
//   Otherwise it is deleted and the dialog says why. An item without a
//   signature is not downloaded at all.
// - While automatic checks are on, a check runs every 24 hours on a
//   BackgroundActivityScheduler; a scheduled find goes to the delegate's
//   gentle reminder, not to a dialog. One session at a time: a user check
//   while a session runs is dropped, a scheduled find then waits for the next.
// - The two flags are stored in the standard defaults; automatic downloads
//   have no effect. A set returns at once: the flag is written on the
//   backend's own serial store queue (never behind a feed), and until it is
//   stored the flag reads as set, so the scheduler and the centre follow the
//   newest set at once.

#include "software-update/SystemProfile.hpp"
#include "software-update/UpdateBackend.hpp"
#include "software-update/UpdateUserInterface.hpp"

#include "platform/dispatch/BackgroundActivityScheduler.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/Outcome.hpp"
#include "WexBase/UnfairLock.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace platform::defaults {
class Defaults;
}
namespace platform::http {
class Session;
}

namespace WexSoftwareUpdate {

class AppcastUpdateBackend final : public UpdateBackend, public std::enable_shared_from_this<AppcastUpdateBackend> {
public:
    static constexpr const char* automaticallyChecksKey = "WexloUpdateAutomaticallyChecks";
    static constexpr const char* automaticallyDownloadsKey = "WexloUpdateAutomaticallyDownloads";
    static constexpr double scheduledCheckInterval = 24 * 60 * 60;
    static constexpr double feedDeadline = 30;

    struct Options {
        // Its maximumBodySize must be at most AppcastFeed::maximumSize.
        std::shared_ptr<platform::http::Session> feedSession;
        std::shared_ptr<platform::http::Session> downloadSession;
        // The raw 32-byte Ed25519 public key built into this build.
        std::vector<std::uint8_t> publicKey;
        std::filesystem::path downloadsFolder;
        std::shared_ptr<UpdateUserInterface> userInterface;
        std::shared_ptr<platform::defaults::Defaults> standardDefaults;
        std::int64_t buildNumber = -1;
        SystemProfile systemProfile{};
        // The scheduler's clock (the boot-time clock unless given).
        std::optional<platform::dispatch::Clock> clock{};
        // The queue of the feed and update transfers, and the serial queue
        // of the flags' writes; queues of the backend's own unless given.
        std::optional<platform::dispatch::DispatchQueue> workQueue{};
        std::optional<platform::dispatch::DispatchQueue> storeQueue{};
    };

    // Throws std::invalid_argument for a missing collaborator, a key that is
    // not 32 bytes or a feed session that accepts larger bodies.
    static std::shared_ptr<AppcastUpdateBackend> make(Options options);
    ~AppcastUpdateBackend() override;

    void setDelegate(std::weak_ptr<UpdateBackendDelegate> delegate) override { delegate_ = std::move(delegate); }
    void start() override;
    void checkForUpdates(const std::any& sender) override;
    void checkForUpdateInformation() override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool on) override;
    void setUserAgentString(std::string userAgent) override { userAgent_ = std::move(userAgent); }

private:
    enum class CheckKind { user, scheduled, information };
    // A loaded feed, or why there is none.
    using FeedOutcome = WexBase::Outcome<Appcast>;
    // The file under its name, or why there is none.
    using DownloadOutcome = WexBase::Outcome<std::filesystem::path>;

    AppcastUpdateBackend(Options options, platform::dispatch::DispatchQueue work,
                         platform::dispatch::DispatchQueue store);

    // Main queue.
    void beginCheck(CheckKind kind);
    void feedLoaded(CheckKind kind, const FeedOutcome& outcome);
    void offer(CheckKind kind, const AppcastItem& item);
    void present(const AppcastItem& item);
    void download(const AppcastItem& item);
    void downloadEnded(const AppcastItem& item, const DownloadOutcome& outcome);
    void finishSession();
    void scheduleChecks();

    // The backend's queue.
    static FeedOutcome fetchFeed(const Options& options, const std::string& url, const std::string& userAgent);
    static DownloadOutcome fetchUpdate(const Options& options, const AppcastItem& item, const std::string& userAgent);

    const std::shared_ptr<const Options> options_;
    const platform::dispatch::DispatchQueue work_;
    // The flags' writes, in the order they were set.
    const platform::dispatch::DispatchQueue store_;
    // A flag set and not yet stored: the newest value and how many writes of it are queued.
    struct PendingFlag {
        std::optional<bool> value;
        int queued = 0;
    };
    struct PendingFlags {
        WexBase::UnfairLock lock;
        PendingFlag checks WEX_GUARDED_BY(lock);
        PendingFlag downloads WEX_GUARDED_BY(lock);
    };
    const std::shared_ptr<PendingFlags> pending_ = std::make_shared<PendingFlags>();
    bool readFlag(PendingFlag PendingFlags::*flag, const char* key) const;
    void storeFlag(PendingFlag PendingFlags::*flag, const char* key, bool on);
    std::weak_ptr<UpdateBackendDelegate> delegate_; // main queue
    std::string userAgent_;                         // main queue
    bool started_ = false;                          // main queue
    bool sessionActive_ = false;                    // main queue
    std::unique_ptr<platform::dispatch::BackgroundActivityScheduler> scheduler_; // main queue
};

} // namespace WexSoftwareUpdate
