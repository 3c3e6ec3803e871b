#pragma once

// One stream of a device. While it lives it is in its pool and posts
// CoreAudioHub::streamPhysicalFormatDidChange and streamIsActiveDidChange.

#include "audio/AudioObject.hpp"

#include "audio/ListenerSlot.hpp"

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
    ListenerSlot listener_;
};

} // namespace WexAudio
