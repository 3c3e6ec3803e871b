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

#include <string>
#include <utility>
#include <vector>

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
    // Whether the headset can show and take a listening mode: only one that
    // reports its mode. Without its accessory channel (always so on Linux)
    // it has none, so neither the buttons nor the choice of them are offered.
    bool offersListeningModes() const { return entry.viewModel.device().currentListeningMode.has_value(); }
    // The listening-mode buttons only where the configuration asks for them
    // and the headset offers them.
    WexUI::ZorPodsWidgetControl zorPodsWidgetControl() const {
        return configuration.control() == ZorPodsWidgetControlType::none || !offersListeningModes()
                   ? WexUI::ZorPodsWidgetControl::none
                   : WexUI::ZorPodsWidgetControl::noiseCancellation;
    }
    // The configuration choices (parameter, raw value) this entry never
    // draws: the control where the headset offers no listening mode.
    std::vector<std::pair<std::string, std::string>> undrawnChoices() const { return undrawnChoicesFor(offersListeningModes()); }
    static std::vector<std::pair<std::string, std::string>> undrawnChoicesFor(bool offersListeningModes) {
        if (offersListeningModes) return {};
        return {{"controls", std::string(platform::intents::rawValue(ZorPodsWidgetControlType::noiseCancellation))}};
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
