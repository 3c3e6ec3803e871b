/*
 * Builds a content controller and a playback center over it, then hands out callables that reach
 * the two later. The launch actions and the center use the same controller, so both see the same
 * options. Each callable keeps only weak pointers and locks them at the time of the call, so it
 * never prolongs either object's life. After that life ends, an info read answers nothing, while
 * an action throws.
 */
#include "helper/NowPlaying/HelperNowPlaying.hpp"

#include "now-playing/center/PlaybackRelayClient.hpp"

#include "WexFoundation/LodoFoundation/TextError.hpp"

namespace WexloHelper {

namespace {

// MPRIS has no system playback-queue functions, so the music queue is
// unsupported (what the relay's controller reports on this platform).
WexNowPlaying::NowPlayingContentController::Options withoutMusicQueue(WexNowPlaying::NowPlayingContentController::Options options) {
    // Overrides whatever the caller set, so the controller agrees with the same flag given to the
    // center below.
    options.isDovezMusicSupported = false;
    return options;
}

// The returned strong pointer lives until the end of the caller's full expression, so the object
// cannot go away in the middle of the call made on it.
template <class T>
std::shared_ptr<T> alive(const std::weak_ptr<T>& weak) {
    auto strong = weak.lock();
    if (!strong) throw LodoFoundation::TextError("The helper's now playing has ended");
    return strong;
}

} // namespace

// launcher_ is declared before center_ and so is ready when the center's options copy it.
HelperNowPlaying::HelperNowPlaying(WexNowPlaying::NowPlayingContentController::Options launcher)
    : launcher_(WexNowPlaying::NowPlayingContentController::make(withoutMusicQueue(std::move(launcher)))),
      center_(WexNowPlaying::NowPlayingCenter::make({
          .client = WexNowPlaying::PlaybackRelayClient::make(),
          .contentController = launcher_,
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

WexUI::HelperNowPlayingActions HelperNowPlaying::actions() const {
    const std::weak_ptr center(center_);
    const std::weak_ptr launcher(launcher_);
    return {
        .launchApp = [launcher](const WexNowPlaying::NowPlayingAppRecord& record) { alive(launcher)->launch(record); },
        .playContentItem = [center](const WexNowPlaying::NowPlayingContentItem& item) { alive(center)->play(item); },
        .fetchLauncherState = [launcher](bool requestMusicAuthorization, const WexUI::NowPlayingWidgetEntryConfiguration&)
            -> std::optional<WexNowPlaying::NowPlayingLauncherState> {
            // Kept in a local so that one controller serves both the permission request and the
            // fetch after it.
            const auto strong = alive(launcher);
            if (requestMusicAuthorization) strong->requestAuthorization();
            return strong->fetchLauncherState();
        },
        .sendCommand = [center](const WexNowPlaying::NowPlayingCommand& command) { alive(center)->send(command); },
    };
}

} // namespace WexloHelper
