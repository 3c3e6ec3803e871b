#pragma once

// The Batteries widget's timeline: one entry built from the helper's device
// tree, narrowed by the configured devices, and a reload ten minutes on.
//
// GUARANTEES
// - A failed fetch never fails a snapshot or a timeline: the entry carries
//   "Failed to communicate with Wexlo", or "Wexlo is disabled" while the
//   helper is switched off, and the reload stays ten minutes on.
// - The placeholder is built once per process, on the first request, even
//   under concurrent first requests; later requests get the same entry.
// - snapshot() and timeline() block on the helper: call them off the main queue.

#include "WexloWidgetKitExtension/Configuration/WidgetFamily.hpp"
#include "WexloWidgetKitExtension/Service/AppIntentsServiceConsumer.hpp"
#include "WexloWidgetKitExtension/Timelines/ModernBatteriesWidgetKitEntry.hpp"
#include "WexloWidgetKitExtension/Timelines/WidgetTimeline.hpp"

#include <functional>

namespace WexloWidgetKitExtension {

class BatteriesWidgetKitTimelineProvider : public AppIntentsServiceConsumer {
public:
    // What the configuration asks for.
    struct Configuration {
        WexUI::BatteriesWidgetDevicesPredicate predicate = WexUI::BatteriesWidgetDevicesPredicate::allDevices();
        bool showPercentage = false;
    };

    explicit BatteriesWidgetKitTimelineProvider(std::function<WexBase::Date()> now = [] { return WexBase::Date::now(); });

    ModernBatteriesWidgetKitEntry placeholder(WidgetFamily family) const;
    ModernBatteriesWidgetKitEntry snapshot(const Configuration& configuration, WidgetFamily family) const;
    Timeline<ModernBatteriesWidgetKitEntry> timeline(const Configuration& configuration, WidgetFamily family) const;

    // Rows kept per family: 7 for large, no limit (0) otherwise.
    static std::size_t deviceLimit(WidgetFamily family);

private:
    WexUI::BatteriesWidgetV2Data fetchWidgetData(const Configuration& configuration, WidgetFamily family) const;

    std::function<WexBase::Date()> now_;
};

} // namespace WexloWidgetKitExtension
