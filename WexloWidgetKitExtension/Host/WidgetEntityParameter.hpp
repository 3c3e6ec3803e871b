#pragma once

// The entity parameters a widget kind's configuration offers (the Batteries
// widget's devices): what the host stores by entity id, re-resolves at load
// and what the configuration dialog shows as a multi-select.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace WexloWidgetKitExtension {

// One entity the dialog offers, and whether the widget has it chosen.
struct WidgetEntityChoice {
    std::string id;
    std::string title;
    bool selected = false;

    friend bool operator==(const WidgetEntityChoice&, const WidgetEntityChoice&) = default;
};

struct WidgetEntityParameter {
    std::string name;
    std::string title;
    // suggestedEntities() of the parameter's query, unselected; blocks on the helper.
    std::function<std::vector<WidgetEntityChoice>()> suggestions;
    // entities(for:) of the query as ids; none when they cannot be looked up now.
    std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>&)> resolve;
};

// One parameter with the choices the dialog shows.
struct WidgetEntitySelection {
    std::string name;
    std::string title;
    std::vector<WidgetEntityChoice> choices;

    friend bool operator==(const WidgetEntitySelection&, const WidgetEntitySelection&) = default;
};

// The kind's entity parameters in the order the dialog shows them; none for
// a kind without any (Now Playing) or an unknown kind.
std::vector<WidgetEntityParameter> widgetEntityParameters(const std::string& kind);

} // namespace WexloWidgetKitExtension
