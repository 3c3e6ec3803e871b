/*
 * Guards one map so that address() returns its own value, never a reference into the map, and
 * store() replaces whatever the ID had before.
 */
#include "audio/AudioDeviceBluetoothAddressCache.hpp"

namespace WexAudio {

std::optional<WexBase::Data> AudioDeviceBluetoothAddressCache::address(platform::audio::ObjectID id) const {
    WexBase::UnfairLockGuard guard(lock_);
    const auto found = storage_.find(id);
    if (found == storage_.end()) return std::nullopt;
    return found->second;
}

void AudioDeviceBluetoothAddressCache::store(platform::audio::ObjectID id, WexBase::Data address) {
    WexBase::UnfairLockGuard guard(lock_);
    storage_[id] = std::move(address);
}

} // namespace WexAudio
