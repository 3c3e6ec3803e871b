#pragma once

// The widget bundle (the extension's entry type; named apart from the
// namespace it lives in): the Batteries, headset and Now Playing widgets, in that
// order, each named and sized by its WexUI descriptor (copied once per
// process). Making the bundle points the product's texts at the extension's
// own catalogue and loads the focus-filter state.

#include "WexloWidgetKitExtension/Configuration/WexloFocusFilter.hpp"
#include "WexloWidgetKitExtension/Configuration/WidgetConfiguration.hpp"
#include "WexloWidgetKitExtension/Intents/BatteriesWidgetAppIntent.hpp"
#include "WexloWidgetKitExtension/Intents/NowPlayingWidgetAppIntent.hpp"
#include "WexloWidgetKitExtension/Intents/ZorPodsWidgetAppIntent.hpp"
#include "WexloWidgetKitExtension/Timelines/BatteriesWidgetKitTimelineProvider.hpp"
#include "WexloWidgetKitExtension/Timelines/NowPlayingWidgetKitTimelineProvider.hpp"
#include "WexloWidgetKitExtension/Timelines/ZorPodsWidgetKitTimelineProvider.hpp"
#include "platform/intents/AppIntent.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace platform::defaults {
class Defaults;
}

namespace WexloWidgetKitExtension {

// Configured by BatteriesWidgetAppIntent; entries from BatteriesWidgetKitTimelineProvider.
struct BatteriesWidget {
    using Intent = BatteriesWidgetAppIntent;
    using Provider = BatteriesWidgetKitTimelineProvider;
    std::string kind;
    BatteriesWidget();
    WidgetConfiguration body() const;
};

// The headset widget: configured by ZorPodsWidgetAppIntent, its entries
// made by ZorPodsWidgetKitTimelineProvider and drawn by ZorPodsWidgetKitRootView.
struct ZorPodsWidget {
    using Intent = ZorPodsWidgetAppIntent;
    using Provider = ZorPodsWidgetKitTimelineProvider;
    std::string kind;
    ZorPodsWidget();
    WidgetConfiguration body() const;
};

// Configured by NowPlayingWidgetAppIntent; entries from NowPlayingWidgetKitTimelineProvider.
struct NowPlayingWidget {
    using Intent = NowPlayingWidgetAppIntent;
    using Provider = NowPlayingWidgetKitTimelineProvider;
    std::string kind;
    NowPlayingWidget();
    WidgetConfiguration body() const;
};

// An intent without parameters that does nothing; it keeps the intents
// registry of the extension from being empty.
struct DummyWidgetKitExtensionAppIntent : platform::intents::AppIntent {
    static constexpr std::string_view title = "Dummy WidgetKitExtension App Intent";
    void perform() override {}
};

// The "WidgetBackground" colour, in light and dark appearance (RGB).
struct WidgetBackgroundColor {
    static constexpr unsigned light = 0xF5F5F7;
    static constexpr unsigned dark = 0x1E1E1E;
};

class WexloWidgetKitExtensionBundle {
public:
    // The focus filter the bundle offers.
    using FocusFilter = WexloFocusFilter;

    // The app-group suite holds the focus-filter state.
    explicit WexloWidgetKitExtensionBundle(platform::defaults::Defaults& groupSuite);

    // The widgets' configurations, Batteries, headset, Now Playing.
    std::vector<WidgetConfiguration> body() const;
};

} // namespace WexloWidgetKitExtension
