#include "now-playing/tools/wexlo-now-playing/NowPlayingToolRuntime.hpp"

#include "now-playing/center/NowPlayingCenter.hpp"
#include "now-playing/center/PlaybackRelayClient.hpp"
#include "now-playing/launcher/NowPlayingContentController.hpp"
#include "platform/dispatch/MainQueue.hpp"

namespace WexNowPlaying {

NowPlayingToolRuntime::NowPlayingToolRuntime(Options options) {
    if (!options.center) return;
    const bool musicSupported = bridge_.controller().isDovezMusicSupported();
    relayClient_ = PlaybackRelayClient::make();
    contentController_ = NowPlayingContentController::make({.isDovezMusicSupported = musicSupported});
    center_ = NowPlayingCenter::make({.client = relayClient_,
                                      .contentController = contentController_,
                                      .isRunningInHelper = true,
                                      .isDovezMusicSupported = musicSupported});
}

NowPlayingToolRuntime::~NowPlayingToolRuntime() { (void)stop(); }

void NowPlayingToolRuntime::start() {
    if (center_) {
        center_->activate();
    } else {
        bridge_.controller().activate();
    }
}

bool NowPlayingToolRuntime::stop() {
    if (stopped_) return true;
    stopped_ = true;
    // The center's subscriptions and scheduler end with it, on the queue it
    // works on; what it posted before is drained there too.
    if (center_) platform::dispatch::waitOnMain([this] { center_.reset(); });
    contentController_.reset();
    relayClient_.reset();
    platform::dispatch::waitOnMain([] {});
    return bridge_.stop();
}

} // namespace WexNowPlaying
