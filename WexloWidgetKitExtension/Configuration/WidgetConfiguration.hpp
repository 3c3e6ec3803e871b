#pragma once

// How a widget presents itself to the host: its kind, the names the widget
// gallery shows, the families it may be placed in (no family twice) and
// whether the host keeps content margins (the widgets draw their own).

#include "WexloWidgetKitExtension/Configuration/WidgetFamily.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"
#include "WexUI/Widgets/WidgetKitTimelineDescriptor.hpp"

#include <set>
#include <string>
#include <vector>

namespace WexloWidgetKitExtension {

struct WidgetConfiguration {
    std::string kind;
    std::string displayName;
    std::string description;
    std::vector<WidgetFamily> supportedFamilies;
    bool contentMarginsDisabled = true;

    // The descriptor's names and families for this system version.
    static WidgetConfiguration make(const WexUI::WidgetKitTimelineDescriptor& descriptor,
                                    const LodoFoundation::SoftwareVersion& os = LodoFoundation::SoftwareVersion::currentOS());

    friend bool operator==(const WidgetConfiguration&, const WidgetConfiguration&) = default;
};

// One toolkit family per surrogate, in the set's order. Below 27.0 the
// portrait size maps to systemExtraLarge; a family that comes out twice is
// listed once, where it first appears.
std::vector<WidgetFamily> supportedFamilies(const std::set<WexCore::WidgetFamilySurrogate>& families,
                                            const LodoFoundation::SoftwareVersion& os);

} // namespace WexloWidgetKitExtension
