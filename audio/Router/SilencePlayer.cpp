/*
 * Starts a short sound through a stream player and drops the stream after a fixed time. Playing,
 * stopping and asking for the state share one queue, which guards the stream and its pending stop.
 * Each play() cancels the old stop before loading the sound, then schedules a new one.
 */
#include "audio/Router/SilencePlayer.hpp"

#include "audio/SpatialAudio/AudioLocalizedStrings.hpp"
#include "WexFoundation/Localization/Bundle.hpp"

#include <stdexcept>

namespace WexAudio {

std::shared_ptr<SilencePlayer> SilencePlayer::make(Options options) {
    if (!options.player) throw std::invalid_argument("SilencePlayer needs a stream player");
    return std::shared_ptr<SilencePlayer>(new SilencePlayer(std::move(options)));
}

// queue_ is given a pointer to clock_, so clock_ must stay declared before it, to be built first
// and destroyed last.
SilencePlayer::SilencePlayer(Options options)
    : streamPlayer_(std::move(options.player)),
      clock_(options.clock.value_or(platform::dispatch::Clock::steady())),
      resource_(options.resource ? std::move(options.resource)
                                 : [] { return AudioLocalizedStrings::wexAudioBundle()->pathForResource("1s", "wav"); }),
      queue_("SilencePlayer", {.qualityOfService = platform::dispatch::QualityOfService::userInitiated,
                               .clock = const_cast<platform::dispatch::Clock*>(&clock_)}) {}

void SilencePlayer::play() {
    queue_.sync([this] {
        if (playbackStopTask_) playbackStopTask_->cancel();
        const auto file = resource_();
        const auto sound = file ? platform::audio::PCMSound::fromWaveFile(*file) : std::nullopt;
        if (!sound) {
            // The old stop is already cancelled, so an earlier stream has to be ended here or
            // nothing would end it.
            player_.reset();
            return;
        }
        // The previous stream ends as the new one takes its place.
        player_ = streamPlayer_->play(*sound);
        std::weak_ptr<SilencePlayer> weak = weak_from_this();
        playbackStopTask_ = queue_.asyncAfter(kPlaybackDuration, [weak] {
            if (auto self = weak.lock()) self->player_.reset();
        });
    });
}

bool SilencePlayer::isPlaying() const {
    return queue_.sync([this] { return player_ != nullptr; });
}

} // namespace WexAudio
