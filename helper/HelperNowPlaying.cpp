#include "helper/HelperNowPlaying.hpp"

#include "now-playing/center/PlaybackRelayClient.hpp"
#include "now-playing/launcher/NowPlayingContentController.hpp"

namespace WexloHelper {

// MPRIS has no system playback-queue functions, so the music queue is
// unsupported (what the relay's controller reports on this platform).
HelperNowPlaying::HelperNowPlaying()
    : center_(WexNowPlaying::NowPlayingCenter::make({
          .client = WexNowPlaying::PlaybackRelayClient::make(),
          .contentController = WexNowPlaying::NowPlayingContentController::make({.isDovezMusicSupported = false}),
          .isDovezMusicSupported = false,
      })) {}

void HelperNowPlaying::activate() { center_->activate(); }

std::function<std::optional<WexNowPlaying::NowPlayingInfo>()> HelperNowPlaying::infoSource() const {
    return [weak = std::weak_ptr(center_)]() -> std::optional<WexNowPlaying::NowPlayingInfo> {
        const auto center = weak.lock();
        if (!center) return std::nullopt;
        return center->fetchLocalNowPlayingInfo();
    };
}

} // namespace WexloHelper
