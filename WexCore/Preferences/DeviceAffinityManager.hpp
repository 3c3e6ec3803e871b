#pragma once

// What the system remembers of the user's relation to each known device:
// a per-host identifier for each peripheral address, the date each device was
// last seen and how often it was connected. The maps live in the data source
// (the synced preferences, which own this manager).
//
// PROCESSES: host-specific identifiers, connection counting and the queries
// work in every process; configure() (first-run initialisation and the
// rolling 12-hour timer) and registerDeviceSeen() act only in the helper.
//
// THREADS: every operation runs on the caller's thread; each change of a map
// is one locked read-modify-write of the newest stored map. The recently-seen
// set is guarded by a lock. The timer runs on the injected clock (the
// boot-time clock, so that a suspend counts) and clears the set on the main
// queue.
//
//   auto& affinity = prefs->deviceAffinity();
//   record.hostSpecificID = affinity.hostSpecificID(address);

#include "WexCore/Preferences/DeviceAffinityDataSource.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"

#include "platform/dispatch/Clock.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/UnfairLock.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::defaults {
class Defaults;
}
namespace WexFoundation {
class DeviceDescriptionsStorageManager;
class WCBluetoothAddress;
struct Device;
struct DeviceDescription;
}

namespace WexCore {

class DeviceAffinityManager : public std::enable_shared_from_this<DeviceAffinityManager> {
public:
    struct Options {
        // Required: the device registry.
        std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> descriptionsStorage{};
        // This computer's host device id; default HostDevice::serialNumber(),
        // the id of the host state provider's record.
        std::function<std::string()> hostDeviceID{};
        // Default: ProcessRoles::current().
        std::optional<WexFoundation::ProcessRoles> roles{};
        // Holds "hasInitializedLastSeenDateForEveryKnownDevice"; default Defaults::standard().
        platform::defaults::Defaults* standardDefaults = nullptr;
        // The rolling timer's clock; default the boot-time clock.
        const platform::dispatch::Clock* clock = nullptr;
        // The current date; default Date::now().
        std::function<WexBase::Date()> now{};
    };

    static constexpr std::chrono::hours rollingPeriod{12};
    static constexpr const char* initializedKey = "hasInitializedLastSeenDateForEveryKnownDevice";

    // The data source must outlive the manager (it owns it). Throws
    // std::invalid_argument without a registry.
    static std::shared_ptr<DeviceAffinityManager> make(DeviceAffinityDataSource& dataSource, Options options);
    ~DeviceAffinityManager();
    DeviceAffinityManager(const DeviceAffinityManager&) = delete;
    DeviceAffinityManager& operator=(const DeviceAffinityManager&) = delete;

    // The address's identifier on this host, made (upper-case UUID text) and
    // stored on first use; two processes asking at once get one identifier.
    std::string hostSpecificID(const WexFoundation::WCBluetoothAddress& address);
    // The date of the description's id, else of its alternate identifiers
    // (the first in identifier order that has one).
    std::optional<WexBase::Date> lastSeenDate(const WexFoundation::DeviceDescription& description) const;
    // Helper only: initialises missing last-seen dates once per user, then
    // arms the rolling timer.
    void configure();
    // Adds one to the identifier's count and copies the new count to the
    // alternate identifiers of its description.
    void registerConnection(const std::string& deviceID);
    // The registered description with the highest count (ties: identifier order).
    std::optional<WexFoundation::DeviceDescription> mostFrequentlyConnectedDevice() const;
    // The listed description whose identifiers hold the highest count of at
    // least 1; ties go to the earlier one.
    std::optional<WexFoundation::DeviceDescription> mostFrequentlyConnectedDevice(
        const std::vector<WexFoundation::DeviceDescription>& descriptions) const;
    // Helper only, paired devices with a stored description: records now as
    // last seen for each of its identifiers, once per rolling period.
    void registerDeviceSeen(const WexFoundation::Device& device);
    // Forgets the counts and last-seen dates of the description's identifiers.
    void removeAffinityData(const WexFoundation::DeviceDescription& description);

private:
    DeviceAffinityManager(DeviceAffinityDataSource& dataSource, Options options);
    void initializeLastSeenDateForEveryKnownDeviceOnce();
    void scheduleEndOfDayTimer();
    void registerSeen(const std::set<std::string>& identifiers);
    void clearIdentifiersForDevicesRecentlyRegisteredAsSeen();
    WexBase::Date now() const;

    platform::log::Logger logger_;
    DeviceAffinityDataSource& dataSource_;
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> descriptionsStorage_;
    Options options_;
    WexFoundation::ProcessRoles roles_;
    platform::dispatch::Clock clock_;
    mutable WexBase::UnfairLock lock_;
    std::set<std::string> identifiersForDevicesRecentlyRegisteredAsSeen_ WEX_GUARDED_BY(lock_);
    std::optional<platform::dispatch::Clock::TimerId> endOfDayTimer_ WEX_GUARDED_BY(lock_);
};

} // namespace WexCore
