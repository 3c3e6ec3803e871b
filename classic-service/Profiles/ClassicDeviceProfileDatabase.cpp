/*
 * Turns the hardware report into profiles cached by address, and uses them to fill device records.
 * A refresh runs the report on the serial queue, then store() updates the cache, merges firmware
 * versions into the settings and posts handler calls to the main queue. A fetch answers from the
 * cache, the last run or a new run. Records take the cached profile first and fall back to the
 * settings. lock_ guards the cache, handlers and throttle date, while versionsLock_ guards the
 * parsed settings.
 */
#include "classic-service/Profiles/ClassicDeviceProfileDatabase.hpp"

#include "WexClassic/Subsystem.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/Value.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

namespace ClassicPeerAgent {

namespace {

using WexBase::Value;
using Profile = ClassicDeviceProfileDatabase::Profile;

std::string dashText(const WexBase::Data& address) {
    return WexFoundation::WCBluetoothAddress(address).ioBluetoothRepresentation();
}

} // namespace

// Setup has two steps because weak_from_this() yields a usable pointer only once a shared_ptr owns
// the object, which is not yet so inside the constructor.
std::shared_ptr<ClassicDeviceProfileDatabase> ClassicDeviceProfileDatabase::create(Options options) {
    if (!options.knowledge) throw std::invalid_argument("ClassicDeviceProfileDatabase needs the device knowledge");
    std::shared_ptr<ClassicDeviceProfileDatabase> database(new ClassicDeviceProfileDatabase(std::move(options)));
    // The executor is a member of the database, so a strong capture in its action would form a
    // cycle and keep both alive.
    database->profileRefreshExecutor_.emplace(database->queue_, std::chrono::milliseconds(500), std::chrono::seconds(1),
                                              [weak = database->weak_from_this()] {
                                                  if (const auto self = weak.lock()) self->runAndStore();
                                              });
    database->observeStoredFirmwareVersions();
    return database;
}

void ClassicDeviceProfileDatabase::observeStoredFirmwareVersions() {
    firmwareVersionsObservation_ =
        defaults_.observe(firmwareVersionsKey, [changes = firmwareVersionsChanges_](const std::string&, const auto&) {
            changes->fetch_add(1);
        });
    // When false, the parsed versions are not reused, since another process could change the file
    // without the counter moving.
    firmwareVersionsWatched_ = defaults_.observesOtherProcesses();
}

ClassicDeviceProfileDatabase::ClassicDeviceProfileDatabase(Options options)
    : logger_(WexClassic::subsystemName(), "ClassicDeviceProfileDatabase"),
      queue_("ClassicDeviceProfileDatabase",
             {.qualityOfService = platform::dispatch::QualityOfService::utility, .clock = options.clock}),
      source_(options.source ? std::move(options.source) : std::make_shared<SystemProfileReportSource>()),
      decoder_(std::move(options.knowledge)),
      defaults_(options.defaults ? *options.defaults : platform::defaults::Defaults::standard()) {}

// After a run at hour 0, refresh(false) at 7:59 returns early and at 8:00 runs, since the test is
// strictly less. A forced run also stamps the date: forced at hour 7, the next unforced one passes
// at hour 15.
void ClassicDeviceProfileDatabase::refresh(bool force) {
    logger_.debug(force ? "Forced refresh" : "Refresh");
    const auto now = queue_.clock().now();
    bool hasProfiles = false;
    {
        // Test and stamp share one lock hold, so two callers at once cannot both pass the
        // throttle.
        WexBase::UnfairLockGuard guard(lock_);
        if (!force && lastRefreshDate_ && now - *lastRefreshDate_ < refreshInterval) {
            logger_.debug("Refresh throttled");
            return;
        }
        lastRefreshDate_ = now;
        hasProfiles = !profileByAddress_.empty();
    }
    // An empty cache is filled without the coalescing delay. The flag was copied under the lock so
    // that neither branch runs while holding it.
    if (hasProfiles) {
        profileRefreshExecutor_->execute();
    } else {
        queue_.async([self = shared_from_this()] { self->runAndStore(); });
    }
}

void ClassicDeviceProfileDatabase::runAndStore() {
    onQueueRunProfiler([this](const std::vector<Profile>& profiles) { store(profiles); });
}

void ClassicDeviceProfileDatabase::onQueueRunProfiler(const std::function<void(std::vector<Profile>)>& completion) {
    WEX_ASSERT_ON_QUEUE(queue_);
    logger_.debug("Running the profile report");
    std::vector<Profile> profiles;
    if (const auto report = source_->readReport()) {
        // A report that does not decode counts as an empty one, so store() then leaves the cache
        // and settings as they are.
        try {
            profiles = decoder_.decode(*report);
        } catch (const std::exception& error) {
            logger_.fault(std::string("Failed to decode profiles: ") + error.what());
        }
    } else {
        logger_.debug("No Bluetooth hardware report on this system");
    }
    // The time is taken after the read, so a report that starts at 0 s and takes 5 s can be reused
    // until 65 s. Empty results are kept too, so fetches do not retry a failed report within that
    // minute.
    lastRun_ = LastRun{queue_.clock().now(), profiles};
    completion(std::move(profiles));
}

void ClassicDeviceProfileDatabase::store(const std::vector<Profile>& profiles) {
    WEX_ASSERT_ON_QUEUE(queue_);
    std::vector<std::pair<Profile, bool>> stored; // the profile, and whether its address is new
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Newness is worked out before the insert. If a report lists a new address twice with
        // different contents, the first entry is recorded as added and the second as updated; an
        // identical second entry is skipped.
        for (const auto& profile : profiles) {
            const auto found = profileByAddress_.find(profile.address);
            if (found != profileByAddress_.end() && found->second == profile) continue;
            stored.emplace_back(profile, found == profileByAddress_.end());
            profileByAddress_.insert_or_assign(profile.address, profile);
        }
    }
    if (stored.empty()) return;

