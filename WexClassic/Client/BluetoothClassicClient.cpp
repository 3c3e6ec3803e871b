#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexClassic/Client/WeakForwarding.hpp"

#include "WexClassic/Protocols/ClassicPeerAgentClient.hpp"
#include "WexClassic/Subsystem.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Concurrency/QueuePresets.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/xpc/XPCError.hpp"

#include <algorithm>
#include <utility>

namespace WexClassic {

using platform::xpc::XPCConnectionState;
using WexFoundation::WCBluetoothAddress;

namespace {

constexpr auto kClassicRefreshInterval = std::chrono::seconds(600);
constexpr const char* kPeriodicRefreshEnabledKey = "BluetoothClassicPeriodicRefreshEnabled";
// Where a posted event carries its device (the keyed form).
constexpr const char* kEventDeviceKey = "device";

} // namespace

// The service's events reach the client through this object (WeakForwarding.hpp).
class BluetoothClassicClient::EventForwarder final : public BluetoothClassicClientProtocol {
public:
    EventForwarder(std::weak_ptr<BluetoothClassicClient> client, platform::dispatch::DispatchQueue queue)
        : client_(std::move(client)), queue_(std::move(queue)) {}

    void deviceFoundWith(const BluetoothClassicDeviceData& d) override {
        forward([&](auto& c) { c.deviceFoundWith(d); });
    }
    void deviceChangedFrom(const BluetoothClassicDeviceData& a, const BluetoothClassicDeviceData& b) override {
        forward([&](auto& c) { c.deviceChangedFrom(a, b); });
    }
    void deviceLostWith(const BluetoothClassicDeviceData& d) override {
        forward([&](auto& c) { c.deviceLostWith(d); });
    }
    void deviceConnectedWith(const BluetoothClassicDeviceData& d) override {
        forward([&](auto& c) { c.deviceConnectedWith(d); });
    }
    void deviceDisconnectedWith(const BluetoothClassicDeviceData& d) override {
        forward([&](auto& c) { c.deviceDisconnectedWith(d); });
    }
    void devicePairedWith(const BluetoothClassicDeviceData& d) override {
        forward([&](auto& c) { c.devicePairedWith(d); });
    }
    void deviceUnpairedWith(const BluetoothClassicDeviceData& d) override {
        forward([&](auto& c) { c.deviceUnpairedWith(d); });
    }

private:
    template <class F>
    void forward(F&& body) {
        forwardToWeakOwner(client_, queue_, std::forward<F>(body));
    }

    std::weak_ptr<BluetoothClassicClient> client_;
    platform::dispatch::DispatchQueue queue_;
};

// Bridges the observers channel to the event streams.
class BluetoothClassicClient::InternalDevicesObserver final : public BluetoothClassicClientDevicesObserver {
public:
    explicit InternalDevicesObserver(std::weak_ptr<BluetoothClassicClient> client) : client_(std::move(client)) {}

