/*
 * Fills two tables, one for each direction, from the backend's peers and answers lookups from
 * them. Both public lookups go through _performLookupInDictionary(), which calls update() on a
 * miss. Address keys on the writing and the searching side both come from
 * BluetoothAddress::string(), so they match exactly. The lock covers table access alone and is not
 * held while the backend lists its peers.
 */
#include "classic-service/Peers/WCBluetoothPreferencesManager.hpp"

#include "classic-service/Peers/ClassicPeerRecords.hpp"

#include "platform/bluetooth/classic/BluezClassicPeerBackend.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"

namespace ClassicPeerAgent {

namespace {

// BlueZ's form: upper-case colon text.
std::optional<std::string> addressKey(const std::string& text) {
    const auto bytes = WexFoundation::macAddressData(text);
    // The copy below writes into a six-byte array, so another length must be turned away first.
    if (!bytes || bytes->size() != 6) return std::nullopt;
    platform::bluetooth::BluetoothAddress::Bytes six{};
    std::copy(bytes->begin(), bytes->end(), six.begin());
    return platform::bluetooth::BluetoothAddress(six).string();
}

} // namespace

WCBluetoothPreferencesManager::WCBluetoothPreferencesManager(
    std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend> backend)
    : backend_(std::move(backend)) {}

void WCBluetoothPreferencesManager::update() {
    // The list is taken before the lock, so other lookups need not wait for the backend.
    const auto peers = backend_->peers();
    WexBase::UnfairLockGuard guard(lock_);
    for (const auto& peer : peers) {
        const auto identifier = peerIdentifier(peer);
        // The dereference of peer.address below relies on a peer without an address having no
        // identifier.
        if (!identifier) continue;
        const auto address = peer.address->string();
        peripheralIDToDeviceAddressCache[*identifier] = address;
        // Both tables change under one guard. If an address gets a new identifier, this entry is
        // replaced, while the old identifier still leads to the address in the other table.
        peripheralAddressToIDCache[address] = *identifier;
    }
}

std::optional<std::string> WCBluetoothPreferencesManager::_performLookupInDictionary(
    Dictionary dictionary, const std::optional<std::string>& key) {
    if (!key) return std::nullopt;
    // The guard lives only inside this lambda, because update() takes the same lock between the
    // two searches. The value is returned as a copy, so it stays valid after the lock is released.
    const auto look = [&]() -> std::optional<std::string> {
        WexBase::UnfairLockGuard guard(lock_);
        const auto& table = this->*dictionary;
        const auto found = table.find(*key);
        if (found == table.end()) return std::nullopt;
        return found->second;
    };
    if (auto value = look()) return value;
    update();
    return look();
}

std::optional<std::string> WCBluetoothPreferencesManager::addressForPeripheralWithIdentifier(
    const std::optional<std::string>& identifier) {
    // The identifier is searched for exactly as given, so its letter case must match the stored
    // text.
    return _performLookupInDictionary(&WCBluetoothPreferencesManager::peripheralIDToDeviceAddressCache, identifier);
}

std::optional<std::string> WCBluetoothPreferencesManager::identifierForPeripheralWithAddress(
    const std::optional<std::string>& address) {
    if (!address) return std::nullopt;
    const auto key = addressKey(*address);
    if (!key) return std::nullopt;
    return _performLookupInDictionary(&WCBluetoothPreferencesManager::peripheralAddressToIDCache, key);
}

} // namespace ClassicPeerAgent
