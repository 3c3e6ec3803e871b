#pragma once
// Plays a moment of silence so that playback moves onto a newly chosen
// output: "1s.wav" of the framework's resources, stopped 0.7 s after the
// last play(). A play() while playing starts the silence again and moves the
// stop. A missing or malformed file plays nothing.
//
// Everything runs on the player's own serial queue; the stop is timed on its
// clock and cancelled by the next play().
//
//   auto silence = SilencePlayer::make({.player = streamPlayer});
//   silence->play();
#include "platform/audio/StreamPlayer.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace WexAudio {

class SilencePlayer : public std::enable_shared_from_this<SilencePlayer> {
public:
    static constexpr std::chrono::milliseconds kPlaybackDuration{700};

    struct Options {
        std::shared_ptr<platform::audio::StreamPlayer> player{};  // required
        std::optional<platform::dispatch::Clock> clock{};        // default: the steady clock
        // Where the sound is; default: "1s" ("wav") among the framework's resources.
        std::function<std::optional<std::filesystem::path>()> resource{};
    };

    // Throws std::invalid_argument without a stream player.
    static std::shared_ptr<SilencePlayer> make(Options options);

    // Returns once the silence plays (or nothing could).
    void play();
    bool isPlaying() const;

private:
    explicit SilencePlayer(Options options);

    const std::shared_ptr<platform::audio::StreamPlayer> streamPlayer_;
    const platform::dispatch::Clock clock_;
    const std::function<std::optional<std::filesystem::path>()> resource_;
    const platform::dispatch::DispatchQueue queue_;
    // On queue_ only.
    std::unique_ptr<platform::audio::PlaybackStream> player_;
    std::optional<platform::dispatch::WorkItem> playbackStopTask_;
};

} // namespace WexAudio