    void classicDeviceFound(const BluetoothClassicDevice& device) override {
        if (auto client = client_.lock()) client->enqueue(StreamEvent::deviceFound(device));
    }
    void classicDeviceChanged(const BluetoothClassicDevice& from, const BluetoothClassicDevice& to) override {
        if (auto client = client_.lock()) client->enqueue(StreamEvent::deviceChanged(from, to));
    }
    void classicDeviceLost(const BluetoothClassicDevice& device) override {
        if (auto client = client_.lock()) client->enqueue(StreamEvent::deviceRemoved(device));
    }

private:
    std::weak_ptr<BluetoothClassicClient> client_;
};

std::shared_ptr<BluetoothClassicClient> BluetoothClassicClient::make(platform::xpc::BusServiceAddress serviceID,
                                                                     Options options) {
    return std::make_shared<BluetoothClassicClient>(PrivateTag{}, std::move(serviceID), std::move(options));
}

BluetoothClassicClient::BluetoothClassicClient(PrivateTag, platform::xpc::BusServiceAddress serviceID, Options options)
    : logger_(classicClientLog()),
      serviceID_(std::move(serviceID)),
      options_(std::move(options)),
      mainQueue_(platform::dispatch::mainQueue()) {}

BluetoothClassicClient::~BluetoothClassicClient() {
    refreshTimer_.cancel();
    stateToken_.cancel();
    // Streams end with the client; taken out first, since each one's
    // termination removes its entry.
    auto feeds = streamContinuations_.withLock([](auto& map) { return std::exchange(map, {}); });
    for (const auto& [identifier, feed] : feeds) feed.finish();
}

ClassicPeerAgentClient& BluetoothClassicClient::xpc() {
    WexBase::UnfairLockGuard lock(connectionLock_);
    if (!xpc_) {
        xpc_ = std::make_unique<ClassicPeerAgentClient>(
            std::make_shared<EventForwarder>(weak_from_this(), mainQueue_),
            platform::xpc::XPCClient::Options{
                .reconnectAutomatically = true, .queue = mainQueue_, .transport = options_.transport},
            serviceID_);
        xpc_->setCallTimeout(options_.callDeadline);
        stateToken_ = xpc_->client().observeState([weak = weak_from_this()](XPCConnectionState state) {
            if (auto self = weak.lock()) self->onConnectionState(static_cast<int>(state));
        });
    }
    return *xpc_;
}

void BluetoothClassicClient::activate() {
    if (isActive_.exchange(true)) return;
    // The stream bridge comes first: the devices prewarm makes the service
    // announce may reach the main queue before this function returns.
    std::shared_ptr<InternalDevicesObserver> observer;
    {
        WexBase::UnfairLockGuard lock(connectionLock_);
        if (!internalObserver_) internalObserver_ = std::make_shared<InternalDevicesObserver>(weak_from_this());
        observer = internalObserver_;
    }
    internalObservation_ = addDevicesObserver(observer);
    auto& connection = xpc();
    logger_.log("Activate");
    connection.connect();
    if (connection.client().serviceObject()) {
        sendPrewarm();
    } else {
        // Sent once the service can be reached (onConnectionState).
        needsPrewarm_ = true;
    }
    auto& groupDefaults = options_.groupDefaults != nullptr ? *options_.groupDefaults : WexFoundation::wexloGroupDefaults();
    if (groupDefaults.boolForKey(kPeriodicRefreshEnabledKey).value_or(false)) scheduleRefresh();
}

// Runs on the main queue at every change of the connection.
void BluetoothClassicClient::onConnectionState(int state) {
    if (static_cast<XPCConnectionState>(state) != XPCConnectionState::connected) {
        // Records from now on belong to the next connection, whose service
        // has to be asked for its devices again.
        ++connection_;
        needsPrewarm_ = true;
        return;
    }
    if (isActive_ && needsPrewarm_.exchange(false)) sendPrewarm();
}

void BluetoothClassicClient::sendPrewarm() {
    try {
        xpc().prewarm();
    } catch (const platform::xpc::XPCError& error) {
        needsPrewarm_ = true;
        logger_.errorLog("Prewarm failed: " + error.errorDescription());
    }
}

void BluetoothClassicClient::scheduleRefresh() {
    // Re-arms itself; held weakly, it ends with the client.
    refreshTimer_ = mainQueue_.asyncAfter(kClassicRefreshInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->refresh();
            self->scheduleRefresh();
        }
    });
}

void BluetoothClassicClient::refresh() {
    logger_.log("Refresh");
    if (!xpc().client().serviceObject()) return;
    background(
        [](std::shared_ptr<BluetoothClassicClient> self) {
            std::vector<BluetoothClassicDeviceData> records;
            try {
                records = self->xpc().fetchBluetoothDevices();
            } catch (const std::exception& error) {
                self->logger_.errorLog(std::string("Refresh failed: ") + error.what());
                return;
            }
            for (const auto& record : records) {
                self->mainQueue_.async([weak = std::weak_ptr(self), device = BluetoothClassicDevice::fromData(record)] {
                    if (auto client = weak.lock()) client->storeDevice(device);
                });
            }
        },
        [] {});
}

void BluetoothClassicClient::background(std::function<void(std::shared_ptr<BluetoothClassicClient>)> body,
                                        std::function<void()> whenReleased) {
    WexFoundation::Task<void>::start([weak = weak_from_this(), body = std::move(body), whenReleased = std::move(whenReleased)] {
        auto self = weak.lock();
        if (!self) return whenReleased();
        body(self);
        // Let the client go on the main queue, not on this worker, should
        // this be its last reference.
        auto queue = self->mainQueue_;
        queue.async([keep = std::move(self)] {});
    });
}

