/*
 * Connects to BLE peripherals through BlueZ, lists their GATT services, reads characteristics, and
 * reports results as GattEvents. The public connect, disconnect and readValue post to the object
 * manager's bus thread, where Impl does the work and its path sets live, so those sets need no
 * lock. Link events are driven by BlueZ's property changes as well as by call replies, and the
 * sets decide which of the two reports. The listing methods instead read the object manager on the
 * caller's thread and return at once.
 */
#include "platform/bluetooth/le/BluezGattClient.hpp"

#include "platform/bluetooth/detail/Subscribers.hpp"
#include "platform/bluetooth/le/PeripheralIdentifier.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <future>
#include <set>

namespace platform::bluetooth::le {

namespace {

constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kCharacteristic = "org.bluez.GattCharacteristic1";
constexpr const char* kBatteryService = "180F";
constexpr const char* kBatteryLevel = "2A19";
using Code = BluezCallError::Code;

const platform::log::Logger& gattLogger() {
    static const platform::log::Logger log(WexBase::BuildIdentity::identifier("Bluetooth"), "BluezGattClient");
    return log;
}

} // namespace

// Shared so that posted tasks, replies and the subscription can hold it weakly: one that arrives
// after the client has gone fails to lock and does nothing.
struct BluezGattClient::Impl : std::enable_shared_from_this<Impl> {
    std::shared_ptr<BluezObjectManager> bluez;
    BluezGattClientOptions options;
    std::optional<platform::dispatch::Clock> clock;
    detail::Subscribers<GattEvent> observers;
    WexBase::Cancellable token;

    // Bus thread only. Device paths: links this client brought up, asked to
    // connect and not yet reported, reported connected, asked to drop.
    std::set<std::string> ours, connecting, reported, disconnecting;

    // Recomputes the identifier of each device, since no table here maps identifiers back to
    // paths. The result is a copy that does not follow later changes, and its address is always
    // set, which callers rely on when they dereference it.
    std::optional<BluezDevice> deviceOf(const WexBase::UUID& peripheral) const {
        for (const auto& device : bluez->devices()) {
            if (device.address && peripheralIdentifier(*device.address, device.addressType) == peripheral) return device;
        }
        return std::nullopt;
    }

    // The device must have an address; callers check that or get the device from deviceOf.
    WexBase::UUID identifierOf(const BluezDevice& device) const {
        return peripheralIdentifier(*device.address, device.addressType);
    }

    // Seconds since the epoch of the chosen clock, so with the default boot-time clock it is not a
    // calendar time.
    double timestamp() const { return std::chrono::duration<double>(clock->now().time_since_epoch()).count(); }

    void emit(const GattEvent& event) { observers.send(event); }

    bool exportsBattery(const std::string& devicePath) const {
        for (const auto& service : bluez->gattServices(devicePath)) {
            if (gattUUIDText(service.uuid) == kBatteryService) return true;
        }
        return false;
    }

    // A Battery service where bluetoothd keeps it for itself and publishes Battery1.
    bool synthesizesBattery(const BluezDevice& device) const {
        return device.batteryPercentage.has_value() && !exportsBattery(device.path);
    }

    // Called on property changes and after the Connect reply, because either can come last. If
    // Connected arrives while ServicesResolved is still false, the path stays in connecting and
    // the later change reports it. Moving the path to reported makes a second call return early,
    // so one attempt gives one event.
    void reportIfReady(const BluezDevice& device) {
        if (!connecting.count(device.path) || !device.connected || !device.servicesResolved) return;
        connecting.erase(device.path);
        reported.insert(device.path);
        emit({.kind = GattEvent::Kind::connected, .peripheral = identifierOf(device)});
    }

    // Clears the path from all four sets before emitting, and stays silent when the link was
    // neither reported nor being connected. A drop during connecting is reported as disconnected;
    // the error reply to Connect then finds the path gone and adds no second event.
    void linkDropped(const BluezDevice& device) {
        const bool wasReported = reported.erase(device.path) > 0;
        const bool wasConnecting = connecting.erase(device.path) > 0;
        ours.erase(device.path);
        const bool asked = disconnecting.erase(device.path) > 0;
        if (!wasReported && !wasConnecting) return;
        GattEvent event{.kind = GattEvent::Kind::disconnected, .peripheral = identifierOf(device), .timestamp = timestamp()};
        // What an unasked drop of the link reports.
        if (!asked) event.error = BluezCallError::withCode(Code::failed);
        emit(event);
    }

