/*
 * Keeps three maps of per-device facts in the data source and answers queries from them, resolving
 * a device's several identifiers through the registry. Reads take a snapshot of a map, while
 * writes go through the data source's modify calls. A sighting passes from registerDeviceSeen() to
 * registerSeen(), which stores the date and marks the identifiers in an in-memory set, so further
 * sightings stop early. The timer armed by configure() empties that set and is armed again after
 * each clearing. The lock covers just the set and the timer id, not the stored maps.
 */
#include "WexCore/Preferences/DeviceAffinityManager.hpp"

#include "WexCore/Host/HostDevice.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UUID.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace WexCore {

// The constructor is private, so std::make_shared could not reach it and the object is made with
// new. Shared ownership is required: scheduleEndOfDayTimer() calls weak_from_this(), which yields
// an empty pointer for an object no shared_ptr owns.
std::shared_ptr<DeviceAffinityManager> DeviceAffinityManager::make(DeviceAffinityDataSource& dataSource,
                                                                   Options options) {
    if (!options.descriptionsStorage) throw std::invalid_argument("DeviceAffinityManager needs a device registry");
    return std::shared_ptr<DeviceAffinityManager>(new DeviceAffinityManager(dataSource, std::move(options)));
}

// Members are initialised in their declaration order. The registry pointer is copied before
// options is moved away, and roles_ and clock_ read the member options_, because the parameter has
// been moved from by then.
DeviceAffinityManager::DeviceAffinityManager(DeviceAffinityDataSource& dataSource, Options options)
    : logger_(WexBase::BuildIdentity::identifier("WexCore"), "DeviceAffinityManager"),
      dataSource_(dataSource),
      descriptionsStorage_(options.descriptionsStorage),
      options_(std::move(options)),
      roles_(options_.roles.value_or(WexFoundation::ProcessRoles::current())),
      clock_(options_.clock ? *options_.clock : platform::dispatch::Clock::boottime()) {}

// Cancels a timer that is still pending. The timer's callback holds a weak pointer, so it does not
// delay this destructor.
DeviceAffinityManager::~DeviceAffinityManager() {
    WexBase::UnfairLockGuard guard(lock_);
    if (endOfDayTimer_) clock_.cancel(*endOfDayTimer_);
}

WexBase::Date DeviceAffinityManager::now() const { return options_.now ? options_.now() : WexBase::Date::now(); }

std::string DeviceAffinityManager::hostSpecificID(const WexFoundation::WCBluetoothAddress& address) {
    const std::string hostID =
        options_.hostDeviceID ? options_.hostDeviceID() : HostDevice::serialNumber();
    // The key joins host and address, so the same peripheral gets a different entry on another
    // host. Host H1 and address A give "H1-A".
    const std::string key = hostID + "-" + address.stringRepresentation();
    // Fast path: a known address is answered from a plain read, without entering a modification of
    // the stored map.
    if (const auto known = dataSource_.hostSpecificIDs(); known.contains(key)) return known.at(key);
    // Decided on the newest stored map under the store's lock, so that of two
    // processes asking at once only one makes the identifier.
    std::string identifier;
    bool made = false;
    dataSource_.modifyHostSpecificIDs([&](DeviceAffinityDataSource::HostSpecificIDs& identifiers) {
        // try_emplace leaves an existing entry alone. If another process stored one after the read
        // above, inserted is false, the new UUID is dropped and the stored one is returned.
        const auto [entry, inserted] = identifiers.try_emplace(key, WexBase::UUID().uuidString());
        identifier = entry->second;
        made = inserted;
    });
    if (made) {
        logger_.debug("Registered local host-specific ID for " + address.stringRepresentation() + ": " + identifier);
    }
    return identifier;
}

std::optional<WexBase::Date> DeviceAffinityManager::lastSeenDate(
    const WexFoundation::DeviceDescription& description) const {
    // One snapshot serves the whole lookup, so the description's own id and its alternates are
    // compared within the same state of the map.
    const auto dates = dataSource_.lastSeenDates();
    if (const auto found = dates.find(description.id); found != dates.end()) return found->second;
    // The alternate identifiers come in identifier order, so the answer is the same every time.
    for (const auto& alternate : descriptionsStorage_->alternateIDs(description)) {
        if (const auto found = dates.find(alternate); found != dates.end()) return found->second;
    }
    return std::nullopt;
}

