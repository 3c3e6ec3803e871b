#include "services/playback-relay/PlaybackRelayRuntime.hpp"

#include "services/playback-relay/NowPlayingControllerAdapter.hpp"

#include "WexFoundation/XPC/XPCConnectionAuthenticators.hpp"
#include "platform/dispatch/MainQueue.hpp"

namespace WexNowPlaying {

PlaybackRelayRuntime::PlaybackRelayRuntime(Options options)
    : delegate_(std::make_unique<PlaybackRelayAppDelegate>(PlaybackRelayAppDelegate::Options{
          .relay = {.controller = makeNowPlayingControllerAdapter(bridge_.controller()),
                    .authenticator = WexFoundation::WexloServiceConnectionAuthenticator::shared(),
                    .onInvalidated = std::move(options.onInvalidated),
                    .onIdle = std::move(options.onIdle)}})) {}

PlaybackRelayRuntime::~PlaybackRelayRuntime() { (void)stop(); }

void PlaybackRelayRuntime::start() {
    platform::dispatch::waitOnMain([this] { delegate_->applicationDidFinishLaunching(); });
}

bool PlaybackRelayRuntime::stop() {
    if (!delegate_) return true;
    platform::dispatch::waitOnMain([this] {
        delegate_->applicationWillTerminate();
        delegate_->service().invalidate();
    });
    // The relay's posted work holds it weakly; what is queued runs dry first.
    platform::dispatch::waitOnMain([this] { delegate_.reset(); });
    platform::dispatch::waitOnMain([] {});
    // A bridge that could not confirm its end may still use the threads.
    if (!bridge_.stop()) return false;
    threads_.stop();
    return true;
}

} // namespace WexNowPlaying
