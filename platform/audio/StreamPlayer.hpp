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
// The libpulse backend (PulseAudioObjectSystem) is the system's player; a
// program's runtime passes it on, tests pass a recording player.
//
//   auto stream = player->play(*PCMSound::fromWaveFile(path));
//   ...
//   stream->cancel();

#include "platform/audio/PCMSound.hpp"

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
};

} // namespace platform::audio
