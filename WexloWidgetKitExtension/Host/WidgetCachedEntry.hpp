#pragma once

// What the host's cache keeps of a widget's entry: everything its root view
// draws, so that the last entry shows at start until the first timeline.
//
// The cached form is outside input (a file anyone with the user's rights
// may change): reading it back checks every field and gives none for
// anything that is not a whole entry of the expected kind.
//
//   cache.store(id, cachedEntryValue(rootView));
//   if (auto shown = cachedRootView(*cache.load(id), instance.kind, instance.family)) draw(*shown);

#include "WexloWidgetKitExtension/Configuration/WidgetFamily.hpp"
#include "WexloWidgetKitExtension/RootViews/WidgetRootView.hpp"

#include "WexBase/Value.hpp"

#include <optional>
#include <string>

namespace WexloWidgetKitExtension {

WexBase::Value cachedEntryValue(const WidgetRootView& rootView);

// The root view of a cached entry for a widget of `kind` shown at `family`
// (the widget's own family, not one the file names); none when the value is
// no entry of that kind.
std::optional<WidgetRootView> cachedRootView(const WexBase::Value& value, const std::string& kind, WidgetFamily family);

} // namespace WexloWidgetKitExtension
