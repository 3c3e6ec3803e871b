#pragma once

// The Now Playing widget's timeline: the helper's ready-made entry (with a
// button's expected playback state laid over it), else the launcher, else
// an error entry. While something plays the widget reloads an hour after
// the entry; otherwise only when told to.
//
// GUARANTEES
// - A failed request never fails a snapshot or a timeline: it gives an error
//   entry with the default configuration and a reload of "never".
// - The override is applied before the reload decision.
// - snapshot() and timeline() block on the helper: call them off the main queue.

#include "WexloWidgetKitExtension/Configuration/WidgetFamily.hpp"
#include "WexloWidgetKitExtension/Service/AppIntentsServiceConsumer.hpp"
#include "WexloWidgetKitExtension/Stores/NowPlayingPlaybackStateOverrideStore.hpp"
#include "WexloWidgetKitExtension/Timelines/NowPlayingWidgetKitEntry.hpp"
#include "WexloWidgetKitExtension/Timelines/WidgetTimeline.hpp"

#include <functional>

namespace WexloWidgetKitExtension {

class NowPlayingWidgetKitTimelineProvider : public AppIntentsServiceConsumer {
public:
    static constexpr double kReloadWhilePlaying = 3600;

    explicit NowPlayingWidgetKitTimelineProvider(std::function<WexBase::Date()> now = [] { return WexBase::Date::now(); });

    NowPlayingWidgetKitEntry placeholder(WidgetFamily family) const;
    NowPlayingWidgetKitEntry snapshot(const NowPlayingWidgetAppIntent& configuration, WidgetFamily family) const;
    Timeline<NowPlayingWidgetKitEntry> timeline(const NowPlayingWidgetAppIntent& configuration, WidgetFamily family) const;

    // After the entry's date + 3600 s when its content plays (state 1 or a
    // rate above 0), else never.
    static TimelineReloadPolicy reloadPolicy(const NowPlayingWidgetKitEntry& entry);

private:
    NowPlayingWidgetKitEntry fetchEntry(const NowPlayingWidgetAppIntent& configuration) const;
    NowPlayingWidgetKitEntry errorEntry(std::string messageWhileEnabled) const;

    std::function<WexBase::Date()> now_;
};

} // namespace WexloWidgetKitExtension
