#pragma once

// The in-process client of the classic service (ClassicPeerAgent): one
// connection, a cache of the classic devices the service reported, the
// commands of the service and the device events it pushes.
//
// GUARANTEES
// - Lookups (classicDevices(), classicDevice(), connectedHeadset()) never go
//   to the service: they read the cache under a shared lock, while each store
//   replaces an entry under the exclusive lock. Cached devices are replaced,
//   never removed: a lost device stays with its last value.
// - activate() connects and sends `prewarm`, which makes the service announce
//   every device (deviceFoundWith:) and so fills the cache. After the service
//   restarts, `prewarm` is sent again at every reconnection.
// - Pushed events arrive on the main queue; each is stored first, then
//   delivered by a later main-queue block to the callbacks, then the devices
//   observers, then the event handlers; stream events go through the shared
//   device-event queue (QueuePresets::deviceEvents()) in order.
// - Blocking commands wait for the service's reply, never longer than the
//   call deadline (connect and disconnect: their own time-out plus it); a
//   wedged or missing service ends them with an error. Call them off the main
//   queue, which delivers the service's events.
// - Every completion and handler is called exactly once, on the main queue:
//   with false, no value or an error when the service cannot be reached or
//   the client was released meanwhile.
//
//   auto client = BluetoothClassicClient::make(XPCServiceID::bluetoothClassic());
//   client->activate();
//   auto token = client->addEventObserver(BluetoothClassicClient::Event::deviceConnected, [](const auto& device) { ... });
//   auto stream = client->events();
//   while (auto event = stream.next(stop)) handle(*event);
//   const bool ok = client->connect(address);           // off the main queue

#include "WexClassic/Client/BluetoothClassicClientDevicesObserver.hpp"
#include "WexClassic/Client/BluetoothClassicClientEvent.hpp"
#include "WexClassic/Device/BluetoothClassicDevice.hpp"
#include "WexClassic/Protocols/ClassicProtocols.hpp"
#include "WexFoundation/Concurrency/AsyncStream.hpp"
#include "WexFoundation/Concurrency/ThreadSafe.hpp"
#include "WexFoundation/Device/DeviceListeningModeController.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/xpc/Transport.hpp"
#include "platform/xpc/BusServiceAddress.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/ReadWriteLock.hpp"
#include "WexBase/UUID.hpp"
#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::defaults {
class Defaults;
}

