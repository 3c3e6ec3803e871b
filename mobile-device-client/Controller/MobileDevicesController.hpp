#pragma once

// The one controller, per process, of the user's paired iPhones, iPads and
// Watches: the stubs the mobile-device service lists and the full device
// records, their additions, updates and removals, and everything a refresh
// needs (the service client, the persisted state, the LE battery reader, the
// refresh task coordinator and a repeating background activity).
//
// THREADS
// - The main queue owns stubs, devices, activated, isRefreshing and the
//   connection-event subscription flag: activate(), invalidate(),
//   stateSnapshot(), the getters and setters of those fields run there
//   (debug builds stop elsewhere). Their publishers send only real changes,
//   on the main queue.
// - configuration, the refreshing flag, the single-device tasks, the client,
//   the scheduler and the scheduled task each have their own lock, held for
//   one read or one write and never across a wait.
// - Waiting happens on workers only: the first refresh after activation and
//   each scheduled refresh run on the task pool and hop to the main queue for
//   its fields, so nothing waits on the main queue.
// - The client delivers its replies on the main queue.
//
// LIFECYCLE: created -> activate(with:) -> refreshes -> invalidate() ->
// activate(with:) again ... A second activate() while active, and
// invalidate() while not active, change nothing. invalidate() never ends the
// shared mobile-device service.
//
//   auto controller = MobileDevicesController::make({.registry = registry, .wirelessConnection = wireless});
//   auto token = controller->onDeviceAdded().sink([](const MobileDevice& device) { ... });
//   mainQueue().async([=] { controller->activate(MobileDevicesControllerConfiguration::defaultValue()); });

#include "mobile-device-client/Controller/MobileDevicesControllerConfiguration.hpp"
#include "mobile-device-client/Controller/MobileDevicesControllerState.hpp"
#include "mobile-device-client/Controller/ObservedValue.hpp"
#include "mobile-device-client/Device/CompanionUpdates.hpp"
#include "mobile-device-client/Device/MobileDevice.hpp"
#include "mobile-device-client/LE/MobileDeviceBLEController.hpp"
#include "mobile-device-client/Refresh/MobileDeviceRefreshTaskCoordinator.hpp"
#include "mobile-device-client/Service/MobileDeviceServiceClient.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Concurrency/ThreadSafe.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexFoundation/Network/WakeOnLANTransport.hpp"
#include "WexBase/Date.hpp"
#include "WexBase/ReleaseAndWait.hpp"
#include "platform/dispatch/BackgroundActivityScheduler.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace WexFoundation {
class DeviceDescriptionsStorageManager;
}
namespace platform::power {
struct HostPowerOptions;
}

namespace WexIMDClient {

class IMDWirelessConnection;
struct HostPowerState;

// "<vendor prefix>.WexIMD.RefreshActivity": the background refresh activity.
const std::string& kWexIMDRefreshActivityID();

class MobileDevicesController : public std::enable_shared_from_this<MobileDevicesController> {
public:
    using Configuration = MobileDevicesControllerConfiguration;
    using Stubs = std::map<std::string, MobileDevice::Stub>;
    using Devices = std::map<std::string, MobileDevice>;

    struct DeviceUpdate {
        MobileDevice oldDevice;
        MobileDevice newDevice;
    };

    // What the diagnostics dump of the controller holds. Keyed form: exactly
    // "errorHistoryByUDID" (UDID to XML property-list bytes) and
    // "devicesByUDID" (UDID to the device's keyed form); both required.
    struct StateSnapshot {
        std::map<std::string, WexBase::Data> errorHistoryByUDID;
        std::map<std::string, MobileDevice> devicesByUDID;

        void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
        static StateSnapshot decode(WexFoundation::Coding::KeyedDecoder& decoder);
        friend bool operator==(const StateSnapshot&, const StateSnapshot&) = default;
    };

    // The flags of one refresh pass.
    struct RefreshOptions {
        bool forceFullRefresh = false;
        bool triggeredByWakeUp = false;
        bool userInitiated = false;
    };
    // One refresh pass over the devices, run by the discovery task; throws
    // CancellationError when stopped.
    using RefreshPass = std::function<void(MobileDevicesController& controller, const RefreshOptions& options,
                                           std::stop_token stop)>;

