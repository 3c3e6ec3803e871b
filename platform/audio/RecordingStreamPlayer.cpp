/*
 * Each accepted play() logs the sound, raises the playing count and returns a Stream whose
 * cancel() lowers it again. The Stream shares ownership of the player through shared_from_this(),
 * so the player must itself be held by a shared_ptr.
 */
#include "platform/audio/RecordingStreamPlayer.hpp"

namespace platform::audio {

using WexBase::UnfairLockGuard;

class RecordingStreamPlayer::Stream final : public PlaybackStream {
public:
    explicit Stream(std::shared_ptr<RecordingStreamPlayer> player) : player_(std::move(player)) {}
    ~Stream() override { cancel(); }
    void cancel() override {
        // A null player_ marks a cancelled stream, so cancel() followed by destruction lowers the
        // count once.
        if (!player_) return;
        UnfairLockGuard guard(player_->lock_);
        --player_->playing_;
        player_.reset();
    }

private:
    std::shared_ptr<RecordingStreamPlayer> player_;
};

std::unique_ptr<PlaybackStream> RecordingStreamPlayer::play(const PCMSound& sound) {
    {
        UnfairLockGuard guard(lock_);
        if (refused_) return nullptr;
        plays_.push_back(sound);
        ++playing_;
    }
    return std::make_unique<Stream>(shared_from_this());
}

void RecordingStreamPlayer::refuse(bool refused) {
    UnfairLockGuard guard(lock_);
    // Affects later play() calls only; streams already playing stay counted.
    refused_ = refused;
}

std::vector<PCMSound> RecordingStreamPlayer::plays() const {
    UnfairLockGuard guard(lock_);
    return plays_;
}

std::size_t RecordingStreamPlayer::playingCount() const {
    UnfairLockGuard guard(lock_);
    return playing_;
}

} // namespace platform::audio