// Initialisation runs before the timer is armed, so the identifiers it marks as recently seen are
// cleared when that first period ends.
void DeviceAffinityManager::configure() {
    if (!roles_.wexloHelper) return;
    initializeLastSeenDateForEveryKnownDeviceOnce();
    scheduleEndOfDayTimer();
}

void DeviceAffinityManager::registerConnection(const std::string& deviceID) {
    // An identifier without a registered description is still counted, just with no alternates to
    // update.
    const auto description = descriptionsStorage_->fetch(deviceID, std::nullopt);
    const auto alternates =
        description ? descriptionsStorage_->alternateIDs(*description) : std::set<std::string>{};
    std::int64_t count = 0;
    // The alternate identifiers take the new count as it is rather than adding
    // one to theirs: one connection shows the same count under every
    // identifier of the device.
    dataSource_.modifyConnectionCounts([&](DeviceAffinityDataSource::ConnectionCounts& counts) {
        // A missing entry starts at zero, so a first connection gives 1. With deviceID at 4 and an
        // alternate at 2, both stand at 5 afterwards.
        count = ++counts[deviceID];
        for (const auto& alternate : alternates) counts[alternate] = count;
    });
    logger_.debug("Updated connection count of " + deviceID + " to " + std::to_string(count));
}

std::optional<WexFoundation::DeviceDescription> DeviceAffinityManager::mostFrequentlyConnectedDevice() const {
    const auto counts = dataSource_.connectionCounts();
    // The map lists identifiers in order and the sort is stable: equal counts
    // go by identifier.
    std::vector<std::pair<std::string, std::int64_t>> ranked(counts.begin(), counts.end());
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& left, const auto& right) { return left.second > right.second; });
    // Counts can name identifiers the registry does not resolve. Those are passed over and the
    // next highest is tried, so the result may not hold the top count.
    for (const auto& [identifier, count] : ranked) {
        if (auto description = descriptionsStorage_->fetch(identifier, std::nullopt)) return description;
    }
    return std::nullopt;
}

std::optional<WexFoundation::DeviceDescription> DeviceAffinityManager::mostFrequentlyConnectedDevice(
    const std::vector<WexFoundation::DeviceDescription>& descriptions) const {
    const auto counts = dataSource_.connectionCounts();
    const WexFoundation::DeviceDescription* best = nullptr;
    std::int64_t bestScore = 0;
    for (const auto& description : descriptions) {
        // Stays empty when none of the identifiers has a count, which keeps "not counted" apart
        // from a stored number.
        std::optional<std::int64_t> score;
        for (const auto& identifier : descriptionsStorage_->allIdentifiers(description)) {
            if (const auto found = counts.find(identifier); found != counts.end()) {
                // Takes the maximum, not the sum, because registerConnection() writes one
                // connection under several identifiers. Counts of 3 and 5 score 5, not 8.
                score = std::max(score.value_or(found->second), found->second);
            }
        }
        if (!score || *score < 1) continue;
        // The strict comparison keeps the earlier description on a tie. best points into the
        // caller's vector and is copied on return.
        if (!best || *score > bestScore) {
            best = &description;
            bestScore = *score;
        }
    }
    return best ? std::optional(*best) : std::nullopt;
}

void DeviceAffinityManager::registerDeviceSeen(const WexFoundation::Device& device) {
    if (!roles_.wexloHelper || !device.isPaired) return;
    {
        // The lock is let go before the registry and the data source are used, and registerSeen()
        // takes the same lock itself, so it must not be held across that call.
        WexBase::UnfairLockGuard guard(lock_);
        if (identifiersForDevicesRecentlyRegisteredAsSeen_.contains(device.id)) return;
    }
    const auto description = descriptionsStorage_->existingDeviceDescription(device);
    // Returns without marking the device, so a later sighting checks again and registers it once a
    // description exists.
    if (!description) return;
    logger_.debug("registerDeviceSeen(_:) " + device.id);
    auto identifiers = descriptionsStorage_->allIdentifiers(*description);
    registerSeen(identifiers);
    // A description found by address may not list the live id: mark it too,
    // or every sighting of the device would register it again.
    WexBase::UnfairLockGuard guard(lock_);
    identifiersForDevicesRecentlyRegisteredAsSeen_.insert(device.id);
}