    // What a single-device refresh is asked for: a listed device, or a UDID.
    struct RefreshSingleTarget {
        std::variant<MobileDevice::Stub, std::string> value;
        const std::string& udid() const;
    };

    // A device that needs its Wi-Fi connections turned on for this computer.
    struct Target {
        std::string udid;
        MobileDevice::EnableWirelessConnectionReason reason;
        friend bool operator==(const Target&, const Target&) = default;
    };

    // Work at once: device reads of one pass, Wi-Fi targets of one pass.
    static constexpr std::size_t kMaximumConcurrentDeviceReads = 4;
    static constexpr std::size_t kMaximumConcurrentWirelessTargets = 4;

    struct Options {
        // A client of the mobile-device service delivering on the main queue.
        std::function<std::shared_ptr<MobileDeviceServiceClient>()> makeClient = nullptr;
        // The repeating activity (the boot-time clock).
        std::function<std::unique_ptr<platform::dispatch::BackgroundActivityScheduler>(const std::string& identifier)>
            makeScheduler = nullptr;
        // On the app-group suite and the process's keychain.
        std::shared_ptr<MobileDevicesControllerState> state = nullptr;
        // The LE battery reader.
        std::shared_ptr<MobileDeviceBLEController> bleController = nullptr;
        // Awaited once before the first refresh.
        std::function<void()> probeLocalNetwork = nullptr;
        // The refresh pass; runRefreshPass() when none.
        RefreshPass refreshPass = nullptr;
        // Measures durations and runs retry pauses (the monotonic clock).
        std::optional<platform::dispatch::Clock> clock = std::nullopt;
        // The time of persisted dates; Date::now() when none.
        std::function<WexBase::Date()> wallClock = nullptr;
        // The registry of known devices (the process's); required.
        std::function<std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager>()> registry = nullptr;
        // Turns devices' Wi-Fi connections on (the process's); required.
        std::shared_ptr<IMDWirelessConnection> wirelessConnection = nullptr;
        // Where this computer's power state is read (the system bus and /sys by default).
        std::shared_ptr<const platform::power::HostPowerOptions> hostPower = nullptr;
        // Where wake packets go; the machine's interfaces when none.
        std::optional<WexFoundation::WakeOnLANTransport> wakeOnLANTransport = std::nullopt;
    };

    // A controller of its own (composition roots and tests). Makes nothing
    // contact the service and schedules nothing.
    // Both throw std::invalid_argument without the registry or the wireless connection.
    static std::shared_ptr<MobileDevicesController> make(Options options);
    // One whose end its owner can wait for: the workers of a refresh hold
    // the controller a moment after its owner lets go (a runtime's stop).
    static WexBase::AwaitedEnd<MobileDevicesController> makeAwaited(Options options);
    ~MobileDevicesController();

    // Main queue.
    const Stubs& stubs() const;
    const Devices& devices() const;
    bool activated() const;
    bool isRefreshing() const;
    // Main queue; observers hear only of values that differ.
    void setStubs(Stubs stubs);
    void setDevices(Devices devices);
    WexFoundation::Publisher<Stubs> stubsChanges() const { return stubs_.publisher(); }
    WexFoundation::Publisher<Devices> devicesChanges() const { return devices_.publisher(); }
    WexFoundation::Publisher<bool> activatedChanges() const { return activated_.publisher(); }
    WexFoundation::Publisher<bool> isRefreshingChanges() const { return isRefreshing_.publisher(); }

    // Any thread; configurationAccess() shares the lock for read-modify-writes.
    Configuration configuration() const { return configuration_.value(); }
    void setConfiguration(const Configuration& configuration) { configuration_.setValue(configuration); }
    const WexFoundation::ThreadSafe<Configuration>& configurationAccess() const { return configuration_; }

    WexFoundation::Publisher<MobileDevice> onDeviceAdded() const { return onDeviceAddedSubject_.publisher(); }
    WexFoundation::Publisher<DeviceUpdate> onDeviceUpdated() const { return onDeviceUpdatedSubject_.publisher(); }
    WexFoundation::Publisher<MobileDevice> onDeviceRemoved() const { return onDeviceRemovedSubject_.publisher(); }
    WexFoundation::Publisher<MobileDevice::Stub> onStubAdded() const { return onStubAddedSubject_.publisher(); }
    WexFoundation::Publisher<double> onServiceReachedResourceLimit() const {
        return onServiceReachedResourceLimitSubject_.publisher();
    }

