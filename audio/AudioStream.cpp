/*
 * Ties a stream's listener to the stream's lifetime: registering installs it in listener_, and
 * destruction takes it out.
 */
#include "audio/AudioStream.hpp"

#include "audio/AudioObjectPool.hpp"
#include "audio/ObjectNotifications.hpp"
#include "audio/ObjectLayerLog.hpp"

#include <fmt/format.h>

namespace WexAudio {

// The base class is built first, so pool is still valid for system() before it is moved into
// pool_.
AudioStream::AudioStream(ObjectID id, std::shared_ptr<AudioObjectPool> pool)
    : AudioObject(id, pool->system()), pool_(std::move(pool)) {}

AudioStream::~AudioStream() {
    pool_->remove(objectID(), this);
    unregisterForNotifications();
}

std::string AudioStream::description() const {
    return fmt::format("{} ({})", name().value_or(fmt::format("Stream {}", objectID())), objectID());
}

bool AudioStream::isRegisteredForNotifications() const { return listener_.isRegistered(); }

void AudioStream::registerForNotifications() {
    // Registering again replaces the old listener.
    if (isRegisteredForNotifications()) unregisterForNotifications();
    // The lookup holds the pool weakly, so a callback after the pool is gone gets null.
    const bool installed = installObjectListener(
        listener_, *this,
        [weakPool = std::weak_ptr(pool_)](ObjectID id) {
            const auto pool = weakPool.lock();
            return pool ? pool->getStream(id) : nullptr;
        },
        &streamNotificationName);
    if (!installed) objectLayerLog().notice(fmt::format("Unable to add property listener for {}.", description()));
}

void AudioStream::unregisterForNotifications() { listener_.remove(); }

} // namespace WexAudio
