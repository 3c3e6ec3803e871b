#pragma once

// The root view of one widget's entry, whichever widget it is: what the
// host draws.

#include "WexloWidgetKitExtension/RootViews/BatteriesWidgetKitRootView.hpp"
#include "WexloWidgetKitExtension/RootViews/NowPlayingWidgetKitRootView.hpp"
#include "WexloWidgetKitExtension/RootViews/ZorPodsWidgetKitRootView.hpp"

#include <string>
#include <utility>
#include <variant>
#include <vector>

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

// The configuration choices (parameter, raw value) the widget never draws
// with this entry; none for a kind that draws every choice.
inline std::vector<std::pair<std::string, std::string>> undrawnChoices(const WidgetRootView& view) {
    return std::visit(
        [](const auto& shown) -> std::vector<std::pair<std::string, std::string>> {
            if constexpr (requires { shown.undrawnChoices(); }) {
                return shown.undrawnChoices();
            } else {
                return {};
            }
        },
        view);
}

} // namespace WexloWidgetKitExtension
