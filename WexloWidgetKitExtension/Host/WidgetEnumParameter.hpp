#pragma once

// The enumeration parameters a widget kind's configuration offers, with the
// titles the intents layer gives them: what the host stores by raw value
// and what the configuration dialog shows as pickers.

#include "WexloWidgetKitExtension/Configuration/WidgetFamily.hpp"

#include <string>
#include <utility>
#include <vector>

namespace WexloWidgetKitExtension {

struct WidgetEnumParameter {
    std::string name;
    std::string title;
    // (raw value, title), in the enumeration's order.
    std::vector<std::pair<std::string, std::string>> choices;
    std::string defaultValue;
};

// The kind's parameters in the order the dialog shows them; none for a kind
// without enumeration parameters or an unknown kind.
std::vector<WidgetEnumParameter> widgetEnumParameters(const std::string& kind);
// Those a widget of the family offers (a large Batteries widget has no
// percentage switch).
std::vector<WidgetEnumParameter> widgetEnumParameters(const std::string& kind, WidgetFamily family);

} // namespace WexloWidgetKitExtension