    try {
        // The merge starts from the value current at the time of the write, so entries for other
        // addresses survive.
        defaults_.modifyValue(firmwareVersionsKey, [&](const std::optional<Value>& current) -> std::optional<Value> {
            Value::Dictionary versions;
            if (current && current->dictionaryValue()) versions = *current->dictionaryValue();
            for (const auto& [profile, isNew] : stored) versions.set(dashText(profile.address), profile.firmwareVersion);
            return Value(std::move(versions));
        });
    } catch (const std::exception& error) {
        logger_.error(std::string("Failed to store firmware versions: ") + error.what());
    }

    for (const auto& [profile, isNew] : stored) {
        if (isNew) {
            logger_.debug("Found profile for device <private>");
            post(&Handlers::added, profile);
        } else {
            logger_.debug("Found updated profile for device <private>");
            post(&Handlers::updated, profile);
        }
    }
}

// The handler is looked up when the block runs, so one replaced after the post is the one called.
// It is copied under the lock and called outside it, so a handler may call back into the database
// without deadlock.
void ClassicDeviceProfileDatabase::post(ProfileHandler Handlers::*handler, const Profile& profile) const {
    platform::dispatch::mainQueue().async([self = shared_from_this(), handler, profile] {
        ProfileHandler call;
        {
            WexBase::UnfairLockGuard guard(self->lock_);
            call = self->handlers_.*handler;
        }
        if (call) call(profile);
    });
}

void ClassicDeviceProfileDatabase::fetchProfile(const WexFoundation::WCBluetoothAddress& address, bool skipCache,
                                                std::function<void(const std::optional<Profile>&)> completion) {
    logger_.debug(std::string("fetchProfile(for: <private>, skipCache: ") + (skipCache ? "true" : "false") + ")");
    if (!skipCache) {
        if (auto profile = cachedProfile(address.dataRepresentation())) {
            logger_.debug("Found cached profile for <private>");
            // Posted even though the answer is known, so completion does not run inside
            // fetchProfile() for a caller on the main queue.
            platform::dispatch::mainQueue().async(
                [completion = std::move(completion), profile = std::move(profile)] { completion(profile); });
            return;
        }
    }
    queue_.async([self = shared_from_this(), address, completion = std::move(completion)] {
        // Repeated fetches within a minute share one run instead of each starting the report.
        if (self->lastRun_ && self->queue_.clock().now() - self->lastRun_->endedAt < fetchReuseInterval) {
            // Refresh runs set lastRun_ as well, so a fetch soon after a refresh uses its
            // profiles. At 59 s the run is reused, at 60 s a new one starts.
            self->answerFromRun(address, self->lastRun_->profiles, completion);
            return;
        }
        self->onQueueRunProfiler(
            [&](const std::vector<Profile>& profiles) { self->answerFromRun(address, profiles, completion); });
    });
}

void ClassicDeviceProfileDatabase::answerFromRun(
    const WexFoundation::WCBluetoothAddress& address, const std::vector<Profile>& profiles,
    const std::function<void(const std::optional<Profile>&)>& completion) const {
    std::optional<Profile> found;
    for (const auto& profile : profiles) {
        if (profile.address == address.dataRepresentation()) {
            found = profile;
            break;
        }
    }
    if (found) {
        logger_.debug("Fetched profile: " + found->description());
    } else {
        logger_.debug("No profile found for device <private>");
    }
    platform::dispatch::mainQueue().async([completion, found = std::move(found)] { completion(found); });
}

