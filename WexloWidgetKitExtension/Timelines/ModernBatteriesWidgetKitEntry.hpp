#pragma once

// One entry of the Batteries widget's timeline.

#include "WexUI/Widgets/BatteriesWidgetV2Data.hpp"

#include "WexBase/Date.hpp"

namespace WexloWidgetKitExtension {

struct ModernBatteriesWidgetKitEntry {
    WexBase::Date date;
    WexUI::BatteriesWidgetV2Data widgetData;
    bool isPlaceholder = false;

    friend bool operator==(const ModernBatteriesWidgetKitEntry&, const ModernBatteriesWidgetKitEntry&) = default;
};

} // namespace WexloWidgetKitExtension
