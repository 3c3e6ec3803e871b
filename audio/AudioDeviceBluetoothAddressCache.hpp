#pragma once

// The Bluetooth addresses found for the devices of one audio object pool,
// by object ID (see bluetoothAddress() in audio/Routes). Entries are never
// removed. Callable from any thread; one lock guards the map.

#include "platform/audio/PropertyAddress.hpp"

#include "WexBase/Data.hpp"
#include "WexBase/UnfairLock.hpp"

#include <map>
#include <optional>

namespace WexAudio {

class AudioDeviceBluetoothAddressCache {
public:
    std::optional<WexBase::Data> address(platform::audio::ObjectID id) const;
    void store(platform::audio::ObjectID id, WexBase::Data address);

private:
    mutable WexBase::UnfairLock lock_;
    std::map<platform::audio::ObjectID, WexBase::Data> storage_ WEX_GUARDED_BY(lock_);
};

} // namespace WexAudio