namespace WexClassic {

class ClassicPeerAgentClient;
class BluetoothPairingSession;

struct BluetoothClassicClientOptions {
    // Bounds every bus call; connect and disconnect wait their own time-out
    // plus this.
    std::chrono::milliseconds callDeadline{std::chrono::seconds(30)};
    // Default: the session bus. Tests pass a loopback bus.
    platform::xpc::TransportFactory transport{};
    // Where the periodic-refresh switch is read; the app group's defaults
    // (wexloGroupDefaults()) when null.
    platform::defaults::Defaults* groupDefaults = nullptr;
};

class BluetoothClassicClient final : public BluetoothClassicClientProtocol,
                                     public WexFoundation::DeviceListeningModeController,
                                     public std::enable_shared_from_this<BluetoothClassicClient> {
public:
    using Event = BluetoothClassicClientEvent;
    using StreamEvent = BluetoothClassicClientStreamEvent;
    using DeviceCallback = std::function<void(const BluetoothClassicDevice&)>;
    using ChangeCallback = std::function<void(const BluetoothClassicDevice&, const BluetoothClassicDevice&)>;

    using Options = BluetoothClassicClientOptions;

    // Connection commands wait this long by default (seconds).
    static constexpr double defaultConnectionTimeout = 30;
    // Disconnection always asks the service with this time-out (seconds).
    static constexpr double disconnectTimeout = 10;

    // A client of the service named by serviceID (an endpoint relayed by the
    // helper, say). Opens no connection and sends nothing yet.
    static std::shared_ptr<BluetoothClassicClient> make(platform::xpc::BusServiceAddress serviceID, Options options = {});
    ~BluetoothClassicClient() override;

    BluetoothClassicClient(const BluetoothClassicClient&) = delete;
    BluetoothClassicClient& operator=(const BluetoothClassicClient&) = delete;

    // Registers the stream bridge (so streams made before hear every device
    // announced), connects, sends prewarm and starts the periodic refresh when
    // the app-group default "BluetoothClassicPeriodicRefreshEnabled" is on
    // (every 600 s on the main queue's clock). Once only.
    void activate();
    // Asks the service for its whole list and stores every device (on the
    // main queue); notifies nobody and removes nothing. Returns at once.
    void refresh();

    std::vector<BluetoothClassicDevice> classicDevices() const;
    std::optional<BluetoothClassicDevice> classicDevice(const std::string& identifier) const;
    std::optional<BluetoothClassicDevice> classicDevice(const WexFoundation::WCBluetoothAddress& address) const;
    // The first connected headset or headphone in the cache.
    std::optional<BluetoothClassicDevice> connectedHeadset() const;
    // An endpoint of the service, to relay to processes that cannot reach its
    // name; none when the service cannot be reached. On the main queue.
    void getClassicServiceEndpoint(std::function<void(std::optional<platform::xpc::XPCEndpoint>)> handler);

    // --- Blocking commands (off the main queue). Each throws the bus's
    // XPCError when the service cannot be reached, and the errors named.

    // Throws the reply-invalid error when the service has no mode (code 0).
    WexFoundation::ListeningMode fetchCurrentListeningMode(const BluetoothClassicDevice& device);
    // Throws the reply-invalid error when the service refuses.
    void setListeningMode(const WexFoundation::WCBluetoothAddress& address, WexFoundation::ListeningMode mode) override;
    void setListeningMode(const BluetoothClassicDevice& device, WexFoundation::ListeningMode mode);
    // Reads the mode, sets the next of the device's cycle and returns it.
    WexFoundation::ListeningMode cycleListeningModes(const BluetoothClassicDevice& device);
    bool fetchSmartRoutingEnabled(const WexFoundation::WCBluetoothAddress& address);
    bool fetchSmartRoutingEnabled(const BluetoothClassicDevice& device);
    // Throws the reply-invalid error when the service refuses.
    void setSmartRoutingEnabled(bool enabled, const BluetoothClassicDevice& device);
    // Throws the profile-not-found error when the service has none.
    BluetoothDeviceProfile fetchProfile(const WexFoundation::WCBluetoothAddress& address, bool skipCache);
    void ensureDeviceAvailableForAcquisition(const WexFoundation::WCBluetoothAddress& address);
    // A paired device cached from the current connection answers true at once.
    bool isDevicePaired(const WexFoundation::WCBluetoothAddress& address);
    // False without asking when the cache does not hold the identifier.
    bool isDevicePaired(const std::string& identifier);
    // None also when the service cannot be reached. Never throws.
    std::optional<WexFoundation::WCBluetoothAddress> addressForDevice(const std::string& identifier);
    // Never throws; the cache is updated by the service's events.
    void reloadDevices();
    std::shared_ptr<BluetoothPairingSession> createPairingSession(bool requiringProximityPairing);

    // --- Connection commands: false when the service cannot be reached.
    void connectToDevice(const WexFoundation::WCBluetoothAddress& address, double timeout,
                         std::function<void(bool)> completion);
    [[nodiscard]] bool connect(const WexFoundation::WCBluetoothAddress& address, double timeout = defaultConnectionTimeout);
    void disconnectDevice(const WexFoundation::WCBluetoothAddress& address, std::function<void(bool)> completion);
    [[nodiscard]] bool disconnect(const WexFoundation::WCBluetoothAddress& address);

    // --- Completion commands: return at once, answer on the main queue.
    // Whether the service can be reached: connects unless connected (the bus
    // starts the service on demand), within the connection's time-out.
    void reachService(std::function<void(bool)> completion);
    void unpairDevice(const WexFoundation::WCBluetoothAddress& address, std::function<void(bool)> completion);
    void fetchName(const WexFoundation::WCBluetoothAddress& address,
                   std::function<void(std::optional<std::string>)> completion);
    void setName(const std::string& name, const WexFoundation::WCBluetoothAddress& address,
                 std::function<void(bool)> completion);
    // Either the profile or the error (the bus's, or profile-not-found).
    void fetchProfile(const WexFoundation::WCBluetoothAddress& address, bool skipCache,
                      std::function<void(std::variant<BluetoothDeviceProfile, std::exception_ptr>)> completion);

    // --- Events. Callbacks and observers run on the main queue.
    void setDeviceFound(DeviceCallback callback) { deviceFound_.setValue(std::move(callback)); }
    void setDeviceChanged(ChangeCallback callback) { deviceChanged_.setValue(std::move(callback)); }
    void setDeviceLost(DeviceCallback callback) { deviceLost_.setValue(std::move(callback)); }
    // Held strongly until the token ends; the same observer added twice is
    // called twice. A token that outlives the client ends nothing.
    WexBase::Cancellable addDevicesObserver(std::shared_ptr<BluetoothClassicClientDevicesObserver> observer);
    // The handler runs on the main queue until the token is cancelled or destroyed.
    WexBase::Cancellable addEventObserver(Event event, DeviceCallback handler);
    // A new stream of every found, changed, removed, connected and
    // disconnected device, unbounded; ends when the client goes.
    WexFoundation::AsyncStream<StreamEvent> events();

    // BluetoothClassicClientProtocol: the service's pushed events, on the main queue.
    void deviceFoundWith(const BluetoothClassicDeviceData& data) override;
    void deviceChangedFrom(const BluetoothClassicDeviceData& oldData, const BluetoothClassicDeviceData& newData) override;
    void deviceLostWith(const BluetoothClassicDeviceData& data) override;
    void deviceConnectedWith(const BluetoothClassicDeviceData& data) override;
    void deviceDisconnectedWith(const BluetoothClassicDeviceData& data) override;
    void devicePairedWith(const BluetoothClassicDeviceData& data) override;
    void deviceUnpairedWith(const BluetoothClassicDeviceData& data) override;

    const WexFoundation::DiskLog& logger() const { return logger_; }

private:
    struct Cache {
        std::map<std::string, BluetoothClassicDevice> byID;
        std::map<WexBase::Data, BluetoothClassicDevice> byAddress;
        std::vector<BluetoothClassicDevice> devices;
        // The connection on which each address's record last arrived.
        std::map<WexBase::Data, std::uint64_t> connectionByAddress;
    };
    class InternalDevicesObserver;
    class EventForwarder;
    struct PrivateTag {};

public:
    BluetoothClassicClient(PrivateTag, platform::xpc::BusServiceAddress serviceID, Options options);

private:
    ClassicPeerAgentClient& xpc();
    void storeDevice(const BluetoothClassicDevice& device);
    void post(Event event, const BluetoothClassicDevice& device);
    void enqueue(StreamEvent event);
    void onConnectionState(int state);
    void sendPrewarm();
    void scheduleRefresh();
    bool isCachedAsPairedOnThisConnection(const WexFoundation::WCBluetoothAddress& address) const;
    bool serviceReachable();
    // Logs, asks the service and answers false when it cannot be asked.
    [[nodiscard]] bool requestConnection(bool connecting, const WexFoundation::WCBluetoothAddress& address, double timeout);
    // Runs body on a worker; the weak client is given to it.
    void background(std::function<void(std::shared_ptr<BluetoothClassicClient>)> body,
                    std::function<void()> whenReleased);

    const WexFoundation::DiskLog logger_;
    const platform::xpc::BusServiceAddress serviceID_;
    const Options options_;
    const platform::dispatch::DispatchQueue mainQueue_;
    platform::dispatch::NotificationCenter notificationCenter_;

    WexFoundation::ThreadSafe<DeviceCallback> deviceFound_;
    WexFoundation::ThreadSafe<ChangeCallback> deviceChanged_;
    WexFoundation::ThreadSafe<DeviceCallback> deviceLost_;
    // Each observer under its token's id.
    WexFoundation::ThreadSafe<std::vector<std::pair<WexBase::UUID, std::shared_ptr<BluetoothClassicClientDevicesObserver>>>>
        deviceObservers_;
    WexFoundation::ThreadSafe<std::map<WexBase::UUID, WexFoundation::AsyncStream<StreamEvent>::Feed>> streamContinuations_;

    mutable WexBase::ReadWriteLock cacheLock_;
    Cache cache_ WEX_GUARDED_BY(cacheLock_);

    WexBase::UnfairLock connectionLock_;
    std::unique_ptr<ClassicPeerAgentClient> xpc_ WEX_GUARDED_BY(connectionLock_);  // made on first use, never replaced
    WexBase::Cancellable stateToken_ WEX_GUARDED_BY(connectionLock_);
    std::atomic<bool> isActive_{false};
    // Counts connections; a cached paired state is trusted only from the current one.
    std::atomic<std::uint64_t> connection_{0};
    std::atomic<bool> needsPrewarm_{false};
    std::shared_ptr<InternalDevicesObserver> internalObserver_ WEX_GUARDED_BY(connectionLock_);
    WexBase::Cancellable internalObservation_; // set once, by activate()
    platform::dispatch::WorkItem refreshTimer_{[] {}};
};

} // namespace WexClassic
