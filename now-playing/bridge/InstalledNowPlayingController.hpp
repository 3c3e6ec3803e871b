#pragma once

// The now-playing controller as a program's runtime builds and owns it: on
// an MPRIS backend of its own (none without a session bus); the runtime hands
// controller() to what plays through it. Its switches and
// memory live in the given defaults (the standard defaults when null), which
// must outlive this object.
//
// GUARANTEES
// - stop() (and the destructor) lets go of the controller and the backend and waits (up to 10 s each) until work still
//   queued has let go of them too and their destructors have returned: the
//   controller's origin queues and the backend's bus loop have ended when it
//   returns. A wait that runs out is reported on standard error, and stop()
//   then returns false: the backend's bus loop may still run, so the program
//   must not let exit() take down what it uses. Later calls return true.
//
//   InstalledNowPlayingController bridge;
//   bridge.controller().activate();
//   ...
//   bridge.stop();

#include "now-playing/bridge/NowPlayingController.hpp"

#include "WexBase/ReleaseAndWait.hpp"

#include <memory>
#include <optional>

namespace WexNowPlaying {

class InstalledNowPlayingController {
public:
    explicit InstalledNowPlayingController(platform::defaults::Defaults* defaults = nullptr);
    ~InstalledNowPlayingController();
    InstalledNowPlayingController(const InstalledNowPlayingController&) = delete;
    InstalledNowPlayingController& operator=(const InstalledNowPlayingController&) = delete;

    NowPlayingController& controller() { return *controller_.object; }
    [[nodiscard]] bool stop();

private:
    WexBase::AwaitedEnd<platform::mediaremote::MediaRemote> mediaRemote_;
    WexBase::AwaitedEnd<NowPlayingController> controller_;
    bool stopped_ = false;
};

} // namespace WexNowPlaying
