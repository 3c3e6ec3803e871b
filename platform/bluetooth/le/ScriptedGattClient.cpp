#include "platform/bluetooth/le/ScriptedGattClient.hpp"

#include "platform/bluetooth/detail/Subscribers.hpp"
#include "platform/bluetooth/le/PeripheralIdentifier.hpp"

#include <algorithm>
#include <future>

namespace platform::bluetooth::le {

namespace {

std::string shortText(const WexBase::UUID& identifier) {
    const auto text = identifier.uuidString();
    return text.substr(0, text.find('-'));
}

} // namespace

struct ScriptedGattClient::Shared {
    detail::Subscribers<GattEvent> observers;
};

ScriptedGattClient::ScriptedGattClient(platform::dispatch::Clock& clock, platform::dispatch::Clock::Duration delay)
    : clock_(clock), delay_(delay), queue_("ScriptedGatt", {.clock = &clock_}), shared_(std::make_shared<Shared>()) {}

ScriptedGattClient::~ScriptedGattClient() {
    std::vector<platform::dispatch::Clock::TimerId> timers;
    {
        WexBase::UnfairLockGuard guard(lock_);
        timers.swap(timers_);
    }
    for (const auto timer : timers) clock_.cancel(timer);
    drain();
}

ScriptedPeripheral ScriptedGattClient::peripheralFrom(const ReplayGattPeripheral& line) {
    ScriptedPeripheral peripheral{.identifier = peripheralIdentifier(line.address, line.type),
                                  .address = {line.address, line.type},
                                  .name = line.name,
                                  .connected = line.connected,
                                  .connectError = line.connectError};
    for (const auto& service : line.services) {
        GattService scripted{.uuid = gattUUIDText(service.uuid)};
        if (service.characteristics) {
            scripted.characteristics.emplace();
            for (const auto& [uuid, value] : *service.characteristics) {
                scripted.characteristics->push_back(gattUUIDText(uuid));
                peripheral.values.insert_or_assign(gattUUIDText(uuid), value);
            }
        }
        peripheral.services.push_back(std::move(scripted));
    }
    for (const auto& [uuid, error] : line.readErrors) peripheral.values.insert_or_assign(gattUUIDText(uuid), error);
    return peripheral;
}

void ScriptedGattClient::play(const std::vector<ReplayLine>& lines) {
    const auto start = clock_.now();
    for (const auto& line : lines) {
        std::function<void()> action;
        if (const auto* gatt = std::get_if<ReplayGattPeripheral>(&line.event)) {
            action = [this, peripheral = peripheralFrom(*gatt)] { add(peripheral); };
        } else if (const auto* lost = std::get_if<ReplayLinkLost>(&line.event)) {
            action = [this, address = lost->address] {
                std::vector<WexBase::UUID> matching;
                {
                    WexBase::UnfairLockGuard guard(lock_);
                    for (const auto& [identifier, entry] : peripherals_) {
                        if (entry.script.address.address == address) matching.push_back(identifier);
                    }
                }
                for (const auto& identifier : matching) dropLink(identifier);
            };
        } else {
            continue;
        }
        const auto at = start + std::chrono::duration_cast<platform::dispatch::Clock::Duration>(std::chrono::duration<double>(line.t));
        const auto timer = clock_.schedule(at, std::move(action));
        WexBase::UnfairLockGuard guard(lock_);
        timers_.push_back(timer);
    }
}

void ScriptedGattClient::add(ScriptedPeripheral peripheral) {
    WexBase::UnfairLockGuard guard(lock_);
    const auto identifier = peripheral.identifier;
    peripherals_.insert_or_assign(identifier, Entry{std::move(peripheral), false});
}

void ScriptedGattClient::setValue(const WexBase::UUID& peripheral, const std::string& characteristic,
                                  std::variant<WexBase::Data, BluezCallError> value) {
    WexBase::UnfairLockGuard guard(lock_);
    if (const auto found = peripherals_.find(peripheral); found != peripherals_.end()) {
        found->second.script.values.insert_or_assign(characteristic, std::move(value));
    }
}

void ScriptedGattClient::dropLink(const WexBase::UUID& peripheral) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        const auto found = peripherals_.find(peripheral);
        if (found == peripherals_.end() || !found->second.script.connected) return;
        found->second.script.connected = false;
        found->second.linkIsOurs = false;
    }
    emit({.kind = GattEvent::Kind::disconnected,
          .peripheral = peripheral,
          .error = BluezCallError::withCode(BluezCallError::Code::failed),
          .timestamp = std::chrono::duration<double>(clock_.now().time_since_epoch()).count()});
}

void ScriptedGattClient::modifyServices(const WexBase::UUID& peripheral, std::vector<GattService> services) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        const auto found = peripherals_.find(peripheral);
        if (found == peripherals_.end()) return;
        found->second.script.services = std::move(services);
    }
    emit({.kind = GattEvent::Kind::servicesModified, .peripheral = peripheral});
}

std::vector<std::string> ScriptedGattClient::calls() const {
    WexBase::UnfairLockGuard guard(lock_);
    return calls_;
}

bool ScriptedGattClient::isConnected(const WexBase::UUID& peripheral) const {
    WexBase::UnfairLockGuard guard(lock_);
    const auto found = peripherals_.find(peripheral);
    return found != peripherals_.end() && found->second.script.connected;
}