    // Main queue.
    void activate(const Configuration& configuration);
    void invalidate();
    StateSnapshot stateSnapshot() const;

    // Any thread. The completion gets the service's listener endpoint or the
    // error as the client delivered them, later, once, on the main queue.
    void getServiceEndpoint(
        std::function<void(std::optional<platform::xpc::XPCEndpoint>, std::optional<WexIMD::IMDError>)> completion);

    // Any thread: the refreshing flag; the main-queue copy follows.
    bool refreshing() const { return refreshing_.value(); }
    void setRefreshing(bool refreshing);

    const std::shared_ptr<MobileDevicesControllerState>& state() const { return state_; }
    const std::shared_ptr<MobileDeviceBLEController>& bleController() const { return bleController_; }
    const std::shared_ptr<MobileDeviceRefreshTaskCoordinator>& refreshTaskCoordinator() const {
        return refreshTaskCoordinator_;
    }
    std::shared_ptr<MobileDeviceServiceClient> client() const { return client_.value(); }
    const WexFoundation::DiskLog& logger() const { return logger_; }
    const platform::dispatch::DispatchQueue& mainQueue() const { return mainQueue_; }

    // ---- Refreshes. They block their caller: call them on a worker, never
    // on the main queue (members marked "main queue" run there, and hop there
    // themselves when called elsewhere).

    // Checks that the controller is active (else CancellationError), starts
    // the companion refreshes of a user's request without waiting for them,
    // then runs or joins the one refresh pass. Throws the pass's error.
    void refresh(bool forceFullRefresh, bool triggeredByWakeUp, bool userInitiated);
    // A device restored from its blueprint: its companion read first when it
    // is a Watch, then a forced, user-initiated refresh.
    void refreshRestoredDevice(const std::string& udid);
    // The stored blueprint of the device, or none. Never throws.
    std::optional<MobileDevice> storedBlueprint(const std::string& udid) const;
    // The devices the service lists: ignored devices and invalid UDIDs left
    // out, one stub per UDID (USB wins over the network). Throws the
    // request's, the reply's or the reading's error.
    std::vector<MobileDevice::Stub> fetchStubs();
    // Sends wake packets to the address, or to the device's Wi-Fi address
    // (throws when it has none). Throws the sender's error.
    void wakeOnLAN(const std::string& macAddress, std::stop_token stop = {});
    void wakeOnLAN(const MobileDevice& device, std::stop_token stop = {});

    // The discovery task's pass: full or battery refresh, then the removal
    // of expired devices unless woken or stopped.
    void runRefreshPass(const RefreshOptions& options, std::stop_token stop);
    // Lists, reads every listed device, asks for LE reads of stored devices
    // not listed, and records the time. Throws CancellationError or the
    // listing's error.
    void fullRefresh(std::stop_token stop = {});
    // Reads the devices whose battery is due, and listed devices not yet
    // known. Throws CancellationError.
    void refreshBatteriesForExpiredDevices(std::stop_token stop = {});
    // The pass both share: stub bookkeeping, the reads (at most
    // kMaximumConcurrentDeviceReads at once, all awaited), Wi-Fi enabling and
    // the companion requests. Never throws.
    void processRefresh(const std::vector<MobileDevice::Stub>& stubs, bool fullRefresh, std::stop_token stop = {});
    // One device's read and what follows from it. Never throws.
    void refreshDeviceInfo(const MobileDevice::Stub& stub, std::stop_token stop = {});
    // One device-information request. Throws the reply's or reading's error.
    MobileDevice info(const std::string& udid, MobileDevice::ConnectionType connectionType,
                      bool includeCompanionIdentifiers);
    // Main queue.
    bool includesCompanionIdentifiers(const std::string& udid) const;
    void upsertStub(const MobileDevice::Stub& stub);
    void upsertDevice(const MobileDevice& device);
    void removeExpiredDevices();
    // Hands one companion request per companion-capable device to the
    // coordinator; nothing is awaited.
    void requestCompanionRefreshes(const std::set<std::string>& udids, bool fullRefresh);
    // Hands an LE read of every stored non-Watch blueprint that the listing
    // lacked to the coordinator; nothing is awaited.
    void refreshUnlistedBlueprints(const std::set<std::string>& listedUDIDs);

