#pragma once

// The firmware versions and serial numbers of classic accessories, from the
// computer's Bluetooth hardware report (ProfileReportSource), kept by
// address, and filled into device records.
//
// GUARANTEES
// - Report runs, cache writes and writes of "cachedFirmwareVersions" happen
//   on the serial queue "ClassicDeviceProfileDatabase", one run at a time.
// - refresh(false) runs at most once per 8 hours (refreshInterval) on the
//   queue's clock; refresh(true) always runs. With profiles cached already,
//   runs are coalesced (500 ms quiet, 1 s at most).
// - A stored profile that is new calls deviceProfileAdded, one that changed
//   calls deviceProfileUpdated, both on the main queue; an equal one calls
//   nothing. A run that yields no profiles changes nothing.
// - fetchProfile() always answers once, on the main queue. A fetch that
//   skips the cache answers from the last run when it is less than 60 s old
//   (fetchReuseInterval), else runs the report; such runs store nothing.
// - apply() and the cache reads never wait for a run: the cache has its own
//   lock.
// - "cachedFirmwareVersions" in the standard defaults maps the dash address
//   text to the latest firmware version; entries are added or replaced
//   through the store's locked modify, never removed. A value that is not a
//   dictionary reads as empty; entries that are not text are skipped.
// - storedFirmwareVersions() reads the settings again only after the store
//   announced a change of "cachedFirmwareVersions": at once for a write of
//   this process, as soon as the store's watch reports it for a write of
//   another process. Where the store cannot watch its file, every call
//   reads it.
//
//   auto database = ClassicDeviceProfileDatabase::create({.knowledge = knowledge});
//   database->setDeviceProfileAdded([](const auto& profile) { ... });
//   database->refresh(false);
//   database->apply(record);

#include "classic-service/Profiles/ProfileReportSource.hpp"
#include "classic-service/Profiles/SPBluetoothDataTypeDecoder.hpp"

#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"
#include "WexClassic/Records/BluetoothDeviceProfile.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Concurrency/CoalescingExecutor.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <cstdint>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::defaults {
class Defaults;
}

namespace ClassicPeerAgent {

struct ClassicDeviceProfileDatabaseOptions {
    // The system's report (none on Linux) when null.
    std::shared_ptr<ProfileReportSource> source{};
    // Decodes the report's devices; required.
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge{};
    // The standard defaults when null; must outlive the database.
    platform::defaults::Defaults* defaults = nullptr;
    // The queue's clock (throttle, coalescing); the steady clock when null.
    platform::dispatch::Clock* clock = nullptr;
};

class ClassicDeviceProfileDatabase : public std::enable_shared_from_this<ClassicDeviceProfileDatabase> {
public:
    using Options = ClassicDeviceProfileDatabaseOptions;
    using Profile = WexClassic::BluetoothDeviceProfile;
    using ProfileHandler = std::function<void(const Profile&)>;

    static constexpr std::chrono::hours refreshInterval{8};
    static constexpr std::chrono::seconds fetchReuseInterval{60};
    static constexpr const char* firmwareVersionsKey = "cachedFirmwareVersions";

    // Throws std::invalid_argument without the knowledge manager.
    static std::shared_ptr<ClassicDeviceProfileDatabase> create(Options options);

    void refresh(bool force);
    void fetchProfile(const WexFoundation::WCBluetoothAddress& address, bool skipCache,
                      std::function<void(const std::optional<Profile>&)> completion);
    // Firmware version and serial number from the stored profile, else the
    // firmware version from "cachedFirmwareVersions".
    void apply(WexClassic::BluetoothClassicDeviceData& record) const;
    // "cachedFirmwareVersions" as stored now, by address bytes (never null),
    // and apply() with it: a batch of records reads the versions once
    // instead of once per record, and an unchanged key is not read again.
    using StoredFirmwareVersions = std::map<WexBase::Data, std::string>;
    std::shared_ptr<const StoredFirmwareVersions> storedFirmwareVersions() const;
    void apply(WexClassic::BluetoothClassicDeviceData& record, const StoredFirmwareVersions& versions) const;
    // On the queue: reads the report now and hands its profiles (none when
    // it is missing or unreadable) to completion, on the queue.
    void onQueueRunProfiler(const std::function<void(std::vector<Profile>)>& completion);

    void setDeviceProfileAdded(ProfileHandler handler);
    void setDeviceProfileUpdated(ProfileHandler handler);

    std::optional<Profile> cachedProfile(const WexBase::Data& address) const;
    std::map<std::string, std::string> cachedFirmwareVersions() const;
    const platform::dispatch::DispatchQueue& queue() const { return queue_; }

private:
    // The stored profile's firmware version and serial number; false when
    // there is none.
    bool applyCachedProfile(WexClassic::BluetoothClassicDeviceData& record) const;

    struct Handlers {
        ProfileHandler added;
        ProfileHandler updated;
    };
    // The last run and when it ended.
    struct LastRun {
        platform::dispatch::Clock::TimePoint endedAt;
        std::vector<Profile> profiles;
    };

    explicit ClassicDeviceProfileDatabase(Options options);

    // Follows the store's changes of "cachedFirmwareVersions".
    void observeStoredFirmwareVersions();
    StoredFirmwareVersions readStoredFirmwareVersions() const;

    void runAndStore();
    void store(const std::vector<Profile>& profiles);
    void answerFromRun(const WexFoundation::WCBluetoothAddress& address, const std::vector<Profile>& profiles,
                       const std::function<void(const std::optional<Profile>&)>& completion) const;
    void post(ProfileHandler Handlers::*handler, const Profile& profile) const;

    const platform::log::Logger logger_;
    const platform::dispatch::DispatchQueue queue_;
    const std::shared_ptr<ProfileReportSource> source_;
    const SPBluetoothDataTypeDecoder decoder_;
    platform::defaults::Defaults& defaults_;
    // Set by create(): its action holds the database weakly.
    std::optional<WexFoundation::CoalescingExecutor<void>> profileRefreshExecutor_;

    mutable WexBase::UnfairLock lock_;
    std::map<WexBase::Data, Profile> profileByAddress_ WEX_GUARDED_BY(lock_);
    Handlers handlers_ WEX_GUARDED_BY(lock_);
    std::optional<platform::dispatch::Clock::TimePoint> lastRefreshDate_ WEX_GUARDED_BY(lock_);
    // Only on the queue.
    std::optional<LastRun> lastRun_;

    // Counts the store's announced changes of "cachedFirmwareVersions";
    // shared with the observer, which may still be running when the
    // database goes.
    const std::shared_ptr<std::atomic<std::uint64_t>> firmwareVersionsChanges_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    WexBase::Cancellable firmwareVersionsObservation_;
    // Whether the store hears other processes' writes; set by create().
    bool firmwareVersionsWatched_ = false;
    struct StoredVersionsCache {
        std::shared_ptr<const StoredFirmwareVersions> versions;
        std::uint64_t changes = 0;
    };
    mutable WexBase::UnfairLock versionsLock_;
    mutable StoredVersionsCache storedVersions_ WEX_GUARDED_BY(versionsLock_);
};

} // namespace ClassicPeerAgent
