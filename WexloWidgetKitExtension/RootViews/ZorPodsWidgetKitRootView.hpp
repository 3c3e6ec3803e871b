#pragma once

// What the host draws for one headset widget entry: the environment values
// the content view reads (family as seen by the views, placeholder state,
// the chosen control), the button actions, placeholder redaction, whether
// taps reach the content and the "WidgetBackground" colour at 0.8 opacity.
// The QML view (ZorPodsWidgetKitRootView.qml) reads these.

#include "WexloWidgetKitExtension/Actions/ZorPodsWidgetKitAppIntentsActionProvider.hpp"
#include "WexloWidgetKitExtension/Configuration/WidgetFamily.hpp"
#include "WexloWidgetKitExtension/Timelines/ZorPodsWidgetKitEntryWrapper.hpp"
#include "WexUI/Widgets/ZorPodsWidgetControl.hpp"

namespace WexloWidgetKitExtension {

struct ZorPodsWidgetKitRootView {
    static constexpr double kBackgroundOpacity = 0.8;

    WexUI::ZorPodsWidgetEntryV2 entry;
    ZorPodsWidgetAppIntent configuration;
    WidgetFamily family = WidgetFamily::systemSmall;

    // Accessory families and any other read as small.
    WexCore::WidgetFamilySurrogate desktopWidgetFamily() const { return ::WexloWidgetKitExtension::desktopWidgetFamily(family); }
    bool isWidgetKitEntry() const { return true; }
    bool widgetIsPlaceholder() const { return entry.isPlaceholder; }
    // The listening-mode buttons only where the configuration asks for them
    // and the headset reports its mode: without its accessory channel (always
    // so on Linux) the headset has none to show or set, so none are drawn.
    WexUI::ZorPodsWidgetControl zorPodsWidgetControl() const {
        const bool reportsMode = entry.viewModel.device().currentListeningMode.has_value();
        return configuration.control() == ZorPodsWidgetControlType::none || !reportsMode
                   ? WexUI::ZorPodsWidgetControl::none
                   : WexUI::ZorPodsWidgetControl::noiseCancellation;
    }
    bool isRedactedAsPlaceholder() const { return entry.isPlaceholder; }
    // Taps reach the content only on a live entry.
    bool allowsHitTesting() const { return !entry.isPlaceholder && entry.interactive(); }
    static ZorPodsWidgetKitAppIntentsActionProvider actionProvider() { return {}; }
};

inline ZorPodsWidgetKitRootView makeZorPodsRootView(const ZorPodsWidgetKitEntryWrapper& wrapper, WidgetFamily family) {
    return {wrapper.entry, wrapper.configuration, family};
}

} // namespace WexloWidgetKitExtension
