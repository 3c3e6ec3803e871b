#include "WexFoundation/Bluetooth/WCBluetoothAddressRepresentationCache.hpp"

namespace WexFoundation {

WCBluetoothAddressRepresentationCache& WCBluetoothAddressRepresentationCache::shared() {
    // Never destroyed: addresses may be built while other statics shut down.
    static auto* cache = new WCBluetoothAddressRepresentationCache;
    return *cache;
}

std::string WCBluetoothAddressRepresentationCache::representation(std::map<Data, std::string> State::*map,
                                                                  const Data& bytes, std::string_view separator) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        const auto& entries = state_.*map;
        if (const auto found = entries.find(bytes); found != entries.end()) return found->second;
    }
    auto text = formattedMACAddress(bytes, separator);
    if (!text) return {};
    WexBase::UnfairLockGuard guard(lock_);
    (state_.*map)[bytes] = *text;
    return *text;
}

std::string WCBluetoothAddressRepresentationCache::ioBluetoothRepresentation(const Data& bytes) {
    return representation(&State::ioBluetoothRepresentations, bytes, "-");
}

std::string WCBluetoothAddressRepresentationCache::stringRepresentation(const Data& bytes) {
    return representation(&State::stringRepresentations, bytes, ":");
}

std::optional<WCBluetoothAddress> WCBluetoothAddressRepresentationCache::address(std::string_view string) {
    WexBase::UnfairLockGuard guard(lock_);
    if (const auto found = state_.addressesByString.find(string); found != state_.addressesByString.end()) {
        return found->second;
    }
    return std::nullopt;
}

void WCBluetoothAddressRepresentationCache::storeAddress(std::string_view string, const WCBluetoothAddress& address) {
    WexBase::UnfairLockGuard guard(lock_);
    state_.addressesByString.insert_or_assign(std::string(string), address);
}

bool WCBluetoothAddressRepresentationCache::containsAddress(std::string_view string) {
    WexBase::UnfairLockGuard guard(lock_);
    return state_.addressesByString.find(string) != state_.addressesByString.end();
}

} // namespace WexFoundation