bool ClassicDeviceProfileDatabase::applyCachedProfile(WexClassic::BluetoothClassicDeviceData& record) const {
    const auto profile = cachedProfile(record.address);
    if (!profile) return false;
    if (record.firmwareVersion != profile->firmwareVersion) record.firmwareVersion = profile->firmwareVersion;
    if (record.serialNumber != profile->serialNumber) record.serialNumber = profile->serialNumber;
    return true;
}

std::shared_ptr<const ClassicDeviceProfileDatabase::StoredFirmwareVersions>
ClassicDeviceProfileDatabase::storedFirmwareVersions() const {
    // Counted before reading: a change announced meanwhile makes the next
    // call read again.
    const auto changes = firmwareVersionsChanges_->load();
    if (firmwareVersionsWatched_) {
        WexBase::UnfairLockGuard guard(versionsLock_);
        if (storedVersions_.versions && storedVersions_.changes == changes) return storedVersions_.versions;
    }
    auto versions = std::make_shared<const StoredFirmwareVersions>(readStoredFirmwareVersions());
    WexBase::UnfairLockGuard guard(versionsLock_);
    // Stored with the count taken before the read. If the count was 4 and a write raises it to 5
    // during the read, the next call finds 5 against 4 and reads again.
    storedVersions_ = {versions, changes};
    return versions;
}

ClassicDeviceProfileDatabase::StoredFirmwareVersions ClassicDeviceProfileDatabase::readStoredFirmwareVersions() const {
    StoredFirmwareVersions versions;
    const auto value = defaults_.value(firmwareVersionsKey);
    const auto* dictionary = value ? value->dictionaryValue() : nullptr;
    if (!dictionary) return versions;
    for (const auto& [key, entry] : *dictionary) {
        const auto* text = entry.stringValue();
        const auto bytes = WexFoundation::macAddressData(key);
        // Only the text the lookup would write for the address names it.
        if (!text || !bytes || bytes->size() != 6 || dashText(*bytes) != key) continue;
        // The exact-spelling test lets at most one key through per address, so emplace(), which
        // keeps the first entry, has no duplicates to choose between.
        versions.emplace(*bytes, *text);
    }
    return versions;
}

void ClassicDeviceProfileDatabase::apply(WexClassic::BluetoothClassicDeviceData& record) const {
    // The settings file is read only for a record that needs it.
    if (applyCachedProfile(record) || record.address.size() != 6) return;
    // The other overload checks the cache again, so a profile stored since the first check still
    // wins over the settings.
    apply(record, *storedFirmwareVersions());
}

void ClassicDeviceProfileDatabase::apply(WexClassic::BluetoothClassicDeviceData& record,
                                         const StoredFirmwareVersions& versions) const {
    if (applyCachedProfile(record) || record.address.size() != 6) return;
    const auto found = versions.find(record.address);
    // The settings hold no serial number, so the record keeps its own; without an entry it is left
    // unchanged.
    if (found != versions.end() && record.firmwareVersion != found->second) record.firmwareVersion = found->second;
}

void ClassicDeviceProfileDatabase::setDeviceProfileAdded(ProfileHandler handler) {
    WexBase::UnfairLockGuard guard(lock_);
    handlers_.added = std::move(handler);
}

void ClassicDeviceProfileDatabase::setDeviceProfileUpdated(ProfileHandler handler) {
    WexBase::UnfairLockGuard guard(lock_);
    handlers_.updated = std::move(handler);
}

std::optional<Profile> ClassicDeviceProfileDatabase::cachedProfile(const WexBase::Data& address) const {
    WexBase::UnfairLockGuard guard(lock_);
    const auto found = profileByAddress_.find(address);
    if (found == profileByAddress_.end()) return std::nullopt;
    return found->second;
}

// Keyed by the stored text, without the address check of readStoredFirmwareVersions(), and read
// from the settings on each call.
std::map<std::string, std::string> ClassicDeviceProfileDatabase::cachedFirmwareVersions() const {
    std::map<std::string, std::string> versions;
    const auto value = defaults_.value(firmwareVersionsKey);
    const auto* dictionary = value ? value->dictionaryValue() : nullptr;
    if (!dictionary) return versions;
    for (const auto& [key, entry] : *dictionary) {
        if (const auto* text = entry.stringValue()) versions.emplace(key, *text);
    }
    return versions;
}

} // namespace ClassicPeerAgent
