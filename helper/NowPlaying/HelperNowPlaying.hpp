#pragma once

// The helper's now-playing center: its own client of the playback relay (the
// bus starts the relay on demand) and the launcher's content controller. The
// device actions read the local info from it.
//
// GUARANTEES
// - Made inactive: nothing connects until activate(), on the main queue.
// - actions() are the Now Playing widget buttons' members: the launcher
//   opens only the application its record's id names (never the record's
//   file); items play through the center (no music library here: its
//   error); the launcher state is fetched after the permission request when
//   asked; commands go to the center, which sends them on its own. They hold
//   the center and launcher weakly and fail once those have gone. Never
//   call them on the main queue.
// - infoSource() holds the center weakly and answers none once it has gone;
//   otherwise it blocks for at most the center's fetch wait (1 s), answering
//   none when nothing plays. Never call it on the main queue.
//
//   HelperNowPlaying nowPlaying;
//   postToMain([&] { nowPlaying.activate(); });
//   auto info = nowPlaying.infoSource()();   // on a worker

#include "WexUI/Coordinator/HelperNowPlayingActions.hpp"
#include "now-playing/center/NowPlayingCenter.hpp"
#include "now-playing/launcher/NowPlayingContentController.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace WexloHelper {

class HelperNowPlaying {
public:
    // The launcher's options (tests give a defaults suite and an app provider).
    explicit HelperNowPlaying(WexNowPlaying::NowPlayingContentController::Options launcher = {});

    void activate();
    std::function<std::optional<WexNowPlaying::NowPlayingInfo>()> infoSource() const;
    WexUI::HelperNowPlayingActions actions() const;
    const std::shared_ptr<WexNowPlaying::NowPlayingCenter>& center() const { return center_; }

private:
    std::shared_ptr<WexNowPlaying::NowPlayingContentController> launcher_;
    std::shared_ptr<WexNowPlaying::NowPlayingCenter> center_;
};

} // namespace WexloHelper
