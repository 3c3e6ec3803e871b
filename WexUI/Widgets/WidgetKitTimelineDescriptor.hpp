#pragma once

// What names a widget and the sizes it offers: its kind (the stored
// configurations' key), display name, description and families. The widget
// host reads these; the widgets define none of them.

#include "WexCore/Preferences/WidgetFamilySurrogate.hpp"

#include <set>
#include <string>

namespace WexUI {

struct WidgetKitTimelineDescriptor {
    std::string kind;
    std::string displayName;
    std::string description;
    std::set<WexCore::WidgetFamilySurrogate> supportedFamilies;

    static const WidgetKitTimelineDescriptor& batteries();
    static const WidgetKitTimelineDescriptor& zorPods();
    static const WidgetKitTimelineDescriptor& nowPlaying();

    friend bool operator==(const WidgetKitTimelineDescriptor&, const WidgetKitTimelineDescriptor&) = default;
};

} // namespace WexUI
