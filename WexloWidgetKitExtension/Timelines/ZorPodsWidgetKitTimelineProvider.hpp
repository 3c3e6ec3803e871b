#pragma once

// The headset widget's timeline: the helper's entry for the headset it
// chooses, with a device the widget's own listening-mode button left in the
// inbox laid over it, else a fallback placeholder of the last displayed
// headset. One entry per timeline, reloaded only when told to.
//
// GUARANTEES
// - A failed request (the actions client's deadline included) or an empty
//   answer gives the fallback entry: placeholder, interactive flag set,
//   dated now, redacted last displayed device (else the resolver's), its
//   artwork bundle only when installed (never a download).
// - The inbox device is laid over a live entry only (placeholder clear,
//   interactive absent or set) and only when it is the entry's headset:
//   equal addresses byte for byte (two empty addresses are equal, as the
//   helper's records mean them), else a shared non-empty identifier. Only such an
//   entry's device is recorded as last displayed.
// - The configuration is not sent: the helper chooses the headset.
// - snapshot() and timeline() block on the helper: call them off the main queue.
//
// Reads the shared provider (which also gives the fallback headset and the
// installed artwork), the inbox and the display store the runtime installed.

#include "WexloWidgetKitExtension/Configuration/WidgetFamily.hpp"
#include "WexloWidgetKitExtension/Service/AppIntentsServiceConsumer.hpp"
#include "WexloWidgetKitExtension/Timelines/WidgetTimeline.hpp"
#include "WexloWidgetKitExtension/Timelines/ZorPodsWidgetKitEntryWrapper.hpp"

#include <functional>

namespace WexloWidgetKitExtension {

class ZorPodsWidgetKitTimelineProvider : public AppIntentsServiceConsumer {
public:
    explicit ZorPodsWidgetKitTimelineProvider(std::function<WexBase::Date()> now = [] { return WexBase::Date::now(); });

    // The fallback entry for the noise-cancellation control; never asks the helper.
    ZorPodsWidgetKitEntryWrapper placeholder(WidgetFamily family) const;
    ZorPodsWidgetKitEntryWrapper snapshot(const ZorPodsWidgetAppIntent& configuration, WidgetFamily family) const;
    Timeline<ZorPodsWidgetKitEntryWrapper> timeline(const ZorPodsWidgetAppIntent& configuration, WidgetFamily family) const;

private:
    ZorPodsWidgetKitEntryWrapper fetchEntry(const ZorPodsWidgetAppIntent& configuration) const;
    ZorPodsWidgetKitEntryWrapper fallbackEntry(const ZorPodsWidgetAppIntent& configuration) const;
    bool belongsToEntry(const WexFoundation::Device& inbox, const WexFoundation::Device& shown) const;

    std::function<WexBase::Date()> now_;
};

} // namespace WexloWidgetKitExtension