    void onEvent(const BluezEvent& event) {
        using Kind = BluezEvent::Kind;
        switch (event.kind) {
        case Kind::deviceChanged: {
            const auto& device = *event.device;
            if (!device.address) return;
            // Handled before the other changes and ends the case, so a battery change in the same
            // event is not announced for a link that is gone.
            if (event.changes.contains(DeviceChanges::connected) && !device.connected) return linkDropped(device);
            if (event.changes.contains(DeviceChanges::connected) || event.changes.contains(DeviceChanges::servicesResolved)) {
                reportIfReady(device);
            }
            // bluetoothd's battery plugin publishes Battery1 after the link
            // is up: to the reader, a service appeared.
            if (event.changes.contains(DeviceChanges::batteryPercentage) && reported.count(device.path) &&
                !exportsBattery(device.path)) {
                emit({.kind = GattEvent::Kind::servicesModified, .peripheral = identifierOf(device)});
            }
            return;
        }
        // BlueZ can remove the device object itself; for the observers that ends the link like any
        // other drop.
        case Kind::deviceRemoved:
            if (event.device->address) linkDropped(*event.device);
            return;
        // Services that show up while still connecting are not announced: the reader lists them
        // after the connected event.
        case Kind::gattChanged:
            if (reported.count(event.gattDevice)) {
                if (const auto device = bluez->device(event.gattDevice); device && device->address) {
                    emit({.kind = GattEvent::Kind::servicesModified, .peripheral = identifierOf(*device)});
                }
            }
            return;
        // Loops over a copy because linkDropped erases from reported, which would invalidate the
        // iterator of the loop.
        case Kind::serviceChanged:
            // bluetoothd went or came back: every link is gone.
            for (const auto& path : std::set<std::string>(reported)) {
                if (const auto device = bluez->device(path)) linkDropped(*device);
            }
            ours.clear();
            connecting.clear();
            // A path left here would make a later connect() answer connected without any link.
            reported.clear();
            disconnecting.clear();
            return;
        default: return;
        }
    }

    void connect(const WexBase::UUID& peripheral) {
        const auto device = deviceOf(peripheral);
        // BlueZ can only connect a device it has an object for, so an unknown identifier fails at
        // once without a bus call.
        if (!device) {
            return emit({.kind = GattEvent::Kind::failedToConnect,
                         .peripheral = peripheral,
                         .error = BluezCallError::withCode(Code::doesNotExist)});
        }
        // A repeated connect is answered with another connected event and leaves the sets alone,
        // so ownership of the link does not change.
        if (reported.count(device->path)) return emit({.kind = GattEvent::Kind::connected, .peripheral = peripheral});
        // Has to come before reportIfReady, which ignores paths that are not in connecting.
        connecting.insert(device->path);
        // A link that is up already (another user's) is used as it is.
        if (device->connected) return reportIfReady(*device);
        // Recorded before the call rather than on its reply, so that a client destroyed while
        // Connect is pending still asks BlueZ to drop the link.
        ours.insert(device->path);
        const auto weak = weak_from_this();
        bluez->callWithReply(
            device->path, kDevice, "Connect", nullptr,
            [weak, path = device->path, peripheral](sdbus::MethodReply*, const CallOutcome& outcome) {
                auto self = weak.lock();
                if (!self) return;
                if (outcome) {
                    // When the path has already left connecting, the link was reported or dropped
                    // in the meantime, and a late error must not contradict that event.
                    if (!self->connecting.erase(path)) return;
                    self->ours.erase(path);
                    return self->emit({.kind = GattEvent::Kind::failedToConnect, .peripheral = peripheral, .error = *outcome});
                }
                // Looks the device up again because the earlier copy predates the link. If its
                // services are not resolved yet, nothing is emitted here and onEvent finishes the
                // job.
                if (const auto current = self->bluez->device(path)) self->reportIfReady(*current);
            },
            options.connectTimeout);
    }

