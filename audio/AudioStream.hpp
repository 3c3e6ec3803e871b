#pragma once

// One stream of a device. While it lives it is in its pool and posts
// CoreAudioHub::streamPhysicalFormatDidChange and streamIsActiveDidChange.

#include "audio/AudioObject.hpp"

#include "WexBase/Cancellable.hpp"

namespace WexAudio {

class AudioObjectPool;

class AudioStream final : public AudioObject {
public:
    AudioStream(ObjectID id, std::shared_ptr<AudioObjectPool> pool);
    ~AudioStream() override;

    // name(), else "Stream <id>", then " (<id>)".
    std::string description() const;

    bool isRegisteredForNotifications() const;
    void registerForNotifications();
    void unregisterForNotifications();

private:
    const std::shared_ptr<AudioObjectPool> pool_;
    mutable WexBase::UnfairLock lock_;
    WexBase::Cancellable listener_ WEX_GUARDED_BY(lock_);
    bool registered_ WEX_GUARDED_BY(lock_) = false;
};

} // namespace WexAudio
