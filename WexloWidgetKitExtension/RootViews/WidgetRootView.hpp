#pragma once

// The root view of one widget's entry, whichever widget it is: what the
// host draws.

#include "WexloWidgetKitExtension/RootViews/BatteriesWidgetKitRootView.hpp"
#include "WexloWidgetKitExtension/RootViews/NowPlayingWidgetKitRootView.hpp"
#include "WexloWidgetKitExtension/RootViews/ZorPodsWidgetKitRootView.hpp"

#include <variant>

namespace WexloWidgetKitExtension {

using WidgetRootView = std::variant<BatteriesWidgetKitRootView, NowPlayingWidgetKitRootView, ZorPodsWidgetKitRootView>;

inline WidgetRootView makeRootView(const ModernBatteriesWidgetKitEntry& entry, WidgetFamily family) {
    return BatteriesWidgetKitRootView{entry, family};
}
inline WidgetRootView makeRootView(const NowPlayingWidgetKitEntry& entry, WidgetFamily family) {
    return NowPlayingWidgetKitRootView{entry, family};
}
inline WidgetRootView makeRootView(const ZorPodsWidgetKitEntryWrapper& entry, WidgetFamily family) {
    return makeZorPodsRootView(entry, family);
}

} // namespace WexloWidgetKitExtension