void BluetoothClassicClient::storeDevice(const BluetoothClassicDevice& device) {
    WexBase::WriteGuard guard(cacheLock_);
    cache_.byID.insert_or_assign(device.id, device);
    cache_.byAddress.insert_or_assign(device.address.dataRepresentation(), device);
    cache_.connectionByAddress.insert_or_assign(device.address.dataRepresentation(), connection_.load());
    cache_.devices.clear();
    cache_.devices.reserve(cache_.byID.size());
    for (const auto& [id, value] : cache_.byID) cache_.devices.push_back(value);
}

std::vector<BluetoothClassicDevice> BluetoothClassicClient::classicDevices() const {
    WexBase::ReadGuard guard(cacheLock_);
    return cache_.devices;
}

std::optional<BluetoothClassicDevice> BluetoothClassicClient::classicDevice(const std::string& identifier) const {
    WexBase::ReadGuard guard(cacheLock_);
    const auto found = cache_.byID.find(identifier);
    if (found == cache_.byID.end()) return std::nullopt;
    return found->second;
}

std::optional<BluetoothClassicDevice> BluetoothClassicClient::classicDevice(const WCBluetoothAddress& address) const {
    WexBase::ReadGuard guard(cacheLock_);
    const auto found = cache_.byAddress.find(address.dataRepresentation());
    if (found == cache_.byAddress.end()) return std::nullopt;
    return found->second;
}

std::optional<BluetoothClassicDevice> BluetoothClassicClient::connectedHeadset() const {
    using WexFoundation::ClassicAccessoryCategory;
    WexBase::ReadGuard guard(cacheLock_);
    for (const auto& device : cache_.devices) {
        if (device.isConnected &&
            (device.category == ClassicAccessoryCategory::headset || device.category == ClassicAccessoryCategory::headphone)) {
            return device;
        }
    }
    return std::nullopt;
}

void BluetoothClassicClient::getClassicServiceEndpoint(std::function<void(std::optional<platform::xpc::XPCEndpoint>)> handler) {
    auto answer = [queue = mainQueue_, handler](std::optional<platform::xpc::XPCEndpoint> endpoint) {
        queue.async([handler, endpoint = std::move(endpoint)] { handler(endpoint); });
    };
    background(
        [answer](std::shared_ptr<BluetoothClassicClient> self) {
            std::optional<platform::xpc::XPCEndpoint> endpoint;
            try {
                endpoint = self->xpc().getServiceEndpoint();
            } catch (const std::exception& error) {
                self->logger_.errorLog(std::string("No service endpoint: ") + error.what());
            }
            answer(std::move(endpoint));
        },
        [answer] { answer(std::nullopt); });
}

// --- Events

WexBase::Cancellable BluetoothClassicClient::addDevicesObserver(
    std::shared_ptr<BluetoothClassicClientDevicesObserver> observer) {
    const WexBase::UUID id;
    deviceObservers_.withLock([&](auto& list) { list.emplace_back(id, std::move(observer)); });
    return WexBase::Cancellable([weak = weak_from_this(), id] {
        if (const auto self = weak.lock())
            self->deviceObservers_.withLock([&](auto& list) {
                std::erase_if(list, [&](const auto& entry) { return entry.first == id; });
            });
    });
}

WexBase::Cancellable BluetoothClassicClient::addEventObserver(Event event, DeviceCallback handler) {
    return notificationCenter_.addObserver(
        std::string(WexFoundation::rawValue(event)), nullptr, mainQueue_,
        [handler = std::move(handler)](const platform::dispatch::Notification& notification) {
            const auto* value = notification.userInfo ? notification.userInfo->find(kEventDeviceKey) : nullptr;
            if (!value) return;
            std::optional<BluetoothClassicDevice> device;
            try {
                device = WexFoundation::Coding::fromValue<BluetoothClassicDevice>(*value);
            } catch (const std::exception&) {
                return; // not a classic device: ignored
            }
            handler(*device);
        });
}

WexFoundation::AsyncStream<BluetoothClassicClient::StreamEvent> BluetoothClassicClient::events() {
    auto made = WexFoundation::AsyncStream<StreamEvent>::make();
    auto& feed = made.second;
    const WexBase::UUID identifier;
    feed.onTermination([continuations = streamContinuations_, identifier] {
        continuations.withLock([&](auto& map) { return map.erase(identifier); });
    });
    streamContinuations_.withLock([&](auto& map) { map.insert_or_assign(identifier, feed); });
    return std::move(made.first);
}

