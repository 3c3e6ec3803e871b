#pragma once

// One entry of the headset widget's timeline: the helper's entry (or the
// fallback) with the widget's configuration. Its date is the entry's.

#include "WexloWidgetKitExtension/Intents/ZorPodsWidgetAppIntent.hpp"
#include "WexUI/DeviceActions/ZorPodsWidgetEntryV2.hpp"

namespace WexloWidgetKitExtension {

struct ZorPodsWidgetKitEntryWrapper {
    WexUI::ZorPodsWidgetEntryV2 entry;
    ZorPodsWidgetAppIntent configuration;

    WexBase::Date date() const { return entry.date; }

    friend bool operator==(const ZorPodsWidgetKitEntryWrapper&, const ZorPodsWidgetKitEntryWrapper&) = default;
};

} // namespace WexloWidgetKitExtension
