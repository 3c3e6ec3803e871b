#include "now-playing/bridge/InstalledNowPlayingController.hpp"

#include "platform/mediaremote/MprisMediaRemote.hpp"

#include <cstdio>

namespace WexNowPlaying {

namespace {

// Work still queued may hold the controller or the backend a moment longer.
constexpr std::chrono::seconds kReleaseBound{10};

} // namespace

InstalledNowPlayingController::InstalledNowPlayingController(platform::defaults::Defaults* defaults)
    : mediaRemote_(WexBase::AwaitedEnd<platform::mediaremote::MediaRemote>::make(makeMprisMediaRemote())),
      controller_(WexBase::AwaitedEnd<NowPlayingController>::make(std::make_unique<NowPlayingController>(
          NowPlayingController::Options{.mediaRemote = mediaRemote_.object, .defaults = defaults}))) {}

InstalledNowPlayingController::~InstalledNowPlayingController() { (void)stop(); }

bool InstalledNowPlayingController::stop() {
    if (stopped_) return true;
    stopped_ = true;
    const bool controllerEnded = controller_.releaseAndWait(kReleaseBound);
    if (!controllerEnded) std::fputs("The now-playing controller was still held 10 s after its owner let it go\n", stderr);
    // A backend whose last holder was its own bus thread ends after its destructor.
    const bool backendEnded = mediaRemote_.releaseAndWait(kReleaseBound) &&
                              platform::mediaremote::MprisMediaRemote::awaitDeferredEnds(kReleaseBound);
    if (!backendEnded) std::fputs("The MPRIS backend was still held 10 s after its owner let it go\n", stderr);
    return controllerEnded && backendEnded;
}

} // namespace WexNowPlaying