    void disconnect(const WexBase::UUID& peripheral) {
        const auto device = deviceOf(peripheral);
        // A link that was already up when connect() was called is not in ours, so it is left to
        // its other user and no event follows.
        if (!device || !ours.count(device->path)) return;
        ours.erase(device->path);
        // Lets linkDropped tell this drop from an unexpected one and leave the error empty. The
        // disconnected event comes from the Connected change, not from the reply below.
        disconnecting.insert(device->path);
        bluez->call(device->path, kDevice, "Disconnect", nullptr, [](const CallOutcome& outcome) {
            if (outcome) gattLogger().error("Disconnect failed: " + outcome->name);
        });
    }

    void readValue(const WexBase::UUID& peripheral, const std::string& service, const std::string& characteristic) {
        // Filled in once and used for success and failure alike, so the observer can match either
        // to its request. Service and characteristic must be in the form gattUUIDText gives, such
        // as 180F and 2A19, or nothing matches.
        GattEvent event{.kind = GattEvent::Kind::valueUpdated,
                        .peripheral = peripheral,
                        .service = service,
                        .characteristic = characteristic};
        const auto device = deviceOf(peripheral);
        if (!device || !device->connected) {
            event.error = BluezCallError::withCode(Code::notConnected);
            return emit(event);
        }
        // Answered without a bus call, since there is no exported object to read. A percentage of
        // 87 becomes the single byte 0x57.
        if (service == kBatteryService && characteristic == kBatteryLevel && synthesizesBattery(*device)) {
            event.value = WexBase::Data{*device->batteryPercentage};
            return emit(event);
        }
        std::optional<std::string> path;
        for (const auto& exported : bluez->gattServices(device->path)) {
            if (gattUUIDText(exported.uuid) != service) continue;
            for (const auto& candidate : bluez->gattCharacteristics(exported.path)) {
                // The search goes on after a match, so of several characteristics with the same
                // UUIDs the last one listed is read.
                if (gattUUIDText(candidate.uuid) == characteristic) path = candidate.path;
            }
        }
        if (!path) {
            event.error = BluezCallError::withCode(Code::doesNotExist);
            return emit(event);
        }
        const auto weak = weak_from_this();
        // ReadValue's signature requires an options dictionary, so an empty one is sent. The reply
        // is dereferenced only when there is no error outcome.
        bluez->callWithReply(
            *path, kCharacteristic, "ReadValue",
            [](sdbus::MethodCall& call) { call << std::map<std::string, sdbus::Variant>{}; },
            [weak, event](sdbus::MethodReply* reply, const CallOutcome& outcome) mutable {
                auto self = weak.lock();
                if (!self) return;
                if (outcome) {
                    event.error = *outcome;
                } else {
                    // Extraction throws if the reply does not hold a byte array; the failure
                    // becomes the event's error instead of escaping into the bus thread.
                    try {
                        std::vector<std::uint8_t> bytes;
                        *reply >> bytes;
                        event.value = std::move(bytes);
                    } catch (const sdbus::Error& error) {
                        event.error = BluezCallError::fromDBusName(error.getName());
                    }
                }
                self->emit(event);
            },
            options.readTimeout);
    }
};

std::shared_ptr<BluezGattClient> BluezGattClient::create(std::shared_ptr<BluezObjectManager> bluez, BluezGattClientOptions options) {
    std::shared_ptr<BluezGattClient> client(new BluezGattClient());
    auto impl = std::make_shared<Impl>();
    impl->bluez = std::move(bluez);
    impl->options = std::move(options);
    impl->clock = impl->options.clock ? *impl->options.clock : platform::dispatch::Clock::boottime();
    // Subscribes only after the options and clock are set, because an event may arrive on the bus
    // thread right away and timestamp() dereferences the clock.
    impl->token = impl->bluez->observe([weak = std::weak_ptr<Impl>(impl)](const BluezEvent& event) {
        if (auto self = weak.lock()) self->onEvent(event);
    });
    client->impl_ = impl;
    return client;
}

BluezGattClient::~BluezGattClient() {
    // Unsubscribed first, so the disconnects requested below are not handled as link events.
    impl_->token.cancel();
    // The links this client brought up end with it.
    auto impl = impl_;
    // Runs on the bus thread because ours belongs to it. It holds its own reference to impl, so
    // the set stays valid however late it runs.
    const auto cleanUp = [impl] {
        for (const auto& path : impl->ours) impl->bluez->call(path, kDevice, "Disconnect", nullptr, nullptr);
        impl->ours.clear();
    };
    impl->bluez->runOnBusThread(cleanUp, std::chrono::seconds(10));
}

WexBase::Cancellable BluezGattClient::observe(std::function<void(const GattEvent&)> handler) {
    return impl_->observers.add(std::move(handler));
}

// Unknown identifiers are skipped, so the result can be shorter than the input: match entries by
// identifier, not by index.
std::vector<GattPeripheral> BluezGattClient::peripherals(const std::vector<WexBase::UUID>& identifiers) const {
    std::vector<GattPeripheral> result;
    for (const auto& identifier : identifiers) {
        if (const auto device = impl_->deviceOf(identifier)) {
            result.push_back({identifier, device->alias ? device->alias : device->name, device->connected});
        }
    }
    return result;
}

// Goes by the UUIDs BlueZ lists for the device, not by exported service objects, and includes
// links that others brought up. An empty services list matches nothing.
std::vector<GattPeripheral> BluezGattClient::connectedPeripherals(const std::vector<std::string>& services) const {
    std::vector<GattPeripheral> result;
    for (const auto& device : impl_->bluez->devices()) {
        if (!device.connected || !device.address) continue;
        const bool offers = std::any_of(device.uuids.begin(), device.uuids.end(), [&](const std::string& uuid) {
            return std::find(services.begin(), services.end(), gattUUIDText(uuid)) != services.end();
        });
        if (offers) result.push_back({impl_->identifierOf(device), device.alias ? device.alias : device.name, true});
    }
    return result;
}

std::optional<PeripheralAddress> BluezGattClient::address(const WexBase::UUID& peripheral) const {
    if (impl_->options.central) {
        if (auto known = impl_->options.central->address(peripheral)) return known;
    }
    const auto device = impl_->deviceOf(peripheral);
    if (!device) return std::nullopt;
    return PeripheralAddress{*device->address, device->addressType};
}

// The identifier is copied into the task, as the caller's reference may be gone when it runs. Even
// an immediate failure is reported as an event.
void BluezGattClient::connect(const WexBase::UUID& peripheral) {
    (void)impl_->bluez->post([weak = std::weak_ptr<Impl>(impl_), peripheral] { // refused only once closed
        if (auto self = weak.lock()) self->connect(peripheral);
    });
}

void BluezGattClient::disconnect(const WexBase::UUID& peripheral) {
    (void)impl_->bluez->post([weak = std::weak_ptr<Impl>(impl_), peripheral] {
        if (auto self = weak.lock()) self->disconnect(peripheral);
    });
}

// Shows what BlueZ exports at this moment, so before the connected event the list may still be
// incomplete.
GattServices BluezGattClient::services(const WexBase::UUID& peripheral,
                                       const std::optional<std::vector<std::string>>& only) const {
    const auto device = impl_->deviceOf(peripheral);
    if (!device || !device->connected) return {.error = BluezCallError::withCode(Code::notConnected)};
    GattServices result;
    const auto wanted = [&](const std::string& uuid) {
        // No list means every service, while an empty list means none.
        return !only || std::find(only->begin(), only->end(), uuid) != only->end();
    };
    for (const auto& exported : impl_->bluez->gattServices(device->path)) {
        GattService service{.uuid = gattUUIDText(exported.uuid), .characteristics = std::vector<std::string>{}};
        if (!wanted(service.uuid)) continue;
        for (const auto& characteristic : impl_->bluez->gattCharacteristics(exported.path)) {
            service.characteristics->push_back(gattUUIDText(characteristic.uuid));
        }
        result.services.push_back(std::move(service));
    }
    // Cannot add a second 180F, since synthesizesBattery is false whenever one is exported.
    if (impl_->synthesizesBattery(*device) && wanted(kBatteryService)) {
        result.services.push_back({.uuid = kBatteryService, .characteristics = std::vector<std::string>{kBatteryLevel}});
    }
    return result;
}

void BluezGattClient::readValue(const WexBase::UUID& peripheral, const std::string& service, const std::string& characteristic) {
    (void)impl_->bluez->post([weak = std::weak_ptr<Impl>(impl_), peripheral, service, characteristic] {
        if (auto self = weak.lock()) self->readValue(peripheral, service, characteristic);
    });
}

} // namespace platform::bluetooth::le
