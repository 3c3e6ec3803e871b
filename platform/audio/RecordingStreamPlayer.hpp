#pragma once

// A stream player for tests: it plays nothing, records every sound it is
// asked to play and whether each stream is still playing. refuse() makes
// play() answer null as a player without a server does.

#include "platform/audio/StreamPlayer.hpp"

#include "WexBase/UnfairLock.hpp"

#include <vector>

namespace platform::audio {

class RecordingStreamPlayer final : public StreamPlayer, public std::enable_shared_from_this<RecordingStreamPlayer> {
public:
    std::unique_ptr<PlaybackStream> play(const PCMSound& sound) override;

    void refuse(bool refused);
    // Every sound played, in order (refused ones not included).
    std::vector<PCMSound> plays() const;
    // Streams neither cancelled nor destroyed.
    std::size_t playingCount() const;

private:
    class Stream;
    mutable WexBase::UnfairLock lock_;
    std::vector<PCMSound> plays_ WEX_GUARDED_BY(lock_);
    std::size_t playing_ WEX_GUARDED_BY(lock_) = 0;
    bool refused_ WEX_GUARDED_BY(lock_) = false;
};

} // namespace platform::audio