    // The USB devices among udids that need Wi-Fi connections turned on, each
    // turned on (at most kMaximumConcurrentWirelessTargets at once, all
    // awaited). Never throws.
    void enableWirelessConnections(const std::set<std::string>& udids, std::stop_token stop = {});
    void enableWirelessConnection(const Target& target, std::stop_token stop = {});

    // The companion task's body: reads the request's Watches through the
    // parent and applies the results; a failure ends in the failure handling.
    void runCompanionRefresh(const CompanionRequest& request, std::stop_token stop = {});
    // Chooses and runs the reads; throws the error of a read.
    void refreshCompanions(const MobileDevice& parent, const std::vector<std::string>& companionIdentifiers,
                           bool forceFullRead, bool bypassRefreshInterval, CompanionTrigger trigger,
                           std::stop_token stop = {});
    // The full read (retried) and its application; throws its last error.
    void refreshCompanionRegistry(const MobileDevice& parent, const std::vector<std::string>& companionIdentifiers,
                                  CompanionTrigger trigger, std::stop_token stop = {});
    // The battery-only read (retried) and its application; throws its last error.
    void refreshCompanionBatteries(const MobileDevice& parent, const std::vector<std::string>& companionIdentifiers,
                                   CompanionTrigger trigger, std::stop_token stop = {});
    // One read each; throw the reply's or the parse's error.
    std::vector<CompanionDeviceUpdate> companionDevices(const MobileDevice& parent,
                                                        const std::vector<std::string>& companionIdentifiers);
    std::vector<CompanionBatteryUpdate> companionBatteryUpdates(const MobileDevice& parent,
                                                                const std::vector<std::string>& companionIdentifiers);
    // Logs, records the error and keeps or marks stale the stored batteries.
    void handleCompanionRefreshFailure(const MobileDevice& parent,
                                       const std::vector<std::string>& companionIdentifiers,
                                       CompanionTrigger trigger, const std::exception& error);

    // The LE read of one device as a coordinator operation (holds the
    // controller weakly).
    MobileDeviceRefreshTaskCoordinator::BLEOperation bleRefreshOperation(const std::string& udid,
                                                                         std::optional<MobileDevice> blueprint);
    // The LE read of one device as the coordinator's LE task of the UDID
    // (joining a running one), awaited. Throws the read's error.
    MobileDevice requestBLERefresh(const std::string& udid);
    // One LE read of the device (its record, else the blueprint, else the
    // stored blueprint) applied to its current record and published. A
    // failure marks an LE-connected record disconnected; throws it.
    MobileDevice refreshBLE(const std::string& udid, const std::optional<MobileDevice>& blueprint,
                            std::stop_token stop = {});
    // Starts one device's refresh over the given connection and returns its
    // task at once; a USB, network or LE refresh of the UDID that is still
    // running is returned instead of a new one. Dropping the task never
    // cancels it; it reports failures only in the log.
    WexFoundation::Task<void> refreshSingle(const RefreshSingleTarget& target, MobileDevice::ConnectionType type,
                                            bool full);
    // The companion road: the Watch read through its parent's companion
    // task (queued behind a running one), awaited.
    void refreshSingleCompanion(const std::string& udid, bool full, std::stop_token stop = {});
    // The USB, network and LE roads (the stub resolved, retried, else an LE
    // read when LE is enabled); removes the task's own entry last.
    void performRefreshSingle(const RefreshSingleTarget& target, MobileDevice::ConnectionType type, bool full,
                              const WexBase::UUID& taskID, std::stop_token stop = {});
    // One look for the device in the service's list. Throws "Device stub not
    // found." or the listing's error.
    MobileDevice::Stub resolveStub(const std::string& udid);

    // Any thread; blocks. The PNG bytes of the device's lock-screen or
    // home-screen wallpaper at the given width, read over the given
    // connection (the stub's when none). Throws the service's error, or the
    // read's when the reply holds no image.
    WexBase::Data wallpaperPreviewImagePNGData(const MobileDevice::Stub& stub,
                                               std::optional<MobileDevice::ConnectionType> connectionType,
                                               MobileDevice::Wallpaper wallpaper, double widthPixels);

    // Main queue: one line of the connection-event subscription. Keeps the
    // known record's connection fields current and starts the single
    // refresh the event calls for; a malformed line is logged and dropped.
    void handleConnectionEvent(const std::string& line);

