#pragma once

// Keeps the Now Playing widgets current: when what they show of the local
// playback changes (whether anything plays, and its item, title, subtitle,
// play state and artwork), the widget host is asked to reload that kind.
// Without it the widget kept an ended or changed track until its next timed
// reload (none at all while paused).
//
// GUARANTEES
// - Only a change asks: a value that shows as the last one did asks nothing
//   (the first is compared with nothing playing, which the widget shows
//   before any value).
// - A burst of changes is one request: the first change arms one request
//   Options::coalescing later; changes before it is sent add nothing.
// - Requests run on the reloads' own serial queue (they block on the bus).
//   stop() (and the end) drops a request not yet sent and waits for one
//   being sent; nothing asks after it.
//
//   NowPlayingWidgetReloads reloads({.infos = center->coalescedLocalNowPlayingInfoPublisher(),
//                                    .reload = [] { (void)WexUI::WidgetManagerClient({}).reloadTimelines(kind); }});

#include "now-playing/model/NowPlayingInfo.hpp"

#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexBase/Cancellable.hpp"
#include "platform/dispatch/Clock.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace WexloHelper {

class NowPlayingWidgetReloads {
public:
    struct Options {
        WexFoundation::Publisher<std::optional<WexNowPlaying::NowPlayingInfo>> infos;
        // Asks the host to reload the Now Playing widgets; may block.
        std::function<void()> reload;
        std::chrono::milliseconds coalescing{250};
        // The coalescing's clock; the steady clock when null (tests move a manual one).
        platform::dispatch::Clock* clock = nullptr;
    };

    explicit NowPlayingWidgetReloads(Options options);
    ~NowPlayingWidgetReloads();
    NowPlayingWidgetReloads(const NowPlayingWidgetReloads&) = delete;
    NowPlayingWidgetReloads& operator=(const NowPlayingWidgetReloads&) = delete;

    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
    WexBase::Cancellable subscription_;
};

} // namespace WexloHelper
