#pragma once

// What the host draws for one Batteries entry: the data with its row
// buttons, the environment values, placeholder redaction and the
// "WidgetBackground" colour at 0.8 opacity. The QML view reads these.

#include "WexloWidgetKitExtension/Actions/DeviceListViewModelAppIntentButtonFactory.hpp"
#include "WexloWidgetKitExtension/Configuration/WidgetFamily.hpp"
#include "WexloWidgetKitExtension/Timelines/ModernBatteriesWidgetKitEntry.hpp"

namespace WexloWidgetKitExtension {

struct BatteriesWidgetKitRootView {
    static constexpr double kBackgroundOpacity = 0.8;

    ModernBatteriesWidgetKitEntry entry;
    WidgetFamily family = WidgetFamily::systemSmall;

    static DeviceListViewModelAppIntentButtonFactory buttonFactory() {
        return DeviceListViewModelAppIntentButtonFactory::statusWindow();
    }
    WexCore::WidgetFamilySurrogate desktopWidgetFamily() const { return ::WexloWidgetKitExtension::desktopWidgetFamily(family); }
    bool isWidgetKitEntry() const { return true; }
    bool isRedactedAsPlaceholder() const { return entry.isPlaceholder; }
};

} // namespace WexloWidgetKitExtension
