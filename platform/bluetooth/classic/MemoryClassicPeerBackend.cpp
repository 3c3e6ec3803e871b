/*
 * Keeps a table of devices by object path and plays the stack's part on it. A request is first
 * checked against the table and recorded; if the backend is acting, it then goes through the same
 * change or removal a test would make directly, so observers hear both alike. The table, the
 * request list and the acting flag share one lock, which is released before observers are told, so
 * a handler may call back into the backend.
 */
#include "platform/bluetooth/classic/MemoryClassicPeerBackend.hpp"

namespace platform::bluetooth::classic {

namespace {

// Compares field by field and sets one bit per difference; a field not compared here can change
// without observers being told.
DeviceChanges differences(const BluezDevice& before, const BluezDevice& after) {
    DeviceChanges changes;
    const auto note = [&](bool differs, unsigned bit) {
        if (differs) changes |= bit;
    };
    note(before.address != after.address, DeviceChanges::address);
    note(before.addressType != after.addressType, DeviceChanges::addressType);
    note(before.name != after.name, DeviceChanges::name);
    note(before.alias != after.alias, DeviceChanges::alias);
    note(before.paired != after.paired, DeviceChanges::paired);
    note(before.connected != after.connected, DeviceChanges::connected);
    note(before.modalias != after.modalias, DeviceChanges::modalias);
    note(before.batteryPercentage != after.batteryPercentage, DeviceChanges::batteryPercentage);
    note(before.deviceClass != after.deviceClass, DeviceChanges::deviceClass);
    note(before.icon != after.icon, DeviceChanges::icon);
    note(before.appearance != after.appearance, DeviceChanges::appearance);
    note(before.trusted != after.trusted, DeviceChanges::trusted);
    note(before.hasInput != after.hasInput, DeviceChanges::input);
    return changes;
}

} // namespace

void MemoryClassicPeerBackend::reload(std::vector<BluezDevice> peers) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        peers_.clear();
        // When two peers share a path, the later one wins. The map sorts by path, which gives
        // peers() its object-path order.
        for (auto& peer : peers) peers_[peer.path] = std::move(peer);
    }
    // A default event is already of kind reloaded with no peer.
    observers_.send(ClassicPeerEvent{});
}

void MemoryClassicPeerBackend::add(BluezDevice peer) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Copied, not moved, because the event below still needs the peer. A path already in the
        // table is overwritten and still reported as added.
        peers_[peer.path] = peer;
    }
    observers_.send(ClassicPeerEvent{.kind = ClassicPeerEvent::Kind::added, .peer = std::move(peer)});
}

void MemoryClassicPeerBackend::change(const std::string& path, const std::function<void(BluezDevice&)>& edit) {
    ClassicPeerEvent event{.kind = ClassicPeerEvent::Kind::changed};
    {
        WexBase::UnfairLockGuard guard(lock_);
        const auto found = peers_.find(path);
        if (found == peers_.end()) return;
        const auto before = found->second;
        // Runs with the lock held, so edit must only touch the device it is given; calling this
        // backend from it would take the lock twice.
        edit(found->second);
        event.peer = found->second;
        event.changes = differences(before, found->second);
    }
    // An edit that leaves every compared field as it was stays silent, for example connecting a
    // device that is already connected.
    if (!event.changes.empty()) observers_.send(event);
}

void MemoryClassicPeerBackend::removePeer(const std::string& path) {
    ClassicPeerEvent event{.kind = ClassicPeerEvent::Kind::removed};
    {
        WexBase::UnfairLockGuard guard(lock_);
        const auto found = peers_.find(path);
        if (found == peers_.end()) return;
        // Copied before the erase, since the event carries the peer as it was last.
        event.peer = found->second;
        peers_.erase(found);
    }
    observers_.send(event);
}

void MemoryClassicPeerBackend::setActing(bool acting) {
    WexBase::UnfairLockGuard guard(lock_);
    acting_ = acting;
}

std::vector<std::string> MemoryClassicPeerBackend::requests() const {
    WexBase::UnfairLockGuard guard(lock_);
    return requests_;
}

std::vector<BluezDevice> MemoryClassicPeerBackend::peers() {
    WexBase::UnfairLockGuard guard(lock_);
    std::vector<BluezDevice> result;
    for (const auto& [path, peer] : peers_) result.push_back(peer);
    return result;
}

WexBase::Cancellable MemoryClassicPeerBackend::observe(std::function<void(const ClassicPeerEvent&)> handler) {
    return observers_.add(std::move(handler));
}

// Three answers in one: none for an unknown path, which is not recorded either; false for recorded
// only; true when the caller should also change the table.
std::optional<bool> MemoryClassicPeerBackend::request(const std::string& text, const std::string& path) {
    WexBase::UnfairLockGuard guard(lock_);
    if (peers_.count(path) == 0) return std::nullopt;
    requests_.push_back(text);
    return acting_;
}

bool MemoryClassicPeerBackend::connect(const std::string& path) {
    const auto acts = request("Connect " + path, path);
    // Holds only for a present true, not for none or false. The lock was released when request
    // returned, so change can take it again.
    if (acts == true) change(path, [](BluezDevice& device) { device.connected = true; });
    // True means the device was known, even when the backend is not acting and nothing changed.
    return acts.has_value();
}

bool MemoryClassicPeerBackend::disconnect(const std::string& path) {
    const auto acts = request("Disconnect " + path, path);
    if (acts == true) change(path, [](BluezDevice& device) { device.connected = false; });
    return acts.has_value();
}

bool MemoryClassicPeerBackend::remove(const std::string& path) {
    const auto acts = request("RemoveDevice " + path, path);
    if (acts == true) removePeer(path);
    return acts.has_value();
}

bool MemoryClassicPeerBackend::setAlias(const std::string& path, const std::string& alias) {
    const auto acts = request("SetAlias " + path + " " + alias, path);
    if (acts == true) {
        // With name "Mouse" and alias "Desk", setting "" makes the alias "Mouse" again; a device
        // without a name ends up without an alias.
        change(path, [&](BluezDevice& device) { device.alias = alias.empty() ? device.name : std::optional(alias); });
    }
    return acts.has_value();
}

} // namespace platform::bluetooth::classic