    // The UDIDs whose single refresh is under way, for tests that wait for them.
    std::set<std::string> refreshSingleTaskUDIDsForTesting() const;
    // The scheduled refresh's task, for tests that wait for it.
    std::optional<WexFoundation::Task<void>> schedulerFiredTaskForTesting() const { return schedulerFiredTask_.value(); }

private:
    explicit MobileDevicesController(Options options);

    void startActivationTask();
    void schedulerFired(platform::dispatch::BackgroundActivityScheduler::CompletionHandler completion);
    void runScheduledRefresh(std::stop_token stop,
                             const platform::dispatch::BackgroundActivityScheduler::CompletionHandler& completion);
    // The refresh with the given flags as a discovery task, after checking
    // on the main queue that the controller is active.
    void refreshThroughCoordinator(const RefreshOptions& options);
    void subscribeToConnectionEvents(std::stop_token stop);
    void receiveResourceLimit(double uptime);
    std::unique_ptr<platform::dispatch::BackgroundActivityScheduler> makeScheduler() const;
    // activated, read on the main queue from a worker.
    bool activatedFromWorker() const;
    WexBase::Date now() const;
    HostPowerState currentHostPowerState() const;
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry() const;
    // The user-initiated companion step of refresh().
    void requestUserInitiatedCompanionRefreshes();
    // The coordinator's companion operation for this controller, held weakly.
    MobileDeviceRefreshTaskCoordinator::CompanionOperation companionOperation();
    // Effective interval of a Watch with the given stored battery.
    double effectiveCompanionInterval(const std::optional<MobileDevice::Battery>& battery,
                                      const HostPowerState& power) const;
    // The last successful battery refresh of each device (distant past when none).
    WexBase::Date lastBatteryRefresh(const std::map<std::string, WexBase::Date>& dates, const std::string& udid) const;
    // Registers the battery date when the battery's level is positive, else logs why not.
    void registerBatteryIfPositive(const std::optional<MobileDevice::Battery>& battery, const std::string& udid);
    void logCompanionSample(const MobileDevice& watch, const MobileDevice& parent, const char* source,
                            CompanionTrigger trigger, const std::string& duration,
                            const CompanionBatteryDiagnostics& diagnostics) const;

    const platform::dispatch::DispatchQueue mainQueue_;
    const platform::dispatch::Clock clock_;
    const Options options_;

    const WexFoundation::DiskLog logger_;
    ObservedValue<Stubs> stubs_;
    ObservedValue<Devices> devices_;
    WexFoundation::ThreadSafe<Configuration> configuration_{Configuration::defaultValue()};
    ObservedValue<bool> activated_{false};
    const std::shared_ptr<MobileDevicesControllerState> state_;
    WexFoundation::Subject<MobileDevice> onDeviceAddedSubject_;
    WexFoundation::Subject<DeviceUpdate> onDeviceUpdatedSubject_;
    WexFoundation::Subject<MobileDevice> onDeviceRemovedSubject_;
    WexFoundation::Subject<MobileDevice::Stub> onStubAddedSubject_;
    WexFoundation::Subject<double> onServiceReachedResourceLimitSubject_;
    WexFoundation::ThreadSafe<bool> refreshing_{false};
    ObservedValue<bool> isRefreshing_{false};
    const std::shared_ptr<MobileDeviceBLEController> bleController_;
    const std::shared_ptr<MobileDeviceRefreshTaskCoordinator> refreshTaskCoordinator_;
    bool requestedSubscribeToDeviceConnectionEvents_ = false; // main queue
    // A task removes only its own entry: a cancelled one never drops its successor's.
    struct SingleRefreshTask {
        WexBase::UUID id;
        WexFoundation::Task<void> task;
    };
    WexFoundation::ThreadSafe<std::map<std::string, SingleRefreshTask>> refreshSingleTasks_;
    WexFoundation::ThreadSafe<std::shared_ptr<MobileDeviceServiceClient>> client_;
    WexFoundation::ThreadSafe<std::shared_ptr<platform::dispatch::BackgroundActivityScheduler>> scheduler_;
    WexFoundation::ThreadSafe<std::optional<WexFoundation::Task<void>>> schedulerFiredTask_;
};

} // namespace WexIMDClient
