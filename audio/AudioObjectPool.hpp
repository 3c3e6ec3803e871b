#pragma once

// The registry that makes device and stream objects unique per object ID.
// It holds them weakly: an entry goes when its object is freed.
//
// GUARANTEES
// - device() and stream() look up and, on a miss, make and register the
//   object in one step: two threads asking for one ID get one object, with
//   one listener.
// - get() gives the registered object of that class, or null (an entry of
//   the other class counts as none).
// - Any thread may call it; nothing of it runs inside a backend callback
//   except get().
//
//   auto pool = AudioObjectPool::make(system);
//   std::shared_ptr<AudioDevice> device = pool->device(42);   // null when 42 is no device

#include "audio/AudioDeviceBluetoothAddressCache.hpp"

#include "platform/audio/AudioObjectSystem.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace WexAudio {

class AudioObject;
class AudioDevice;
class AudioStream;

class AudioObjectPool : public std::enable_shared_from_this<AudioObjectPool> {
public:
    // A pool over the system; the process makes one over its audio object system.
    static std::shared_ptr<AudioObjectPool> make(std::shared_ptr<platform::audio::AudioObjectSystem> system);

    const std::shared_ptr<platform::audio::AudioObjectSystem>& system() const { return system_; }
    // The Bluetooth addresses found for this pool's devices (object IDs are per system).
    AudioDeviceBluetoothAddressCache& bluetoothAddressCache() { return bluetoothAddressCache_; }

    // The one volume change in progress among this pool's devices and its
    // pending did-change work. Route requests change volumes off the main
    // queue, so both are guarded.
    struct VolumeChange {
        WexBase::UnfairLock lock;
        bool inProgress WEX_GUARDED_BY(lock) = false;
        std::optional<platform::dispatch::WorkItem> pending WEX_GUARDED_BY(lock);
    };
    const std::shared_ptr<VolumeChange>& volumeChange() const { return volumeChange_; }

    std::shared_ptr<AudioDevice> get(platform::audio::ObjectID id) const;
    std::shared_ptr<AudioStream> getStream(platform::audio::ObjectID id) const;
    void set(const std::shared_ptr<AudioObject>& object);
    // Removes the entry of `id` when it is `object`'s (a newer object of the ID stays).
    void remove(platform::audio::ObjectID id, const AudioObject* object);

    // The device of an ID: the registered one, else a new one when the ID
    // names a device (see AudioDevice::make); null otherwise.
    std::shared_ptr<AudioDevice> device(platform::audio::ObjectID id);
    // The stream of an ID: the registered one, else a new one when it has an owner.
    std::shared_ptr<AudioStream> stream(platform::audio::ObjectID id);

private:
    explicit AudioObjectPool(std::shared_ptr<platform::audio::AudioObjectSystem> system);

    const std::shared_ptr<platform::audio::AudioObjectSystem> system_;
    AudioDeviceBluetoothAddressCache bluetoothAddressCache_;
    const std::shared_ptr<VolumeChange> volumeChange_ = std::make_shared<VolumeChange>();
    // One creation at a time; held while a new object reads and registers,
    // never by the lookups.
    WexBase::UnfairLock creation_;
    mutable WexBase::UnfairLock lock_;
    std::map<platform::audio::ObjectID, std::weak_ptr<AudioObject>> pool_ WEX_GUARDED_BY(lock_);
};

} // namespace WexAudio