void ScriptedGattClient::drain() const { queue_.sync([] {}); }

void ScriptedGattClient::emit(GattEvent event) {
    auto deliver = [shared = shared_, event = std::move(event)] { shared->observers.send(event); };
    if (delay_ == platform::dispatch::Clock::Duration{}) queue_.async(std::move(deliver));
    else queue_.asyncAfter(delay_, std::move(deliver));
}

WexBase::Cancellable ScriptedGattClient::observe(std::function<void(const GattEvent&)> handler) {
    return shared_->observers.add(std::move(handler));
}

std::vector<GattPeripheral> ScriptedGattClient::peripherals(const std::vector<WexBase::UUID>& identifiers) const {
    WexBase::UnfairLockGuard guard(lock_);
    std::vector<GattPeripheral> result;
    for (const auto& identifier : identifiers) {
        const auto found = peripherals_.find(identifier);
        if (found == peripherals_.end()) continue;
        result.push_back({identifier, found->second.script.name, found->second.script.connected});
    }
    return result;
}

std::vector<GattPeripheral> ScriptedGattClient::connectedPeripherals(const std::vector<std::string>& services) const {
    WexBase::UnfairLockGuard guard(lock_);
    std::vector<GattPeripheral> result;
    for (const auto& [identifier, entry] : peripherals_) {
        if (!entry.script.connected) continue;
        const bool offers = std::any_of(entry.script.services.begin(), entry.script.services.end(), [&](const GattService& s) {
            return std::find(services.begin(), services.end(), s.uuid) != services.end();
        });
        if (offers) result.push_back({identifier, entry.script.name, true});
    }
    return result;
}

std::optional<PeripheralAddress> ScriptedGattClient::address(const WexBase::UUID& peripheral) const {
    WexBase::UnfairLockGuard guard(lock_);
    const auto found = peripherals_.find(peripheral);
    if (found == peripherals_.end()) return std::nullopt;
    return found->second.script.address;
}

void ScriptedGattClient::connect(const WexBase::UUID& peripheral) {
    GattEvent event{.kind = GattEvent::Kind::connected, .peripheral = peripheral};
    {
        WexBase::UnfairLockGuard guard(lock_);
        calls_.push_back("connect " + shortText(peripheral));
        const auto found = peripherals_.find(peripheral);
        if (found == peripherals_.end()) {
            event = {.kind = GattEvent::Kind::failedToConnect, .peripheral = peripheral,
                     .error = BluezCallError::withCode(BluezCallError::Code::doesNotExist)};
        } else if (auto& script = found->second.script; !script.connected) {
            if (!script.answersConnect) return;
            if (script.connectError) {
                event = {.kind = GattEvent::Kind::failedToConnect, .peripheral = peripheral, .error = script.connectError};
            } else {
                script.connected = true;
                found->second.linkIsOurs = true;
            }
        }
    }
    emit(std::move(event));
}

void ScriptedGattClient::disconnect(const WexBase::UUID& peripheral) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        calls_.push_back("disconnect " + shortText(peripheral));
        const auto found = peripherals_.find(peripheral);
        if (found == peripherals_.end() || !found->second.linkIsOurs) return;
        found->second.script.connected = false;
        found->second.linkIsOurs = false;
    }
    emit({.kind = GattEvent::Kind::disconnected,
          .peripheral = peripheral,
          .timestamp = std::chrono::duration<double>(clock_.now().time_since_epoch()).count()});
}

GattServices ScriptedGattClient::services(const WexBase::UUID& peripheral,
                                          const std::optional<std::vector<std::string>>& only) const {
    WexBase::UnfairLockGuard guard(lock_);
    const auto found = peripherals_.find(peripheral);
    if (found == peripherals_.end() || !found->second.script.connected) {
        return {.error = BluezCallError::withCode(BluezCallError::Code::notConnected)};
    }
    if (found->second.script.servicesError) return {.error = found->second.script.servicesError};
    GattServices result;
    for (const auto& service : found->second.script.services) {
        if (!only || std::find(only->begin(), only->end(), service.uuid) != only->end()) result.services.push_back(service);
    }
    return result;
}

void ScriptedGattClient::readValue(const WexBase::UUID& peripheral, const std::string& service,
                                   const std::string& characteristic) {
    GattEvent event{.kind = GattEvent::Kind::valueUpdated,
                    .peripheral = peripheral,
                    .service = service,
                    .characteristic = characteristic};
    {
        WexBase::UnfairLockGuard guard(lock_);
        calls_.push_back("read " + shortText(peripheral) + " " + service + "/" + characteristic);
        const auto found = peripherals_.find(peripheral);
        if (found == peripherals_.end() || !found->second.script.connected) {
            event.error = BluezCallError::withCode(BluezCallError::Code::notConnected);
        } else if (const auto value = found->second.script.values.find(characteristic);
                   value == found->second.script.values.end()) {
            event.error = BluezCallError::withCode(BluezCallError::Code::notSupported);
        } else if (const auto* bytes = std::get_if<WexBase::Data>(&value->second)) {
            event.value = *bytes;
        } else {
            event.error = std::get<BluezCallError>(value->second);
        }
    }
    emit(std::move(event));
}

} // namespace platform::bluetooth::le
