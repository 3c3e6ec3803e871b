#pragma once

// Plays a sound as a stream of its own on the default output. The sound is
// played once; the stream stays open, silent, after its end until it is
// cancelled or destroyed.
//
// GUARANTEES
// - play() returns once the stream plays, or null when it cannot (no sound
//   server, a sound the server refuses, no start within the backend's bound).
// - cancel() and the stream's destruction end it at once; cancelling twice
//   is harmless.
//
//   auto stream = StreamPlayer::shared()->play(*PCMSound::fromWaveFile(path));
//   ...
//   stream->cancel();

#include "platform/audio/PCMSound.hpp"

#include "WexBase/SharedInstance.hpp"

#include <memory>

namespace platform::audio {

class PlaybackStream {
public:
    virtual ~PlaybackStream() = default;
    virtual void cancel() = 0;
};

class StreamPlayer {
public:
    virtual ~StreamPlayer() = default;
    virtual std::unique_ptr<PlaybackStream> play(const PCMSound& sound) = 0;

    // The shared audio object system's player (PulseAudioObjectSystem); where
    // that system has none, a player that plays nothing.
    static std::shared_ptr<StreamPlayer> shared();
    static WexBase::SharedInstance<StreamPlayer>& sharedInstance();
};

} // namespace platform::audio