void DeviceAffinityManager::removeAffinityData(const WexFoundation::DeviceDescription& description) {
    // Collected once, so the counts and the dates are removed for the same identifiers. Erasing
    // one that has no entry does nothing.
    const auto identifiers = descriptionsStorage_->allIdentifiers(description);
    // Host-specific identifiers stay: they name an address on this host,
    // which a device seen again should keep.
    dataSource_.modifyConnectionCounts([&](DeviceAffinityDataSource::ConnectionCounts& counts) {
        for (const auto& identifier : identifiers) counts.erase(identifier);
    });
    dataSource_.modifyLastSeenDates([&](DeviceAffinityDataSource::LastSeenDates& dates) {
        for (const auto& identifier : identifiers) dates.erase(identifier);
    });
}

void DeviceAffinityManager::initializeLastSeenDateForEveryKnownDeviceOnce() {
    if (!roles_.wexloHelper) return;
    const auto devices = descriptionsStorage_->devices();
    auto& defaults = options_.standardDefaults ? *options_.standardDefaults : platform::defaults::Defaults::standard();
    if (defaults.boolForKey(initializedKey).value_or(false)) return;
    // Set even when the registry is empty, so this step does not run again for devices added
    // later. Those get their date from registerDeviceSeen().
    defaults.setValue(WexBase::Value(true), initializedKey);
    if (devices.empty()) return;
    logger_.debug("initializeLastSeenDateForEveryKnownDeviceOnce()");
    for (const auto& description : devices) {
        // A date under any of the description's identifiers is enough to skip it, so existing
        // dates are not overwritten with the current one.
        if (!lastSeenDate(description)) registerSeen(descriptionsStorage_->allIdentifiers(description));
    }
}

void DeviceAffinityManager::scheduleEndOfDayTimer() {
    if (!roles_.wexloHelper) return;
    // The callback holds a weak pointer, so a pending timer does not keep the manager alive, and a
    // callback that arrives after its end does nothing.
    std::weak_ptr<DeviceAffinityManager> weak = weak_from_this();
    WexBase::UnfairLockGuard guard(lock_);
    // Calling this again replaces the pending timer, so two do not run side by side.
    if (endOfDayTimer_) clock_.cancel(*endOfDayTimer_);
    endOfDayTimer_ = clock_.schedule(clock_.now() + rollingPeriod, [weak] {
        platform::dispatch::mainQueue().async([weak] {
            if (const auto manager = weak.lock()) manager->clearIdentifiersForDevicesRecentlyRegisteredAsSeen();
        });
    });
}

void DeviceAffinityManager::registerSeen(const std::set<std::string>& identifiers) {
    // Read once, so the identifiers of one device share exactly the same date.
    const auto date = now();
    dataSource_.modifyLastSeenDates([&](DeviceAffinityDataSource::LastSeenDates& dates) {
        for (const auto& identifier : identifiers) dates[identifier] = date;
    });
    WexBase::UnfairLockGuard guard(lock_);
    identifiersForDevicesRecentlyRegisteredAsSeen_.insert(identifiers.begin(), identifiers.end());
}

void DeviceAffinityManager::clearIdentifiersForDevicesRecentlyRegisteredAsSeen() {
    logger_.debug("clearIdentifiersForDevicesRecentlyRegisteredAsSeen()");
    {
        // This scope must end before scheduleEndOfDayTimer(), which takes the same lock. The timer
        // behind this call has already fired, so its id is dropped rather than cancelled.
        WexBase::UnfairLockGuard guard(lock_);
        identifiersForDevicesRecentlyRegisteredAsSeen_.clear();
        endOfDayTimer_.reset();
    }
    scheduleEndOfDayTimer();
}

} // namespace WexCore
