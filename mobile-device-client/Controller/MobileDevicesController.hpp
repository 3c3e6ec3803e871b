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
//   auto& controller = MobileDevicesController::shared();
//   auto token = controller.onDeviceAdded().sink([](const MobileDevice& device) { ... });
//   mainQueue().async([&] { controller.activate(MobileDevicesControllerConfiguration::defaultValue()); });

#include "mobile-device-client/Controller/MobileDevicesControllerConfiguration.hpp"
#include "mobile-device-client/Controller/MobileDevicesControllerState.hpp"
#include "mobile-device-client/Controller/ObservedValue.hpp"
#include "mobile-device-client/Device/MobileDevice.hpp"
#include "mobile-device-client/LE/MobileDeviceBLEController.hpp"
#include "mobile-device-client/Refresh/MobileDeviceRefreshTaskCoordinator.hpp"
#include "mobile-device-client/Service/MobileDeviceServiceClient.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Concurrency/ThreadSafe.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/BackgroundActivityScheduler.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace WexIMDClient {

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
        // The refresh pass; none does nothing.
        RefreshPass refreshPass = nullptr;
        // Each device connection event line, on the main queue.
        std::function<void(MobileDevicesController& controller, const std::string& line)> handleConnectionEvent =
            nullptr;
        // Measures the durations of scheduled refreshes (the monotonic clock).
        std::optional<platform::dispatch::Clock> clock = std::nullopt;
    };

    // The process's controller, made on first use (once, whatever the thread).
    static MobileDevicesController& shared();
    // A controller of its own (composition roots and tests). Makes nothing
    // contact the service and schedules nothing.
    static std::shared_ptr<MobileDevicesController> make();
    static std::shared_ptr<MobileDevicesController> make(Options options);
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
    WexFoundation::ThreadSafe<std::map<std::string, WexFoundation::Task<void>>> refreshSingleTasks_;
    WexFoundation::ThreadSafe<std::shared_ptr<MobileDeviceServiceClient>> client_;
    WexFoundation::ThreadSafe<std::shared_ptr<platform::dispatch::BackgroundActivityScheduler>> scheduler_;
    WexFoundation::ThreadSafe<std::optional<WexFoundation::Task<void>>> schedulerFiredTask_;
};

} // namespace WexIMDClient
