#pragma once

// The helper's now-playing center: its own client of the playback relay (the
// bus starts the relay on demand) and the launcher's content controller. The
// device actions read the local info from it.
//
// GUARANTEES
// - Made inactive: nothing connects until activate(), on the main queue.
// - infoSource() holds the center weakly and answers none once it has gone;
//   otherwise it blocks for at most the center's fetch wait (1 s), answering
//   none when nothing plays. Never call it on the main queue.
//
//   HelperNowPlaying nowPlaying;
//   postToMain([&] { nowPlaying.activate(); });
//   auto info = nowPlaying.infoSource()();   // on a worker

#include "now-playing/center/NowPlayingCenter.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace WexloHelper {

class HelperNowPlaying {
public:
    HelperNowPlaying();

    void activate();
    std::function<std::optional<WexNowPlaying::NowPlayingInfo>()> infoSource() const;
    const std::shared_ptr<WexNowPlaying::NowPlayingCenter>& center() const { return center_; }

private:
    std::shared_ptr<WexNowPlaying::NowPlayingCenter> center_;
};

} // namespace WexloHelper
