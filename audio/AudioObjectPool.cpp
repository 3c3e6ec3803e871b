/*
 * Maps each object ID to a weak entry and creates the missing object on demand. device() and
 * stream() look up first and, on a miss, look again under creation_ before they build anything.
 * Locks are taken in the order creation_, then lock_, and the map's own methods take lock_ alone.
 */
#include "audio/AudioObjectPool.hpp"

#include "audio/AudioDevice.hpp"
#include "audio/AudioStream.hpp"

namespace WexAudio {

using WexBase::UnfairLockGuard;

std::shared_ptr<AudioObjectPool> AudioObjectPool::make(std::shared_ptr<platform::audio::AudioObjectSystem> system) {
    return std::shared_ptr<AudioObjectPool>(new AudioObjectPool(std::move(system)));
}

AudioObjectPool::AudioObjectPool(std::shared_ptr<platform::audio::AudioObjectSystem> system)
    : system_(std::move(system)) {}

std::shared_ptr<AudioDevice> AudioObjectPool::get(platform::audio::ObjectID id) const {
    UnfairLockGuard guard(lock_);
    const auto found = pool_.find(id);
    return found == pool_.end() ? nullptr : std::dynamic_pointer_cast<AudioDevice>(found->second.lock());
}

std::shared_ptr<AudioStream> AudioObjectPool::getStream(platform::audio::ObjectID id) const {
    UnfairLockGuard guard(lock_);
    const auto found = pool_.find(id);
    return found == pool_.end() ? nullptr : std::dynamic_pointer_cast<AudioStream>(found->second.lock());
}

void AudioObjectPool::set(const std::shared_ptr<AudioObject>& object) {
    UnfairLockGuard guard(lock_);
    pool_[object->objectID()] = object;
}

void AudioObjectPool::remove(platform::audio::ObjectID id, const AudioObject* object) {
    UnfairLockGuard guard(lock_);
    const auto found = pool_.find(id);
    if (found == pool_.end()) return;
    const auto current = found->second.lock();
    // A freed object's weak entry reads as null: that entry is the one being removed.
    if (!current || current.get() == object) pool_.erase(found);
}

std::shared_ptr<AudioDevice> AudioObjectPool::device(platform::audio::ObjectID id) {
    if (auto device = get(id)) return device;
    UnfairLockGuard creation(creation_);
    // Another thread may have registered the device while this one waited for creation_.
    if (auto device = get(id)) return device;
    return AudioDevice::make(id, shared_from_this());
}

std::shared_ptr<AudioStream> AudioObjectPool::stream(platform::audio::ObjectID id) {
    if (auto stream = getStream(id)) return stream;
    UnfairLockGuard creation(creation_);
    if (auto stream = getStream(id)) return stream;
    auto stream = std::make_shared<AudioStream>(id, shared_from_this());
    // Returning null destroys the new stream while creation_ is held. Its destructor calls
    // remove(), which takes only lock_, so it does not block on itself.
    if (!stream->owningObject()) return nullptr;
    set(stream);
    // Comes after set() because the listener finds its stream through getStream(); a notification
    // before registration in the pool would find none.
    stream->registerForNotifications();
    return stream;
}

} // namespace WexAudio