void BluetoothClassicClient::enqueue(StreamEvent event) {
    WexFoundation::QueuePresets::deviceEvents().async([continuations = streamContinuations_, event = std::move(event)] {
        for (const auto& [identifier, feed] : continuations.value()) (void)feed.yield(event);
    });
}

void BluetoothClassicClient::post(Event event, const BluetoothClassicDevice& device) {
    mainQueue_.async([weak = weak_from_this(), event, device] {
        auto self = weak.lock();
        if (!self) return;
        self->notificationCenter_.post(std::string(WexFoundation::rawValue(event)), self.get(),
                                       WexBase::Value::Dictionary{
                                           {kEventDeviceKey, WexFoundation::Coding::toValue(device)}});
    });
}

void BluetoothClassicClient::deviceFoundWith(const BluetoothClassicDeviceData& data) {
    logger_.log("FOUND: " + data.shortDescriptionWithVendor());
    const auto device = BluetoothClassicDevice::fromData(data);
    storeDevice(device);
    const bool connected = data.isConnectedOverBluetoothOrUSB();
    mainQueue_.async([weak = weak_from_this(), device, connected] {
        auto self = weak.lock();
        if (!self) return;
        if (const auto callback = self->deviceFound_.value()) callback(device);
        for (const auto& [id, observer] : self->deviceObservers_.value()) observer->classicDeviceFound(device);
        if (connected) self->post(Event::connectedDeviceDiscovered, device);
    });
}

void BluetoothClassicClient::deviceChangedFrom(const BluetoothClassicDeviceData& oldData,
                                               const BluetoothClassicDeviceData& newData) {
    logger_.log("CHANGED: " + newData.shortDescriptionWithVendor());
    const auto before = BluetoothClassicDevice::fromData(oldData);
    storeDevice(before);
    const auto after = BluetoothClassicDevice::fromData(newData);
    storeDevice(after);
    mainQueue_.async([weak = weak_from_this(), before, after] {
        auto self = weak.lock();
        if (!self) return;
        if (const auto callback = self->deviceChanged_.value()) callback(before, after);
        for (const auto& [id, observer] : self->deviceObservers_.value()) observer->classicDeviceChanged(before, after);
        if (before.name != after.name) self->post(Event::deviceNameChanged, after);
    });
}

void BluetoothClassicClient::deviceLostWith(const BluetoothClassicDeviceData& data) {
    logger_.log("LOST: " + data.shortDescriptionWithVendor());
    const auto device = BluetoothClassicDevice::fromData(data);
    // A lost device stays cached with its last value: consumers still look
    // it up by address after it went out of range.
    storeDevice(device);
    mainQueue_.async([weak = weak_from_this(), device] {
        auto self = weak.lock();
        if (!self) return;
        if (const auto callback = self->deviceLost_.value()) callback(device);
        for (const auto& [id, observer] : self->deviceObservers_.value()) observer->classicDeviceLost(device);
    });
}

void BluetoothClassicClient::deviceConnectedWith(const BluetoothClassicDeviceData& data) {
    const auto device = BluetoothClassicDevice::fromData(data);
    storeDevice(device);
    // Enqueued now, while found events wait for the later observer block: a
    // stream may see a device connected before it is found.
    enqueue(StreamEvent::deviceConnected(device));
    post(Event::deviceConnected, device);
}

void BluetoothClassicClient::deviceDisconnectedWith(const BluetoothClassicDeviceData& data) {
    if (data.isConnectedOverBluetoothOrUSB()) {
        logger_.log("Ignoring disconnect callback for " + data.shortDescriptionWithVendor() +
                    " because it is connected (transport = " + data.transportType.value_or("?") + ")");
        return;
    }
    const auto device = BluetoothClassicDevice::fromData(data);
    storeDevice(device);
    enqueue(StreamEvent::deviceDisconnected(device));
    post(Event::deviceDisconnected, device);
}

void BluetoothClassicClient::devicePairedWith(const BluetoothClassicDeviceData& data) {
    const auto device = BluetoothClassicDevice::fromData(data);
    storeDevice(device);
    post(Event::devicePaired, device);
}

void BluetoothClassicClient::deviceUnpairedWith(const BluetoothClassicDeviceData& data) {
    const auto device = BluetoothClassicDevice::fromData(data);
    storeDevice(device);
    post(Event::deviceUnpaired, device);
}

} // namespace WexClassic
